// Opening a workbook: the format is taken from the content, never from the name.
#include "sheet/format.h"
#include "sheet/platform.h"
#include "sheet/textfile/textfile.h"

#include <cerrno>
#include <cstring>

namespace sheet {

// ---- opening ------------------------------------------------------------------------------

namespace {

constexpr unsigned char kOleMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

}  // namespace

OpenResult open_workbook_memory(std::string_view bytes, const OpenOptions& opt) {
    if (bytes.size() >= 4 && std::memcmp(bytes.data(), "PK\x03\x04", 4) == 0)
        return open_xlsx_memory(bytes, opt);
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kOleMagic, 8) == 0) return open_xls_memory(bytes, opt);
    // Another zip record first (an empty archive's end record, a split archive's marker, a
    // central directory): leave those to the zip reader. Text that merely begins with "PK"
    // (a code such as PK001 in the first cell) is no zip.
    if (bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K') {
        const unsigned char a = static_cast<unsigned char>(bytes[2]),
                            b = static_cast<unsigned char>(bytes[3]);
        if ((a == 1 && b == 2) || (a == 5 && b == 6) || (a == 6 && (b == 6 || b == 7)) ||
            (a == 7 && b == 8) ||
            (a == '0' && b == '0' && bytes.size() >= 6 && bytes[4] == 'P' && bytes[5] == 'K'))
            return open_xlsx_memory(bytes, opt);
    }
    // A bare BIFF stream without a container starts with a BOF record (BIFF2, 3, 4, 5/8);
    // the xls reader tells the old versions apart.
    if (bytes.size() >= 4 && bytes[0] == 0x09 &&
        (bytes[1] == 0x00 || bytes[1] == 0x02 || bytes[1] == 0x04 || bytes[1] == 0x08))
        return open_xls_memory(bytes, opt);
    // Text saved under a workbook's name: a web page, an XML spreadsheet, delimited text.
    switch (textfile::sniff(bytes)) {
    case textfile::Kind::Html: return open_html_memory(bytes, opt);
    case textfile::Kind::Xml2003: return open_xml2003_memory(bytes, opt);
    case textfile::Kind::Delimited: return open_delimited_memory(bytes, opt);
    case textfile::Kind::Unknown: break;
    }
    return open_failure({OpenError::Unrecognised});
}

OpenResult open_workbook(const std::string& path, const OpenOptions& opt) {
    // The file is read (never mapped): a file that shrinks while it is read must give a
    // failure, never a bus error. A compound document is read into memory whole; a zip
    // package part by part, as its parts are needed.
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
    // A zip package is read part by part straight from the file.
    {
        char head[4] = {0, 0, 0, 0};
        if (platform::read_at(fd, head, sizeof head, 0, err) == 4 && std::memcmp(head, "PK\x03\x04", 4) == 0)
            return open_xlsx_fd(fd, opt);
    }
    std::string bytes;
    try {
        bytes.resize(std::size_t(size));
    } catch (...) {
        platform::close_file(fd);
        return open_failure({.error = OpenError::TooLarge, .detail = path, .reason = Reason::OutOfMemory});
    }
    std::size_t got = 0;
    while (got < bytes.size()) {
        const long long n = platform::read_some(fd, bytes.data() + got, bytes.size() - got, err);
        if (n < 0) {
            platform::close_file(fd);
            return open_failure({OpenError::Unreadable, std::strerror(err)});
        }
        if (n == 0) break;
        got += std::size_t(n);
    }
    platform::close_file(fd);
    bytes.resize(got);
    if (bytes.empty()) return open_failure({.error = OpenError::Unrecognised, .reason = Reason::EmptyFile});
    return open_workbook_memory(bytes, opt);
}

}  // namespace sheet
