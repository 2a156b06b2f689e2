// The compound-document layer of the xls reader: libgsf opens the container, we take the
// workbook stream out of it in one piece. This file includes no Qt header (glib's headers
// and Qt's keywords do not mix).
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <cstring>
#include <mutex>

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
        for (const char* d : {static_cast<const char*>(nullptr), "libgsf", "libgsf:msole", "libgsf:utils", "GLib", "GLib-GObject",
                              "GLib-GIO"})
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

}  // namespace

StreamResult read_workbook_stream(std::string_view bytes) {
    init_once();
    StreamResult out;
    Capture cap;
    GObjectRef<GsfInput> input(gsf_input_memory_new(
        reinterpret_cast<const guint8*>(bytes.data()), gsf_off_t(bytes.size()), FALSE));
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
        if (find_stream(root.p, "EncryptedPackage") >= 0 || find_stream(root.p, "EncryptionInfo") >= 0)
            out.error = OpenError::PasswordProtected;
        else
            out.error = OpenError::Unrecognised;
        return out;
    }
    GObjectRef<GsfInput> stream(gsf_infile_child_by_index(root.p, idx));
    if (!stream.p || gsf_infile_num_children(GSF_INFILE(stream.p)) >= 0) {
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
    out.stream.resize(std::size_t(size));
    if (size > 0 && !gsf_input_read(stream.p, std::size_t(size),
                                    reinterpret_cast<guint8*>(out.stream.data()))) {
        out.stream.clear();
        out.error = OpenError::Damaged;
        out.detail = cap.text;
        return out;
    }
    return out;
}

}  // namespace sheet::xls
