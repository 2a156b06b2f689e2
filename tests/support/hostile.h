// Hostile workbooks, written at run time into a folder: huge and many-times-shared texts,
// extreme and lying sheet shapes, zip bombs, entity declarations, cut and encrypted files,
// and a folder of workbooks with awkward file names. Each member comes with what a sound
// reader must give for it (the first worksheet's shape and a few cells, or the failure kind).
//
// Nothing here is held whole in memory when it is big: sheet parts are deflated as they are
// written, and a bomb's compressed data is one compressed block repeated (a deflate stream
// flushed to a byte boundary carries no history, so the blocks can follow each other), which
// writes gigabytes of inflated content in a few milliseconds.
//
// Used by tests/test_hostile.cpp (the small scale) and bench/bench_hostile.cpp (the full one).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sheet/workbook.h"

namespace hostile {

// ---- expectations ------------------------------------------------------------------------

// One cell of the first worksheet and the text its value must have (sheet::text_of).
struct Probe {
    int row = 0, col = 0;  // 0-based
    std::string text;
    std::function<std::string()> make_text;  // when set: makes the text (long ones are made when needed)
};

struct Expect {
    sheet::OpenError error = sheet::OpenError::None;  // None: the workbook must open
    int rows = -1, cols = -1;                         // of the first worksheet; -1: not checked
    std::vector<Probe> probes;
};

// "" when the result is what the expectation says; otherwise what differs (first mismatch).
// Every text of every sheet is also checked for kSecret.
std::string mismatch(const Expect& expect, const sheet::OpenResult& result);

// A text that no cell may ever show: the content of the file that the external-entity
// members point at.
inline constexpr const char* kSecret = "HOSTILE-EXTERNAL-CONTENT-7f3a";

// ---- the set -----------------------------------------------------------------------------

enum class Scale {
    Small,  // for the tests: every kind of member, sizes that read in well under a second
    Full,   // for the benchmark: the sizes named in the member names (gigabyte bombs and all)
};

struct Member {
    std::string name;  // file name (with its suffix) in the folder, also the member's label
    std::function<bool(const std::string& path)> write;  // false when the file could not be written
    Expect expect;
};

// Every member of the set at a scale. `dir` is where the members will be written: the
// external-entity members point at a file in it (write_secret writes that file).
std::vector<Member> members(Scale scale, const std::string& dir);
// The file the external entities name (dir/secret.txt holding kSecret).
bool write_secret(const std::string& dir);

// A folder of `count` small workbooks (at least 5): among them names holding a line break,
// "<b>", "&amp;", a name of 250 bytes and one that is not UTF-8; the others are numbered.
// Each workbook's first sheet holds the label row 序号, 文件 and the data row n, "文件n", where
// n counts the workbooks from 1 (the odd names first, then the numbered ones). Returns the
// file names written, in that order (empty on failure).
std::vector<std::string> write_odd_names_folder(const std::string& dir, int count);

// ---- building blocks (for tests that need a variant) -------------------------------------

// A zip archive written as it goes. Entries are stored or deflated; an entry's stated
// inflated size can be made to lie.
class ZipOut {
public:
    explicit ZipOut(const std::string& path);
    ~ZipOut();
    ZipOut(const ZipOut&) = delete;
    ZipOut& operator=(const ZipOut&) = delete;

    bool ok() const { return ok_; }
    // A whole small entry.
    void add(const std::string& name, const std::string& data, bool deflate = true);
    // An entry written in pieces: begin, write ..., end.
    void begin(const std::string& name, bool deflate = true);
    void write(const std::string& data);
    // `times` copies of `unit`, compressed once and repeated (deflated entries only).
    void write_repeated(const std::string& unit, std::uint64_t times);
    // stated: the inflated size to state in the headers (default: the true one).
    void end(std::int64_t stated = -1);
    // Writes the central directory and closes the file. False on any write failure.
    bool close();

private:
    struct Entry;
    struct Impl;
    Impl* p_;
    bool ok_ = true;
};

// A one-sheet workbook whose first `cells` rows of column A hold one shared string.
bool write_shared_text_workbook(const std::string& path, const std::string& text, int cells);

// A one-sheet workbook whose sheet part holds the cell A1 (the number 1) followed by `unit`
// repeated to about `bytes` bytes, deflated; stated < 0 states the true inflated size.
bool write_bomb_workbook(const std::string& path, const std::string& unit, std::uint64_t bytes,
                         std::int64_t stated = -1);

// A compound document (the container of xls files) with these root-level streams
// (tests/support/cfb_writer.h).
std::string compound_document(const std::vector<std::pair<std::string, std::string>>& streams);

}  // namespace hostile
