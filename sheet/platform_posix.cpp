// The file system on POSIX systems (sheet/platform.h).
#include "sheet/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>

namespace sheet::platform {

namespace {

// Pipes, sockets and devices all come out as Other.
Kind kind_of_mode(mode_t mode) {
    if (S_ISREG(mode)) return Kind::File;
    if (S_ISDIR(mode)) return Kind::Folder;
    return Kind::Other;
}

// What a directory entry is, links followed: d_type where it says so plainly, a look at the
// entry itself (relative to its folder, so that a long path does not stand in the way)
// otherwise. A link that leads nowhere is neither file nor folder.
Kind kind_of_entry(DIR* d, const dirent* e) {
#ifdef _DIRENT_HAVE_D_TYPE
    switch (e->d_type) {
    case DT_REG: return Kind::File;
    case DT_DIR: return Kind::Folder;
    case DT_UNKNOWN:
    case DT_LNK: break;  // decided by what it is, or what it points to, below
    // Pipes, sockets and devices are told by d_type alone, without a further system call.
    default: return Kind::Other;
    }
#endif
    struct stat st {};
    // Flag 0 follows links. An entry removed since it was listed fails here too and counts as
    // Other.
    if (fstatat(dirfd(d), e->d_name, &st, 0) != 0) return Kind::Other;
    return kind_of_mode(st.st_mode);
}

// Works on the text alone: "a/b" gives "a", "b" gives ".", and "/b" gives "/", where a plain cut
// would leave an empty path.
std::string parent_of(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

// O_CLOEXEC keeps the descriptor from programs started later. With O_NONBLOCK, opening a pipe that
// has no writer returns at once. err is written only on failure.
int open_for_reading(const std::string& path, int& err, bool no_wait) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (no_wait ? O_NONBLOCK : 0));
    if (fd < 0) err = errno;
    return fd;
}

void close_file(int fd) { ::close(fd); }

// A failed fstat gives Missing with size 0, and the reason is not passed on.
Kind kind_of(int fd, std::uint64_t& size) {
    struct stat st {};
    size = 0;
    if (::fstat(fd, &st) != 0) return Kind::Missing;
    // st_size is signed; a negative one would turn into a huge unsigned size.
    if (st.st_size > 0) size = std::uint64_t(st.st_size);
    return kind_of_mode(st.st_mode);
}

// May return fewer bytes than asked before the end of the file, so a caller that needs all n must
// call again until it gets 0.
long long read_some(int fd, void* buf, std::size_t n, int& err) {
    for (;;) {
        const ssize_t got = ::read(fd, buf, n);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        err = errno;
        return -1;
    }
}

// pread takes its own offset, so calls sharing one descriptor do not disturb each other's
// position. It needs a file that can seek: a pipe fails with ESPIPE.
long long read_at(int fd, void* buf, std::size_t n, std::uint64_t offset, int& err) {
    for (;;) {
        const ssize_t got = ::pread(fd, buf, n, off_t(offset));
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        err = errno;
        return -1;
    }
}

Kind kind_of(const std::string& path, int& err) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        err = errno;
        return Kind::Missing;
    }
    return kind_of_mode(st.st_mode);
}

bool identity(const std::string& path, std::uint64_t& device, std::uint64_t& index) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return false;
    device = static_cast<std::uint64_t>(st.st_dev);
    index = static_cast<std::uint64_t>(st.st_ino);
    return true;
}

// Entries are appended to what the vector already holds. A listing that breaks off still returns
// true, with incomplete set and err untouched, so callers must look at both results.
bool list_folder(const std::string& folder, std::vector<Entry>& entries, bool& incomplete, int& err) {
    incomplete = false;
    errno = 0;
    DIR* d = ::opendir(folder.c_str());
    if (!d) {
        err = errno;
        return false;
    }
    for (;;) {
        // readdir returns null both at the end and on an error, and only errno tells them apart.
        // It is cleared in each round because kind_of_entry may have left a value there.
        errno = 0;
        const dirent* e = ::readdir(d);
        if (!e) {
            incomplete = errno != 0;
            break;
        }
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        entries.push_back({name, kind_of_entry(d, e)});
    }
    ::closedir(d);
    return true;
}

// Reads one link a round. If /d/a points to "b", file goes from "/d/a" to "/d/b", and the next
// lstat finds no link there and ends the walk. A failing lstat ends it too, so a path that does
// not exist yet is returned as it is.
bool follow_links(const std::string& path, std::string& file, int& err) {
    file = path;
    std::string to;
    // A chain of 39 links is followed to its end; with 40 the rounds run out before the last
    // target is looked at, and the result is ELOOP.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(file.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;  // the end of the chain
        to.assign(256, '\0');
        for (;;) {
            const ssize_t n = ::readlink(file.c_str(), to.data(), to.size());
            if (n < 0) {
                err = errno;
                return false;
            }
            // readlink cuts a long target without saying so and adds no terminator. A count equal
            // to the buffer's size may mean a cut, so only a smaller one is accepted; otherwise
            // the buffer doubles, 256 to 512 and on.
            if (std::size_t(n) < to.size()) {
                to.resize(std::size_t(n));
                break;
            }
            to.resize(to.size() * 2);
        }
        if (to.empty()) {
            err = ENOENT;
            return false;
        }
        if (to.front() != '/') {  // relative to the folder that holds the link
            const std::string dir = parent_of(file);
            // The root already ends in a slash, so a second one is not added.
            to = (dir == "/" ? dir : dir + "/") + to;
        }
        file = to;
    }
    err = ELOOP;
    return false;
}

