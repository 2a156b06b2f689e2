// The compound-document layer of the xls reader: libgsf opens the container, we take the
// workbook stream out of it in one piece. This file includes no Qt header (glib's headers
// and Qt's keywords do not mix).
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "sheet/xls/xls_internal.h"

namespace sheet::xls {

namespace {

// Messages that glib and libgsf print about a damaged container are collected here while a
// container is being read, and become part of the failure description instead of noise on
// the terminal. The program reads on one thread; thread_local keeps it honest anyway.
thread_local std::string* g_capture = nullptr;

void log_to_capture(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer data) {
    if (!g_capture) {
        // Not ours (another part of the program uses glib): the usual treatment.
        g_log_default_handler(domain, level, message, data);
        return;
    }
    if (g_capture->size() > 400) return;  // the first messages say enough
    if (!g_capture->empty()) g_capture->append("; ");
    if (domain) {
        g_capture->append(domain);
        g_capture->append(": ");
    }
    g_capture->append(message ? message : "");
}

void init_once() {
    static std::once_flag once;
    std::call_once(once, [] {
        gsf_init();
        const GLogLevelFlags levels =
            GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
        for (const char* d : {static_cast<const char*>(nullptr), "libgsf", "libgsf:msole", "libgsf:utils",
                              "GLib", "GLib-GObject", "GLib-GIO"})
            g_log_set_handler(d, levels, log_to_capture, nullptr);
    });
}

struct Capture {
    std::string text;
    explicit Capture() { g_capture = &text; }
    ~Capture() { g_capture = nullptr; }
};

template <typename T>
struct GObjectRef {
    T* p = nullptr;
    explicit GObjectRef(T* q = nullptr) : p(q) {}
    ~GObjectRef() {
        if (p) g_object_unref(p);
    }
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
};

bool same_name(const char* a, const char* b) {
    if (!a) return false;
    for (; *a && *b; ++a, ++b) {
        char x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return *a == *b;
}

// Index of the root-level stream with this name (any letter case), or -1.
int find_stream(GsfInfile* root, const char* name) {
    const int n = gsf_infile_num_children(root);
    for (int i = 0; i < n; ++i)
        if (same_name(gsf_infile_name_by_index(root, i), name)) return i;
    return -1;
}


// Where the stream's sectors follow each other in the file (as every writer lays out a
// stream it writes in one go), the stream is that stretch of the file itself and need not be
// copied. Only the layout is looked up here; the container library has already accepted the
// file, and any doubt (an odd sector size, a second entry of that name and size, a chain
// that jumps) leaves the copy to it.
bool contiguous_stream(std::string_view file, std::string_view name, std::uint64_t size,
                       std::string_view& out) {
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        return std::uint32_t(static_cast<unsigned char>(file[at])) |
               (std::uint32_t(static_cast<unsigned char>(file[at + 1])) << 8);
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t { return u16(at) | (u16(at + 2) << 16); };
    if (file.size() < 512 || size < 4096) return false;
    const std::uint32_t shift = u16(0x1E);
    if (shift != 9 && shift != 12) return false;
    const std::size_t ssize = std::size_t(1) << shift;
    const std::size_t per = ssize / 4;
    const std::uint64_t nsect = (file.size() - 512 + ssize - 1) / ssize + 1;
    auto sector_at = [&](std::uint32_t id, std::size_t& off) {
        const std::uint64_t o = (std::uint64_t(id) + 1) << shift;
        if (id >= 0xFFFFFFFA || o + ssize > file.size()) return false;
        off = std::size_t(o);
        return true;
    };
    // The FAT's own sectors: 109 in the header, the rest in the DIFAT chain.
    std::vector<std::uint32_t> fat;
    const std::uint32_t nfat = u32(0x2C);
    if (nfat > nsect) return false;
    for (std::size_t i = 0; i < 109 && fat.size() < nfat; ++i) fat.push_back(u32(0x4C + 4 * i));
    std::uint32_t difat = u32(0x44);
    for (std::uint64_t guard = 0; fat.size() < nfat; ++guard) {
        std::size_t off;
        if (guard > nsect || !sector_at(difat, off)) return false;
        for (std::size_t i = 0; i + 1 < per && fat.size() < nfat; ++i) fat.push_back(u32(off + 4 * i));
        difat = u32(off + ssize - 4);
    }
    auto next = [&](std::uint32_t id, std::uint32_t& n) {
        const std::size_t k = id / per;
        std::size_t off;
        if (k >= fat.size() || !sector_at(fat[k], off)) return false;
        n = u32(off + 4 * (id % per));
        return true;
    };
    // The directory: the one stream entry with that name and size.
    std::uint32_t start = 0;
    int matches = 0;
    std::uint32_t dir = u32(0x30);
    for (std::uint64_t guard = 0; dir < 0xFFFFFFFA; ++guard) {
        std::size_t off;
        if (guard > nsect || !sector_at(dir, off)) return false;
        for (std::size_t e = off; e + 128 <= off + ssize; e += 128) {
            if (file[e + 0x42] != 2) continue;  // streams only
            const std::uint32_t len = u16(e + 0x40);
            if (len != 2 * (name.size() + 1)) continue;
            bool same = true;
            for (std::size_t i = 0; i < name.size() && same; ++i)
                same = u16(e + 2 * i) == static_cast<unsigned char>(name[i]);
            if (!same || u32(e + 0x78) != size || (shift == 12 && u32(e + 0x7C) != 0)) continue;
            start = u32(e + 0x74);
            ++matches;
        }
        if (!next(dir, dir)) return false;
    }
    if (matches != 1) return false;
    const std::uint64_t count = (size + ssize - 1) / ssize;
    std::uint32_t id = start;
    for (std::uint64_t i = 0; i + 1 < count; ++i) {
        std::uint32_t n;
        if (!next(id, n) || n != id + 1) return false;
        id = n;
    }
    const std::uint64_t begin = (std::uint64_t(start) + 1) << shift;
    if (begin + size > file.size()) return false;
    out = file.substr(std::size_t(begin), std::size_t(size));
    return true;
}

// Whether a directory entry of the file names a stream Workbook or Book (any letter case):
// the directory's entries are 128 bytes each, in sectors after the 512-byte header. Used when
// the container library lists no such stream: if the file names one all the same, the file is
// a damaged workbook (cut short, say), not some other compound document.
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

// The stream at index idx, when it is one and no larger than the file. Some writers state a
// stream larger than its sectors hold; with `prefix`, such a stream gives what its sectors do
// hold (an encrypted package states its own size inside, which its reader checks).
bool copy_stream(GsfInfile* root, int idx, std::size_t file_size, std::string& out, bool prefix) {
    GObjectRef<GsfInput> stream(gsf_infile_child_by_index(root, idx));
    if (!stream.p || gsf_infile_num_children(GSF_INFILE(stream.p)) >= 0) return false;
    const gsf_off_t size = gsf_input_size(stream.p);
    if (size < 0 || std::uint64_t(size) > file_size) return false;
    out.resize(std::size_t(size));
    auto* p = reinterpret_cast<guint8*>(out.data());
    if (size == 0 || gsf_input_read(stream.p, std::size_t(size), p)) return true;
    if (!prefix || gsf_input_seek(stream.p, 0, G_SEEK_SET)) return false;
    std::size_t got = 0;
    while (got < out.size()) {
        const std::size_t n = std::min<std::size_t>(512, out.size() - got);
        if (!gsf_input_read(stream.p, n, p + got)) break;
        got += n;
    }
    out.resize(got);
    return got > 0;
}

}  // namespace

StreamResult read_workbook_stream(std::string_view bytes) {
    init_once();
    StreamResult out;
    Capture cap;
    GObjectRef<GsfInput> input(
        gsf_input_memory_new(reinterpret_cast<const guint8*>(bytes.data()), gsf_off_t(bytes.size()), FALSE));
    if (!input.p) {
        out.error = OpenError::Damaged;
        return out;
    }
    GError* err = nullptr;
    GObjectRef<GsfInfile> root(gsf_infile_msole_new(input.p, &err));
    if (!root.p) {
        out.error = OpenError::Damaged;
        out.detail = err && err->message ? err->message : cap.text;
        if (err) g_error_free(err);
        return out;
    }
    if (err) g_error_free(err);

    int idx = find_stream(root.p, "Workbook");
    if (idx < 0) idx = find_stream(root.p, "Book");
    if (idx < 0) {
        const int info = find_stream(root.p, "EncryptionInfo"),
                  package = find_stream(root.p, "EncryptedPackage");
        if (info >= 0 || package >= 0) {
            out.error = OpenError::PasswordProtected;
            if (info >= 0 && package >= 0) {
                out.encrypted_package = copy_stream(root.p, info, bytes.size(), out.encryption_info, false) &&
                                        copy_stream(root.p, package, bytes.size(), out.package, true);
                // Streams that cannot be read make a damaged file, not one that a password opens.
                if (!out.encrypted_package) {
                    out.error = OpenError::Damaged;
                    out.detail = cap.text.empty() ? "encryption streams unreadable" : cap.text;
                }
            }
        } else if (names_workbook_stream(bytes)) {
            out.error = OpenError::Damaged;
            out.detail = cap.text;
        } else {
            out.error = OpenError::Unrecognised;
        }
        return out;
    }
    GObjectRef<GsfInput> stream(gsf_infile_child_by_index(root.p, idx));
    if (!stream.p) {
        // Listed in the directory but its sectors cannot be followed (a file cut short).
        out.error = OpenError::Damaged;
        out.detail = cap.text;
        return out;
    }
    if (gsf_infile_num_children(GSF_INFILE(stream.p)) >= 0) {
        // A storage (folder) of that name, not a stream.
        out.error = OpenError::Unrecognised;
        out.detail = cap.text;
        return out;
    }
    const gsf_off_t size = gsf_input_size(stream.p);
    // A stream is made of the container's own sectors: it cannot honestly be larger than
    // the file. Anything else is a damaged (or hostile) directory entry.
    if (size < 0 || std::uint64_t(size) > bytes.size()) {
        out.error = OpenError::Damaged;
        out.detail = cap.text;
        return out;
    }
    // Without a copy where the layout allows; the first and the last bytes read through the
    // container library must then be the same.
    std::string_view direct;
    const char* found_name = gsf_infile_name_by_index(root.p, idx);
    if (found_name && contiguous_stream(bytes, found_name, std::uint64_t(size), direct)) {
        guint8 head[512], tail[512];
        const bool same = gsf_input_read(stream.p, sizeof head, head) &&
                          std::memcmp(head, direct.data(), sizeof head) == 0 &&
                          gsf_input_seek(stream.p, size - gsf_off_t(sizeof tail), G_SEEK_SET) == FALSE &&
                          gsf_input_read(stream.p, sizeof tail, tail) &&
                          std::memcmp(tail, direct.data() + direct.size() - sizeof tail, sizeof tail) == 0;
        if (same) {
            out.view = direct;
            return out;
        }
        gsf_input_seek(stream.p, 0, G_SEEK_SET);
    }
    out.stream.resize(std::size_t(size));
    if (size > 0 &&
        !gsf_input_read(stream.p, std::size_t(size), reinterpret_cast<guint8*>(out.stream.data()))) {
        out.stream.clear();
        out.error = OpenError::Damaged;
        out.detail = cap.text;
        return out;
    }
    out.view = out.stream;
    return out;
}

}  // namespace sheet::xls
