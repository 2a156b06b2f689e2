// The file system as the readers, the folder walk and the writer's save use it, and the
// program's command line and console: the one place that speaks to the operating system about
// them (the signals have platform_signals.h). Paths are UTF-8 throughout; on Windows they
// go to the system's wide-character functions (never through the ANSI code page), on POSIX
// systems as the bytes they are. Failures are told as errno numbers (ENOENT, EACCES, EBUSY, ...)
// on both, so that one table turns them into the reasons the user reads (sheet/reasons.h).
// platform_posix.cpp and platform_win.cpp define these functions.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace sheet::platform {

// The characters that end a folder's name in a path: '/' here, '/' and '\' on Windows.
#ifdef _WIN32
inline constexpr std::string_view kSeparators = "/\\";
#else
inline constexpr std::string_view kSeparators = "/";
#endif

inline bool is_separator(char c) { return kSeparators.find(c) != std::string_view::npos; }

// What a path names, links followed.
enum class Kind { Missing, File, Folder, Other };

// A file opened for reading only, as a descriptor of the C library (read_some, read_at,
// close_file; libzip's zip_fdopen takes it as it is). Other programs that hold the file open
// (a workbook open in a spreadsheet program) keep it, and the file may still be renamed or
// removed meanwhile. no_wait: a pipe or a device of the name does not hold the call up.
// -1 with err on failure.
int open_for_reading(const std::string& path, int& err, bool no_wait = false);
void close_file(int fd);
// The descriptor's kind and size.
Kind kind_of(int fd, std::uint64_t& size);
// Reads up to n bytes: the count read, 0 at the end, -1 with err. Interruptions are retried.
long long read_some(int fd, void* buf, std::size_t n, int& err);
// Reads up to n bytes at offset, the descriptor's position unchanged.
long long read_at(int fd, void* buf, std::size_t n, std::uint64_t offset, int& err);

// What path names (err set when it cannot be asked, Missing with err ENOENT when nothing).
Kind kind_of(const std::string& path, int& err);

// A file's identity on its disk, links followed: device and inode here, the volume's serial
// number and the file index on Windows. False when the path names nothing that can be asked.
bool identity(const std::string& path, std::uint64_t& device, std::uint64_t& index);

// The entries of a folder (without "." and ".."), in the order the system lists them, each
// with its kind (links followed; a link that leads nowhere is Other). False with err when the
// folder cannot be opened; incomplete when the listing broke off.
struct Entry {
    std::string name;
    Kind kind = Kind::Other;
};
bool list_folder(const std::string& folder, std::vector<Entry>& entries, bool& incomplete, int& err);

// The file that a save to path replaces: path itself or, where path is a symbolic link, the
// file at the end of its chain (made where it points when that is dangling). Fails (err set) on
// a chain that loops or runs longer than the system itself would follow.
bool follow_links(const std::string& path, std::string& file, int& err);

// A new folder only its owner may enter; err EEXIST when the name is taken.
bool make_private_folder(const std::string& path, int& err);
// A new empty file (err EEXIST when the name is taken).
bool make_new_file(const std::string& path, int& err);
bool remove_file(const std::string& path);
// A C library stream on the file at path (a UTF-8 path; the wide call on Windows), or null
// with errno set.
std::FILE* open_stream(const std::string& path, const char* mode);
// Moves the stream to the offset from the file's start (64-bit offsets everywhere).
bool seek_stream(std::FILE* f, std::uint64_t offset);
// err ENOENT when it was gone already.
bool remove_folder(const std::string& path, int& err);
// The file at to gets the permissions of the file at from (where the system has such).
void copy_permissions(const std::string& from, const std::string& to);

// Flushes a file, or a folder's entries, out to the disk. A file system that has nothing to
// flush is no failure.
bool flush_file(const std::string& path, int& err);
bool flush_folder(const std::string& path, int& err);

// Puts the file at from in place of the file at to (made anew when there is none) in one
// step: the system's replace call. err EBUSY when another program holds the target open so
// that it cannot be replaced; the target then stays as it was.
bool replace_file(const std::string& from, const std::string& to, int& err);

// Whether the disk that holds the folder has no room left for the user's files.
bool no_room_left(const std::string& folder);

// strtod in the C locale, whatever the program's locale.
double strtod_c(const char* text, char** end);

// The number of this process.
unsigned long process_id();

// The machine's physical memory in bytes (0 when the system does not say).
std::uint64_t physical_memory();

// ---- waiting on a value --------------------------------------------------------------------------

// Returns once a no longer holds old (read with acquire order); wake_all wakes every thread
// waiting on a. The standard's atomic wait here, the system's WaitOnAddress on Windows (where
// the compiler's library falls back on a pool of its own, which under load can miss a wake).
void wait_while(const std::atomic<std::size_t>& a, std::size_t old);
void wait_while(const std::atomic<bool>& a, bool old);
void wake_all(std::atomic<std::size_t>& a);
void wake_all(std::atomic<bool>& a);

// ---- paths for the standard library ----------------------------------------------------------

// A UTF-8 path as std::filesystem takes it (on Windows its constructor from a byte string would
// read the ANSI code page), and back.
std::filesystem::path fs_path(const std::string& utf8);
std::string utf8_path(const std::filesystem::path& p);

#ifdef _WIN32
// UTF-8 as the wide-character functions take it, and back.
std::wstring wide(const std::string& utf8);
std::string from_wide(const wchar_t* w);
#endif

// ---- command line and console -----------------------------------------------------------------

// The program's arguments after its own name, in UTF-8 (on Windows from the wide command line,
// whatever the ANSI code page could spell).
std::vector<std::string> arguments(int argc, char** argv);

// Whether the stream goes to a terminal (a console window), not to a file or a pipe.
bool is_terminal(std::FILE* stream);

// The console, where the program has one, shows the UTF-8 that the program writes.
void prepare_console();

}  // namespace sheet::platform
