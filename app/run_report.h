// The run report of a batch verb (--report FILE.json): what the run read, what it left out and
// why, what it wrote, with which options, how long it took and how it ended. Plain JSON with a
// version number (the README describes the format); never a password.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace batch {

inline constexpr int kReportVersion = 1;

class RunReport {
public:
    using Clock = std::chrono::steady_clock;

    // One option of the command line: its name and its values as given (a flag has none). Of
    // an option that gives passwords only the number of its values is kept, never a value.
    struct Option {
        std::string name;
        std::vector<std::string> values;
        bool flag = false;
        bool secret = false;
        std::size_t secretCount = 0;
    };
    // An input the run did not use, and why. kind: "unreadable" (a workbook that could not be
    // read, one that needs a password among them), "no_label_row", "not_mergeable", "folder" (a
    // folder that could not be entered), "own_output" (this program's own result), "unfinished_save".
    struct LeftOut {
        std::string path;
        std::string kind;
        std::string reason;
    };
    struct Output {
        std::string path;
        std::size_t rows = 0;  // data rows, the heading rows not counted
    };

    explicit RunReport(std::string verb) : verb_(std::move(verb)) {}

    void setArguments(std::vector<std::string> positional, std::vector<Option> options);
    void read(const std::string& path) { read_.push_back(path); }
    void leftOut(const std::string& path, std::string kind, std::string reason) {
        leftOut_.push_back({path, std::move(kind), std::move(reason)});
    }
    // The reading is over and the writing of the result begins.
    void writing() {
        if (!writeStart_) writeStart_ = Clock::now();
    }
    void wrote(const std::string& path, std::size_t rows) { outputs_.push_back({path, rows}); }
    void setOutput(const std::string& path) { output_ = path; }
    void line(const std::string& text) { lines_.push_back(text); }

    // The report as JSON text, the run ended with exitCode now.
    std::string json(int exitCode) const;

private:
    std::string verb_;
    std::string started_ = startedNow();
    Clock::time_point start_ = Clock::now();
    std::optional<Clock::time_point> writeStart_;
    std::vector<std::string> positional_;
    std::vector<Option> options_;
    std::vector<std::string> read_;
    std::vector<LeftOut> leftOut_;
    std::vector<Output> outputs_;
    std::string output_;
    std::vector<std::string> lines_;

    static std::string startedNow();
};

// A text as a JSON string (quoted and escaped; bytes that are not UTF-8 become U+FFFD).
std::string json_text(std::string_view text);

}  // namespace batch
