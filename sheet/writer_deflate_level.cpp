// Every part of a saved workbook is deflated at level 1 (sheet::kSavedCompressionLevel).
//
// The writer opens each part of the package through minizip's zipOpenNewFileInZip4_64 with
// that level. The program defines that minizip entry point itself: this definition replaces
// minizip's for every caller in the program, and hands each call on to minizip's own (the next
// definition of the name, found with dlsym) with level 1 in place of zlib's default level 6,
// should any caller leave the level to minizip (on the sheet XML of a big result level 6 costs
// more than half of the save, for files barely a quarter smaller). Other levels, asked for
// explicitly, pass through unchanged. The calls are counted so that a test notices if the
// parts stop coming through here.
// Linked statically (the Windows build), minizip's own definition is renamed in the copy of the
// library the program links (minizip_zipOpenNewFileInZip4_64, see CMakeLists.txt): there is no
// next definition to look up at run time.
#include "sheet/writer_deflate_level.h"

#ifndef _WIN32
#include <dlfcn.h>
#endif
#include <minizip/zip.h>

#include <atomic>

#include "sheet/writer.h"

namespace {
std::atomic<unsigned long> g_calls{0};
}  // namespace

#ifdef _WIN32
extern "C" int ZEXPORT minizip_zipOpenNewFileInZip4_64(
    zipFile file, const char* filename, const zip_fileinfo* zipfi, const void* extrafield_local,
    uInt size_extrafield_local, const void* extrafield_global, uInt size_extrafield_global, const char* comment,
    int method, int level, int raw, int windowBits, int memLevel, int strategy, const char* password,
    uLong crcForCrypting, uLong versionMadeBy, uLong flagBase, int zip64);
#endif

unsigned long sheet::deflate_level_hook_calls() noexcept { return g_calls.load(std::memory_order_relaxed); }

extern "C" int ZEXPORT zipOpenNewFileInZip4_64(zipFile file, const char* filename, const zip_fileinfo* zipfi,
                                               const void* extrafield_local, uInt size_extrafield_local,
                                               const void* extrafield_global, uInt size_extrafield_global,
                                               const char* comment, int method, int level, int raw,
                                               int windowBits, int memLevel, int strategy,
                                               const char* password, uLong crcForCrypting,
                                               uLong versionMadeBy, uLong flagBase, int zip64) {
    g_calls.fetch_add(1, std::memory_order_relaxed);
    using Open = int (*)(zipFile, const char*, const zip_fileinfo*, const void*, uInt, const void*, uInt,
                         const char*, int, int, int, int, int, int, const char*, uLong, uLong, uLong, int);
#ifdef _WIN32
    static const Open minizip = minizip_zipOpenNewFileInZip4_64;
#else
    static const Open minizip = reinterpret_cast<Open>(dlsym(RTLD_NEXT, "zipOpenNewFileInZip4_64"));
#endif
#ifndef _WIN32
    if (!minizip) return ZIP_INTERNALERROR;
#endif
    if (method == Z_DEFLATED && level == Z_DEFAULT_COMPRESSION) level = sheet::kSavedCompressionLevel;
    return minizip(file, filename, zipfi, extrafield_local, size_extrafield_local, extrafield_global,
                   size_extrafield_global, comment, method, level, raw, windowBits, memLevel, strategy,
                   password, crcForCrypting, versionMadeBy, flagBase, zip64);
}
