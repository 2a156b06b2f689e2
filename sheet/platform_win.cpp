// The file system on Windows (sheet/platform.h), through the wide-character functions:
// every UTF-8 path becomes UTF-16 here and nowhere else, so no name depends on the ANSI code
// page. Files are opened sharing read, write and delete with other programs, as a workbook
// open in Excel or WPS must still be readable; the save puts its temporary in place with the
// system's replace call, which keeps the replaced file's attributes and permissions.
#include "sheet/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>

namespace sheet::platform {

// Converts in two passes: the first call, given no buffer, returns the length in UTF-16 units and
// the second fills a string of that size. "é" is two bytes in and one unit out. Text that cannot
// be converted gives an empty string, which callers cannot tell from an empty path.
std::wstring wide(const std::string& utf8) {
    // The conversion call treats a length of zero as an error, so empty text is answered before
    // it.
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(std::size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

// The reverse of wide, by the same two passes. w must be non-null and end in a zero; that zero is
// not counted in len, so it does not end up inside the string.
std::string from_wide(const wchar_t* w) {
    const int len = int(wcslen(w));
    if (len == 0) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, len, nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(n > 0 ? n : 0), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, w, len, out.data(), n, nullptr, nullptr);
    return out;
}

namespace {

// The system's error as the errno number that the reasons are looked up by.
int errno_of(DWORD e) {
    // Many system codes fold into one number, chosen for the reason that save_reason or
    // folder_reason then gives. A code moved to another group changes what the user is told.
    switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD: return EACCES;
    // A file held open or mapped by another program arrives here, as do the replace call's own
    // failures; save_reason turns EBUSY into SaveFileBusy.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
    case ERROR_UNABLE_TO_REMOVE_REPLACED:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
    case ERROR_UNABLE_TO_MOVE_REPLACEMENT_2: return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_WRITE_PROTECT: return EROFS;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW: return ENAMETOOLONG;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    // ECANCELED is the number that save_reason reads as the program ending.
    case ERROR_OPERATION_ABORTED: return ECANCELED;
    default: return EIO;
    }
}

// Call it directly after the call that failed: another system call in between, even a CloseHandle,
// may overwrite the thread's last error.
int last_errno() { return errno_of(GetLastError()); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// INVALID_FILE_ATTRIBUTES has all its bits set, the directory bit too, so without the first test a
// path that does not exist would count as a folder.
bool is_folder(const std::wstring& path) {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// What an open handle is: a file or folder on a disk, or something else (a console, a pipe).
Kind kind_of_handle(HANDLE h, std::uint64_t* size) {
    if (GetFileType(h) != FILE_TYPE_DISK) return Kind::Other;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) return Kind::Missing;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Kind::Folder;
    // The size comes in two 32-bit halves: high 1 and low 5 make 4294967301. It is written for
    // regular files alone, so the caller sets its own starting value.
    if (size) *size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return Kind::File;
}

// What path names, links and junctions followed (a dangling one names nothing).
Kind kind_followed(const std::wstring& path) {
    // Access 0 asks for attributes only, so the open needs no right to read the contents. Without
    // FILE_FLAG_BACKUP_SEMANTICS the system opens no folders, and a link to one would count as
    // missing.
    const HANDLE h = CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                 nullptr);
    if (h == INVALID_HANDLE_VALUE) return Kind::Missing;
    const Kind k = kind_of_handle(h, nullptr);
    CloseHandle(h);
    return k;
}

}  // namespace

// Opens a Windows handle and wraps it in a C runtime descriptor, which read_some, read_at and
// close_file then work on. Returns -1 with err set on failure; err is left alone on success.
int open_for_reading(const std::string& path, int& err, bool) {
    const std::wstring w = wide(path);
    const HANDLE h = CreateFileW(w.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        // A folder cannot be opened as a file; it is no file either.
        err = (e == ERROR_ACCESS_DENIED && is_folder(w)) ? EISDIR : errno_of(e);
        return -1;
    }
    // From here the descriptor owns the handle, and _close closes both. Only when the wrapping
    // fails must the handle be closed by hand. _O_BINARY keeps the runtime from translating line
    // ends and stopping at a Ctrl+Z byte.
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        err = EMFILE;
    }
    return fd;
}

