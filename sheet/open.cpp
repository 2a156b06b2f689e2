// Opening a workbook: the format is taken from the content, never from the name.
#include "sheet/format.h"
#include "sheet/crypto/primitives.h"
#include "sheet/passwords.h"
#include "sheet/platform.h"
#include "sheet/textfile/textfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>


namespace sheet {

// ---- opening ------------------------------------------------------------------------------

namespace {

constexpr unsigned char kOleMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

bool compound_document(std::string_view b) {
    return b.size() >= 8 && std::memcmp(b.data(), kOleMagic, 8) == 0;
}
bool zip_entry_first(std::string_view b) {
    return b.size() >= 4 && std::memcmp(b.data(), "PK\x03\x04", 4) == 0;
}
// Another zip record first (an empty archive's end record, a split archive's marker, a
// central directory). Text that merely begins with "PK" (a code such as PK001 in the first
// cell) is no zip.
bool other_zip_record_first(std::string_view b) {
    if (b.size() < 4 || b[0] != 'P' || b[1] != 'K') return false;
    const unsigned char x = static_cast<unsigned char>(b[2]), y = static_cast<unsigned char>(b[3]);
    return (x == 1 && y == 2) || (x == 5 && y == 6) || (x == 6 && (y == 6 || y == 7)) || (x == 7 && y == 8) ||
           (x == '0' && y == '0' && b.size() >= 6 && b[4] == 'P' && b[5] == 'K');
}
// A bare BIFF stream without a container starts with a BOF record (BIFF2, 3, 4, 5/8).
bool bare_biff(std::string_view b) {
    return b.size() >= 4 && b[0] == 0x09 && (b[1] == 0x00 || b[1] == 0x02 || b[1] == 0x04 || b[1] == 0x08);
}

OpenResult file_too_large(std::uint64_t size) {
    return open_failure({.error = OpenError::TooLarge,
                         .detail = "file of " + std::to_string(size) + " bytes",
                         .reason = Reason::FileTooLarge});
}

}  // namespace

WholeRead whole_read_of(std::string_view head) {
    // A compound document holds its workbook stream (a copy where its sectors are scattered)
    // and may hold a decrypted copy of it; a web page, its decoded text and the parser's copy.
    if (compound_document(head) || bare_biff(head)) return {kMaxCompoundFile, 3};
    if (zip_entry_first(head) || other_zip_record_first(head)) return {kMaxCompoundFile, 2};
    if (textfile::starts_with_markup(head)) return {kMaxMarkupFile, 3};
    return {kMaxDelimitedFile, 2};
}

ByteBudget& whole_read_budget() {
    static ByteBudget budget([] {
        return std::max(platform::physical_memory() / 2, kMinReadBudget);
    }());
    return budget;
}

static OpenResult open_memory_once(std::string_view bytes, const OpenOptions& opt) {
    if (bytes.size() > whole_read_of(bytes.substr(0, kHeadBytes)).cap) return file_too_large(bytes.size());
    if (zip_entry_first(bytes) || other_zip_record_first(bytes)) return open_xlsx_memory(bytes, opt);
    if (compound_document(bytes) || bare_biff(bytes)) return open_xls_memory(bytes, opt);
    // Text saved under a workbook's name: a web page, an XML spreadsheet, delimited text.
    switch (textfile::sniff(bytes)) {
    case textfile::Kind::Html: return open_html_memory(bytes, opt);
    case textfile::Kind::Xml2003: return open_xml2003_memory(bytes, opt);
    case textfile::Kind::Delimited: return open_delimited_memory(bytes, opt);
    case textfile::Kind::Unknown: break;
    }
    return open_failure({OpenError::Unrecognised});
}


namespace {

// Reads n bytes at the offset into out; the bytes read (fewer at the end of the file), or -1
// with err set.
long long read_whole_at(int fd, char* out, std::size_t n, std::uint64_t at, int& err) {
    std::size_t got = 0;
    while (got < n) {
        const long long k = platform::read_at(fd, out + got, n - got, at + got, err);
        if (k < 0) return -1;
        if (k == 0) break;
        got += std::size_t(k);
    }
    return (long long)got;
}

}  // namespace

static OpenResult open_file_once(const std::string& path, const OpenOptions& opt) {
    // The file is read (never mapped): a file that shrinks while it is read must give a
    // failure, never a bus error. A zip package is read part by part, as its parts are
    // needed; any other file into memory whole, once its first bytes have shown that it is
    // no larger than a workbook of its kind can be and the process's budget has room for it.
    int err = 0;
    int fd = platform::open_for_reading(path, err);
    if (fd < 0) {
        if (err == ENOENT || err == ENOTDIR) return open_failure({OpenError::Missing, path});
        if (err == EISDIR)  // where a folder cannot be opened as a file at all
            return open_failure({.error = OpenError::Unreadable, .detail = path, .reason = Reason::NotAFile});
        if (err == EACCES || err == EPERM)
            return open_failure({.error = OpenError::Unreadable,
                                 .detail = std::strerror(err),
                                 .reason = Reason::NoPermission});
        return open_failure({OpenError::Unreadable, std::strerror(err)});
    }
    std::uint64_t size = 0;
    const platform::Kind kind = platform::kind_of(fd, size);
    if (kind == platform::Kind::Missing) {
        platform::close_file(fd);
        return open_failure({OpenError::Unreadable, std::strerror(EIO)});
    }
    if (kind != platform::Kind::File) {
        platform::close_file(fd);
        return open_failure({.error = OpenError::Unreadable, .detail = path, .reason = Reason::NotAFile});
    }
    char head_bytes[kHeadBytes];
    const long long head_size = read_whole_at(fd, head_bytes, sizeof head_bytes, 0, err);
    const std::string_view head(head_bytes, head_size > 0 ? std::size_t(head_size) : 0);
    if (zip_entry_first(head)) return open_xlsx_fd(fd, opt);
    const WholeRead whole = whole_read_of(head);
    if (size > whole.cap) {
        platform::close_file(fd);
        return file_too_large(size);
    }
    const ByteBudget::Grant grant = whole_read_budget().acquire(size * whole.holds);
    std::string bytes;
    try {
        bytes.resize(std::size_t(size));
    } catch (...) {
        platform::close_file(fd);
        return open_failure({.error = OpenError::TooLarge, .detail = path, .reason = Reason::OutOfMemory});
    }
    const long long got = read_whole_at(fd, bytes.data(), bytes.size(), 0, err);
    platform::close_file(fd);
    if (got < 0) return open_failure({OpenError::Unreadable, std::strerror(err)});
    bytes.resize(std::size_t(got));
    if (bytes.empty()) return open_failure({.error = OpenError::Unrecognised, .reason = Reason::EmptyFile});
    return open_memory_once(bytes, opt);
}

namespace {

// An encrypted workbook that the first opening could not decrypt is opened again with each of
// the passwords given, in turn, until one opens it or fails for another reason.
template <class Open>
OpenResult open_trying_passwords(const OpenOptions& opt, Open&& open) {
    OpenResult res = open(opt);
    if (res.error != OpenError::PasswordProtected || !opt.passwords || opt.passwords->empty()) return res;
    OpenOptions again = opt;
    again.passwords = nullptr;
    // The first opening tried the default password of an xlsx package already (an xls one
    // costs next to nothing to try again).
    again.try_default_password = false;
    for (const std::string& password : opt.passwords->list()) {
        if (password == opt.password) continue;
        again.password = password;
        res = open(again);
        crypto::wipe(again.password);
        if (res.error != OpenError::PasswordProtected) return res;
    }
    res.message = reason_text(Reason::PasswordsDoNotOpen);
    return res;
}

}  // namespace

OpenResult open_workbook_memory(std::string_view bytes, const OpenOptions& opt) {
    return open_trying_passwords(opt, [&](const OpenOptions& o) { return open_memory_once(bytes, o); });
}

OpenResult open_workbook(const std::string& path, const OpenOptions& opt) {
    return open_trying_passwords(opt, [&](const OpenOptions& o) { return open_file_once(path, o); });
}

}  // namespace sheet