// The mode is given to mkdir itself, so there is no moment at which others could enter the folder.
bool make_private_folder(const std::string& path, int& err) {
    if (::mkdir(path.c_str(), 0700) == 0) return true;
    err = errno;
    return false;
}

// O_EXCL makes the check and the creation one step: of two callers only one gets the name. A
// symbolic link of that name counts as taken, even a dangling one.
bool make_new_file(const std::string& path, int& err) {
    // Mode 0666 less the umask, as any new file.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        err = errno;
        return false;
    }
    ::close(fd);
    return true;
}

bool remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0; }

// rmdir removes only an empty folder, so its contents must go first.
bool remove_folder(const std::string& path, int& err) {
    if (::rmdir(path.c_str()) == 0) return true;
    err = errno;
    return false;
}

// Done as far as possible: failures are not reported. The mask drops the file type bits and keeps
// the permission, set-id and sticky bits.
void copy_permissions(const std::string& from, const std::string& to) {
    struct stat st {};
    if (::stat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::chmod(to.c_str(), st.st_mode & 07777);
}

namespace {

// A file system that has nothing to flush (EINVAL) is no failure.
bool sync_descriptor(int fd, int& err) {
    int r;
    do r = ::fsync(fd);
    while (r != 0 && errno == EINTR);
    if (r == 0 || errno == EINVAL) return true;
    err = errno;
    return false;
}

}  // namespace

// fsync acts on the file, not just on what this descriptor wrote, so a fresh read-only one will
// do. Bytes still in a stream's own buffer are not reached: flush or close the stream first.
bool flush_file(const std::string& path, int& err) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        return false;
    }
    const bool synced = sync_descriptor(fd, err);
    ::close(fd);
    return synced;
}

// A new or renamed file's name lives in its folder, so flushing the file alone need not make the
// name last through a crash.
bool flush_folder(const std::string& path, int& err) {
    // A folder that cannot be opened to be read leaves nothing to flush it with.
    const int dir = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return true;
    const bool synced = sync_descriptor(dir, err);
    ::close(dir);
    return synced;
}

// rename works only within one file system (EXDEV otherwise), so the new file has to be written on
// the target's own. Other programs see either the old file or the new one, never a gap.
bool replace_file(const std::string& from, const std::string& to, int& err) {
    if (::rename(from.c_str(), to.c_str()) == 0) return true;
    err = errno;
    return false;
}

// f_bavail leaves out the blocks reserved for the superuser. When the question itself fails, the
// answer is false.
bool no_room_left(const std::string& folder) {
    struct statvfs fs {};
    return ::statvfs(folder.c_str(), &fs) == 0 && fs.f_bavail == 0;
}

double strtod_c(const char* text, char** end) {
    // Made once, at the first call, and kept until the program ends.
    static const locale_t c_loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return strtod_l(text, end, c_loc);
}

unsigned long process_id() { return static_cast<unsigned long>(::getpid()); }

std::FILE* open_stream(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

bool seek_stream(std::FILE* f, std::uint64_t offset) { return ::fseeko(f, off_t(offset), SEEK_SET) == 0; }

std::uint64_t physical_memory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), page = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for what it does not know. Widened before multiplying, so a 32-bit long
    // cannot overflow.
    return pages > 0 && page > 0 ? std::uint64_t(pages) * std::uint64_t(page) : 0;
}

// Returns only when the value differs from old, so the waking thread must store the new value
// before it calls wake_all.
void wait_while(const std::atomic<std::size_t>& a, std::size_t old) { a.wait(old, std::memory_order_acquire); }
void wait_while(const std::atomic<bool>& a, bool old) { a.wait(old, std::memory_order_acquire); }
void wake_all(std::atomic<std::size_t>& a) { a.notify_all(); }
void wake_all(std::atomic<bool>& a) { a.notify_all(); }

std::filesystem::path fs_path(const std::string& utf8) { return std::filesystem::path(utf8); }

std::string utf8_path(const std::filesystem::path& p) { return p.string(); }

std::vector<std::string> arguments(int argc, char** argv) {
    // argc may be 0; then there is no program name to skip and the range is empty.
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool is_terminal(std::FILE* stream) { return ::isatty(::fileno(stream)) != 0; }

void prepare_console() {}

}  // namespace sheet::platform