void close_file(int fd) { _close(fd); }

// size is 0 unless the descriptor is a regular file, so a folder, console or pipe leaves no stale
// number behind.
Kind kind_of(int fd, std::uint64_t& size) {
    size = 0;
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (h == INVALID_HANDLE_VALUE) return Kind::Missing;
    return kind_of_handle(h, &size);
}

// Returns the bytes read, 0 at the end of the file, or -1 with err set. The count may be less than
// n, so a caller that needs all n bytes must loop.
long long read_some(int fd, void* buf, std::size_t n, int& err) {
    // _read refuses counts above INT_MAX; a larger request is cut to that and comes back as a
    // short read.
    const unsigned count = n > std::size_t(INT_MAX) ? unsigned(INT_MAX) : unsigned(n);
    const int got = _read(fd, buf, count);
    if (got < 0) err = errno;
    return got;
}

// Reads at an offset by moving the descriptor's one file position and putting it back afterwards,
// so a sequential read_some continues where it was.
long long read_at(int fd, void* buf, std::size_t n, std::uint64_t offset, int& err) {
    const long long at = _lseeki64(fd, 0, SEEK_CUR);
    if (at < 0 || _lseeki64(fd, (long long)offset, SEEK_SET) < 0) {
        err = errno;
        return -1;
    }
    const long long got = read_some(fd, buf, n, err);
    _lseeki64(fd, at, SEEK_SET);
    return got;
}

Kind kind_of(const std::string& path, int& err) {
    const std::wstring w = wide(path);
    const DWORD a = GetFileAttributesW(w.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
        err = last_errno();
        return Kind::Missing;
    }
    // The attributes describe the link itself, not its target, so a reparse point is opened to
    // learn what it leads to. kind_followed gives no error number, hence the ENOENT set here.
    if (a & FILE_ATTRIBUTE_REPARSE_POINT) {
        const Kind k = kind_followed(w);
        if (k == Kind::Missing) err = ENOENT;
        return k;
    }
    if (a & FILE_ATTRIBUTE_DIRECTORY) return Kind::Folder;
    if (a & FILE_ATTRIBUTE_DEVICE) return Kind::Other;
    return Kind::File;
}

// Two paths name the same file when both numbers agree, whatever their spelling or the links in
// them, since the open follows links. On false, device and index are untouched.
bool identity(const std::string& path, std::uint64_t& device, std::uint64_t& index) {
    if (path.empty()) return false;
    const HANDLE h = CreateFileW(wide(path).c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (!ok) return false;
    device = info.dwVolumeSerialNumber;
    // Both halves are needed: the low 32 bits alone can be equal for two different files of one
    // volume.
    index = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

// Appends to entries without clearing it. A listing that breaks off part way still returns true,
// with incomplete set and the names found so far kept; false means that the folder could not be
// opened for listing.
bool list_folder(const std::string& folder, std::vector<Entry>& entries, bool& incomplete, int& err) {
    incomplete = false;
    std::wstring w = wide(folder);
    // The separator is added once, as w serves both for the search pattern and as the prefix of
    // each link's full path.
    if (!w.empty() && w.back() != L'/' && w.back() != L'\\') w += L'\\';
    const std::wstring pattern = w + L'*';
    WIN32_FIND_DATAW found{};
    const HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                      FIND_FIRST_EX_LARGE_FETCH);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        if (e == ERROR_FILE_NOT_FOUND && is_folder(w)) return true;  // a drive's empty root
        // ERROR_DIRECTORY means that the path is not a folder, and the next line makes it ENOTDIR
        // instead of ENOENT. folder_reason words both as FolderMissing.
        err = (e == ERROR_FILE_NOT_FOUND || e == ERROR_DIRECTORY) ? ENOENT : errno_of(e);
        if (e == ERROR_DIRECTORY) err = ENOTDIR;
        return false;
    }
    do {
        const wchar_t* name = found.cFileName;
        if (wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0) continue;
        Kind kind;
        const DWORD a = found.dwFileAttributes;
        // dwReserved0 holds the reparse tag only when the attribute is set, so the attribute is
        // tested first. Other reparse points are judged by their own attributes and not opened.
        if ((a & FILE_ATTRIBUTE_REPARSE_POINT) &&
            (found.dwReserved0 == IO_REPARSE_TAG_SYMLINK || found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT))
            kind = kind_followed(w + name);
        else if (a & FILE_ATTRIBUTE_DIRECTORY) kind = Kind::Folder;
        else if (a & FILE_ATTRIBUTE_DEVICE) kind = Kind::Other;
        else kind = Kind::File;
        if (kind == Kind::Missing) kind = Kind::Other;  // a link that leads nowhere
        entries.push_back({from_wide(name), kind});
    } while (FindNextFileW(h, &found));
    // Read straight after the failed FindNextFileW, before FindClose can change the error.
    // ERROR_NO_MORE_FILES is the normal end; anything else cut the listing short.
    incomplete = GetLastError() != ERROR_NO_MORE_FILES;
    FindClose(h);
    return true;
}

