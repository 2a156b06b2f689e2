/*
 * Turns the facts collected during a batch run into one JSON text, put together by hand and in a
 * fixed order of members. Strings go through json_text, and paths through json_path before that,
 * so quoting holds whatever a name or message contains. json() changes nothing in the report and
 * reads the clock once, which keeps its three durations consistent with each other.
 */
#include "app/run_report.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdio>

#include "sheet/folder.h"

namespace batch {

std::string json_text(std::string_view text) {
    // The trip to UTF-16 and back is what replaces malformed bytes; copying the input as it is
    // would let them into the report.
    const QByteArray utf8 = QString::fromUtf8(text.data(), int(text.size())).toUtf8();
    std::string out;
    out.reserve(std::size_t(utf8.size()) + 2);
    out += '"';
    for (const char ch : utf8) {
        // Where char is signed, the bytes of a multi-byte character are negative; without the cast
        // they would pass the test below 0x20 and be escaped as control characters.
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", unsigned(c));
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

namespace {

// A path as the log shows it (readable even when its bytes are not UTF-8).
std::string json_path(const std::string& path) { return json_text(sheet::readable_name(path)); }

std::string seconds(RunReport::Clock::duration d) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", std::chrono::duration<double>(d).count());
    return buf;
}

}  // namespace

// UTC, so the text ends in Z whatever the time zone of the machine. Durations are taken from the
// steady clock instead, which a change of the system time does not move.
std::string RunReport::startedNow() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
}

void RunReport::setArguments(std::vector<std::string> positional, std::vector<Option> options) {
    positional_ = std::move(positional);
    options_ = std::move(options);
}

std::string RunReport::json(int exitCode) const {
    const Clock::time_point end = Clock::now();
    std::string j = "{\n";
    j += "  \"version\": " + std::to_string(kReportVersion) + ",\n";
    j += "  \"verb\": " + json_text(verb_) + ",\n";
    j += "  \"started\": " + json_text(started_) + ",\n";
    j += "  \"exit_code\": " + std::to_string(exitCode) + ",\n";
    j += "  \"arguments\": [";
    for (std::size_t i = 0; i < positional_.size(); ++i) j += (i ? ", " : "") + json_path(positional_[i]);
    j += "],\n  \"options\": {";
    for (std::size_t i = 0; i < options_.size(); ++i) {
        const Option& o = options_[i];
        j += (i ? ",\n    " : "\n    ") + json_text(o.name) + ": ";
        // The order of the tests matters: secret comes before the values, so such an option shows
        // a count even if values were filled in. One value becomes a plain string, none or several
        // become an array.
        if (o.flag) j += "true";
        else if (o.secret) j += "{\"count\": " + std::to_string(o.secretCount) + "}";
        else if (o.values.size() == 1) j += json_text(o.values[0]);
        else {
            j += '[';
            for (std::size_t k = 0; k < o.values.size(); ++k) j += (k ? ", " : "") + json_text(o.values[k]);
            j += ']';
        }
    }
    j += options_.empty() ? "},\n" : "\n  },\n";
    j += "  \"output\": " + (output_.empty() ? std::string("null") : json_path(output_)) + ",\n";
    std::size_t rows = 0;
    j += "  \"outputs\": [";
    for (std::size_t i = 0; i < outputs_.size(); ++i) {
        rows += outputs_[i].rows;
        j += (i ? ",\n    " : "\n    ") + std::string("{\"path\": ") + json_path(outputs_[i].path) +
             ", \"rows\": " + std::to_string(outputs_[i].rows) + "}";
    }
    j += outputs_.empty() ? "],\n" : "\n  ],\n";
    j += "  \"rows_written\": " + std::to_string(rows) + ",\n";
    j += "  \"inputs_read\": [";
    for (std::size_t i = 0; i < read_.size(); ++i) j += (i ? ",\n    " : "\n    ") + json_path(read_[i]);
    j += read_.empty() ? "],\n" : "\n  ],\n";
    j += "  \"left_out\": [";
    for (std::size_t i = 0; i < leftOut_.size(); ++i) {
        const LeftOut& l = leftOut_[i];
        j += (i ? ",\n    " : "\n    ") + std::string("{\"path\": ") + json_path(l.path) +
             ", \"kind\": " + json_text(l.kind) + ", \"reason\": " + json_text(l.reason) + "}";
    }
    j += leftOut_.empty() ? "],\n" : "\n  ],\n";
    // Without a call of writing() the end stands in for it: a run of 5 s then reports reading
    // 5.000, writing 0.000, total 5.000.
    const Clock::time_point writeStart = writeStart_ ? *writeStart_ : end;
    j += "  \"seconds\": {\"reading\": " + seconds(writeStart - start_) +
         ", \"writing\": " + seconds(end - writeStart) + ", \"total\": " + seconds(end - start_) + "},\n";
    j += "  \"log\": [";
    for (std::size_t i = 0; i < lines_.size(); ++i) j += (i ? ",\n    " : "\n    ") + json_text(lines_[i]);
    j += lines_.empty() ? "]\n" : "\n  ]\n";
    j += "}\n";
    return j;
}

}  // namespace batch
