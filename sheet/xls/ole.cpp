// The compound-document layer of the xls reader: the container is opened by our own reader
// (sheet/cfb), and the workbook stream taken out of it in one piece, in place where its
// sectors follow each other in the file.
#include <cstdint>
#include <string>

#include "sheet/cfb/cfb.h"
#include "sheet/xls/xls_internal.h"

namespace sheet::xls {

namespace {

// Whether a directory entry of the file names a stream Workbook or Book (any letter case):
// the directory's entries are 128 bytes each, in sectors after the 512-byte header. Used when
// the directory's tree holds no such stream: if the file names one all the same, the file is a
// damaged workbook (cut short, say), not some other compound document.
bool names_workbook_stream(std::string_view file) {
    auto is_name = [&](std::size_t e, std::string_view name) {
        const std::uint32_t len =
            static_cast<unsigned char>(file[e + 0x40]) | (static_cast<unsigned char>(file[e + 0x41]) << 8);
        if (len != 2 * (name.size() + 1) || file[e + 0x42] != 2) return false;
        for (std::size_t i = 0; i < name.size(); ++i) {
            char c = file[e + 2 * i];
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
            if (c != name[i] || file[e + 2 * i + 1] != 0) return false;
        }
        return true;
    };
    for (std::size_t e = 512; e + 128 <= file.size(); e += 128)
        if (is_name(e, "WORKBOOK") || is_name(e, "BOOK")) return true;
    return false;
}

// The stream at index `index` copied out. Some writers state a stream larger than its sectors
// hold; with `prefix`, such a stream gives what its sectors do hold (an encrypted package
// states its own size inside, which its reader checks).
bool copy_stream(const cfb::Document& doc, int index, std::string& out, bool prefix, std::string& detail) {
    std::string copy;
    std::string_view view;
    Failure f;
    if (!doc.read(index, copy, view, f, prefix)) {
        detail = std::move(f.detail);
        return false;
    }
    if (copy.empty()) out.assign(view);
    else out = std::move(copy);
    return true;
}

}  // namespace

StreamResult read_workbook_stream(std::string_view bytes) {
    StreamResult out;
    cfb::Document doc;
    Failure f;
    if (!doc.open(bytes, f)) {
        out.error = f.error;
        out.detail = std::move(f.detail);
        return out;
    }
    int idx = doc.find(0, "Workbook");
    if (idx < 0) idx = doc.find(0, "Book");
    if (idx < 0) {
        const int info = doc.find(0, "EncryptionInfo"), package = doc.find(0, "EncryptedPackage");
        if (info >= 0 || package >= 0) {
            out.error = OpenError::PasswordProtected;
            if (info >= 0 && package >= 0) {
                out.encrypted_package = copy_stream(doc, info, out.encryption_info, false, out.detail) &&
                                        copy_stream(doc, package, out.package, true, out.detail);
                // Streams that cannot be read make a damaged file, not one that a password opens.
                if (!out.encrypted_package) {
                    out.error = OpenError::Damaged;
                    if (out.detail.empty()) out.detail = "encryption streams unreadable";
                }
            }
        } else if (names_workbook_stream(bytes)) {
            out.error = OpenError::Damaged;
            out.detail = "compound document: a workbook stream named outside the directory's tree";
        } else {
            out.error = OpenError::Unrecognised;
        }
        return out;
    }
    if (doc.entries()[std::size_t(idx)].type != cfb::EntryType::Stream) {
        // A storage (folder) of that name, not a stream.
        out.error = OpenError::Unrecognised;
        out.detail = "compound document: the workbook is a storage";
        return out;
    }
    if (!doc.read(idx, out.stream, out.view, f)) {
        out.error = f.error;
        out.detail = std::move(f.detail);
        return out;
    }
    return out;
}

}  // namespace sheet::xls