bool follow_links(const std::string& path, std::string& file, int&) {
    // The replace call writes through a link to the file it names itself.
    file = path;
    return true;
}

// A name already taken fails with EEXIST, so success means that this call created the folder.
bool make_private_folder(const std::string& path, int& err) {
    const std::wstring w = wide(path);
    if (!CreateDirectoryW(w.c_str(), nullptr)) {
        err = last_errno();
        return false;
    }
    // Hidden, as the name's leading dot hides it elsewhere: a folder that lives for one save.
    SetFileAttributesW(w.c_str(), FILE_ATTRIBUTE_HIDDEN);
    return true;
}

// CREATE_NEW checks and creates in one step: of two callers with the same name one gets the file
// and the other EEXIST. The file is left empty and closed.
bool make_new_file(const std::string& path, int& err) {
    const HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                 nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        err = last_errno();
        return false;
    }
    CloseHandle(h);
    return true;
}

bool remove_file(const std::string& path) { return DeleteFileW(wide(path).c_str()); }

bool remove_folder(const std::string& path, int& err) {
    const std::wstring w = wide(path);
    // A read-only attribute would make the removal fail. The folder must already be empty,
    // otherwise err is ENOTEMPTY.
    SetFileAttributesW(w.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (RemoveDirectoryW(w.c_str())) return true;
    err = last_errno();
    return false;
}

void copy_permissions(const std::string&, const std::string&) {
    // The replace call gives the new file the permissions and attributes of the one it replaces.
}

bool flush_file(const std::string& path, int& err) {
    // FlushFileBuffers needs a handle with write access, although nothing is written here.
    const HANDLE h = CreateFileW(wide(path).c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        err = last_errno();
        return false;
    }
    const bool ok = FlushFileBuffers(h);
    const DWORD e = GetLastError();
    CloseHandle(h);
    // ERROR_INVALID_FUNCTION comes from a file system that has no flush, and a save there should
    // not fail for it. The error was taken before CloseHandle and means something only when ok is
    // false.
    if (ok || e == ERROR_INVALID_FUNCTION) return true;
    err = errno_of(e);
    return false;
}

bool flush_folder(const std::string&, int&) {
    // A folder's entries are the file system's journal's to keep: nothing to flush here.
    return true;
}

// Puts from in the place of to, trying ReplaceFileW first because it needs an existing target,
// then a plain move when there is none.
bool replace_file(const std::string& from, const std::string& to, int& err) {
    const std::wstring wfrom = wide(from), wto = wide(to);
    // The file to be replaced comes first, the new one second. The two flags let the replacement
    // go through even when attributes or access lists cannot be carried over.
    if (ReplaceFileW(wto.c_str(), wfrom.c_str(), nullptr,
                     REPLACEFILE_IGNORE_MERGE_ERRORS | REPLACEFILE_IGNORE_ACL_ERRORS, nullptr, nullptr))
        return true;
    DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) {
        // No file to replace: the temporary takes the name (or the folder is gone).
        if (MoveFileExW(wfrom.c_str(), wto.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return true;
        e = GetLastError();
    }
    // A folder in the way is reported by the system under a more general code, so it is looked for
    // explicitly; EISDIR becomes SaveNameIsFolder. e was saved earlier, as this lookup may change
    // the last error.
    if (is_folder(wto)) {
        err = EISDIR;
        return false;
    }
    err = errno_of(e);
    return false;
}

bool no_room_left(const std::string& folder) {
    ULARGE_INTEGER avail{}, total{}, free{};
    // avail counts the bytes open to this user, quotas included, unlike free. A failed query gives
    // false, not a full disk.
    return GetDiskFreeSpaceExW(wide(folder).c_str(), &avail, &total, &free) && avail.QuadPart == 0;
}

double strtod_c(const char* text, char** end) {
    // Numbers in files use a point, while a user's locale may expect a comma: "1.5" would then
    // stop at 1. The locale object is created once, on the first call, and kept until the process
    // ends.
    static const _locale_t c_loc = _create_locale(LC_NUMERIC, "C");
    return _strtod_l(text, end, c_loc);
}

unsigned long process_id() { return GetCurrentProcessId(); }

std::FILE* open_stream(const std::string& path, const char* mode) {
    return _wfopen(wide(path).c_str(), wide(mode).c_str());
}

// long has 32 bits on Windows, so plain fseek could not go past 2 GB.
bool seek_stream(std::FILE* f, std::uint64_t offset) { return _fseeki64(f, (long long)offset, SEEK_SET) == 0; }

std::uint64_t physical_memory() {
    MEMORYSTATUSEX status{};
    // The call fails unless the structure's size is filled in first; a failure is returned as 0.
    status.dwLength = sizeof status;
    return GlobalMemoryStatusEx(&status) ? std::uint64_t(status.ullTotalPhys) : 0;
}

namespace {

// Sleeps until the atomic no longer holds old. The system compares the memory with old again
// before sleeping, so a change made just before the wait is not missed. The loop is needed because
// WaitOnAddress may also return with the value unchanged.
template <class T>
void wait_on_address(const std::atomic<T>& a, T old) {
    static_assert(sizeof(std::atomic<T>) == sizeof(T), "the atomic holds the value alone");
    while (a.load(std::memory_order_acquire) == old)
        WaitOnAddress(const_cast<std::atomic<T>*>(&a), &old, sizeof(T), INFINITE);
}

}  // namespace

void wait_while(const std::atomic<std::size_t>& a, std::size_t old) { wait_on_address(a, old); }
void wait_while(const std::atomic<bool>& a, bool old) { wait_on_address(a, old); }
// Store the new value before calling this: a waiter woken earlier would load old again and go back
// to sleep.
void wake_all(std::atomic<std::size_t>& a) { WakeByAddressAll(&a); }
void wake_all(std::atomic<bool>& a) { WakeByAddressAll(&a); }

// A path built from a narrow string would be read in the ANSI code page, so the UTF-16 form is
// handed over.
std::filesystem::path fs_path(const std::string& utf8) { return std::filesystem::path(wide(utf8)); }

std::string utf8_path(const std::filesystem::path& p) { return from_wide(p.c_str()); }

// Ignores the arguments of main, which come in the ANSI code page, and splits the process's own
// UTF-16 command line. The loop starts at 1 to leave out the program's name.
std::vector<std::string> arguments(int, char**) {
    std::vector<std::string> out;
    int n = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!args) return out;
    for (int i = 1; i < n; ++i) out.push_back(from_wide(args[i]));
    // The array and its strings are one block, so a single LocalFree releases them, after the
    // copies are made.
    LocalFree(args);
    return out;
}

bool is_terminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

void prepare_console() {
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCP(CP_UTF8);
}

}  // namespace sheet::platform
