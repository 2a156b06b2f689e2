#include "sheet/own_output.h"

#include <zip.h>

#include <memory>

#include "sheet/platform.h"
#include "sheet/writer_package.h"

namespace sheet {

namespace {

// The writer's document properties come to less than a kilobyte; a part beyond this is some
// other program's, and is not read further.
constexpr zip_int64_t kMaxAppProperties = 16 << 10;

// The document properties as the package holds them, at most kMaxAppProperties + 1 bytes
// (false when the part is missing, encrypted or cannot be inflated).
bool read_app_properties(zip_t* z, std::string& xml) {
    const zip_int64_t index = zip_name_locate(z, package::kAppPropertiesPart, 0);
    if (index < 0) return false;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, zip_uint64_t(index), 0, &st) != 0) return false;
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) return false;
    if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(kMaxAppProperties)) return false;
    zip_file_t* f = zip_fopen_index(z, zip_uint64_t(index), 0);
    if (!f) return false;
    const std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> closer(f, zip_fclose);
    // Whatever the part claims, no more is inflated than one byte past the limit.
    xml.assign(std::size_t(kMaxAppProperties) + 1, '\0');
    std::size_t got = 0;
    while (got < xml.size()) {
        const zip_int64_t n = zip_fread(f, xml.data() + got, xml.size() - got);
        if (n < 0) return false;
        if (n == 0) break;
        got += std::size_t(n);
    }
    xml.resize(got);
    return true;
}

}  // namespace

bool is_own_output(const std::string& path) {
    // Opened without waiting: a pipe or a device under a workbook's name is not ours either.
    int err = 0;
    const int fd = platform::open_for_reading(path, err, true);
    if (fd < 0) return false;
    std::uint64_t size = 0;
    if (platform::kind_of(fd, size) != platform::Kind::File) {
        platform::close_file(fd);
        return false;
    }
    int code = 0;
    zip_t* z = zip_fdopen(fd, ZIP_RDONLY, &code);
    if (!z) {
        platform::close_file(fd);  // left open by a failed zip_fdopen
        return false;
    }
    const std::unique_ptr<zip_t, void (*)(zip_t*)> discard(z, zip_discard);
    std::string xml;
    if (!read_app_properties(z, xml) || xml.size() > std::size_t(kMaxAppProperties)) return false;
    return xml.find(package::application_element()) != std::string::npos;
}

bool is_unfinished_save_name(std::string_view name) {
    // "." + at least one character + "." + 8 hex digits + ".tmp"
    constexpr std::string_view kEnd = ".tmp";
    if (name.size() < 1 + 1 + 1 + 8 + kEnd.size() || name.front() != '.') return false;
    if (name.substr(name.size() - kEnd.size()) != kEnd) return false;
    const std::size_t hexAt = name.size() - kEnd.size() - 8;
    if (name[hexAt - 1] != '.') return false;
    for (std::size_t i = hexAt; i < hexAt + 8; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace sheet
