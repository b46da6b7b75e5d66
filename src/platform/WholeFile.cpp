#include "WholeFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

namespace zelvanor::platform {
namespace {

// Our own code for "not a regular file"; never a system errno.
constexpr int kNotRegular = -1;

// The kernel gives up after 40 links in one lookup; so do we.
constexpr int kMaxLinks = 40;

// The access ACL is kept as this attribute; its absence means plain mode bits.
constexpr char kAccessAcl[] = "system.posix_acl_access";

FileWriteCall& WriteCall() {
    static FileWriteCall call;
    return call;
}

ssize_t WriteSome(int fd, const void* data, size_t count) {
    const FileWriteCall& call = WriteCall();
    return call ? call(fd, data, count) : ::write(fd, data, count);
}

// Writes everything; false with errno set on a failure.
bool WriteAll(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = WriteSome(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { Reset(-1); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    void Reset(int fd) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }
    int get() const { return fd_; }
    int Release() { return std::exchange(fd_, -1); }

  private:
    int fd_ = -1;
};

// Where a path leads once every link on the way is followed: an open handle
// of the folder that holds the file and the file's name in it (the name may
// not exist yet). Everything done to the file afterwards goes through the
// handle, so no link on the way can be swapped between the check and the use.
struct Place {
    Fd folder;
    std::string name;
    // The name is one of the process file system's own links (an open file of
    // the process, such as a pipe under /dev/fd), which only the kernel can
    // follow: it names no path.
    bool kernelLink = false;
};

// True for a link of the process file system whose target is no path
// ("pipe:[…]", "socket:[…]", a deleted file): the kernel follows such a link
// to the open file itself. Those folders are never shared ones.
bool IsKernelLink(int folder, const std::string& target) {
    struct statfs fs {};
    return !target.empty() && target.front() != '/' && ::fstatfs(folder, &fs) == 0 &&
           fs.f_type == PROC_SUPER_MAGIC;
}

std::vector<std::string> Components(std::string_view text) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t slash = text.find('/', start);
        if (slash == std::string_view::npos) {
            slash = text.size();
        }
        if (slash > start) {
            parts.emplace_back(text.substr(start, slash - start));
        }
        start = slash + 1;
    }
    if (!text.empty() && text.back() == '/') {
        parts.emplace_back(".");  // a name that ends in "/" names a folder
    }
    return parts;
}

// The rule that protected_symlinks=1 makes the kernel apply, applied here
// whatever the system's setting: a link in a sticky folder that anyone may
// write is followed only when it belongs to the user or to the folder's owner.
// Another user could otherwise plant it to send our writes into a file of ours
// (or theirs) that the path does not name.
bool MayFollow(int folder, const struct stat& link) {
    struct stat dir {};
    if (::fstat(folder, &dir) != 0) {
        return false;
    }
    const bool shared = (dir.st_mode & S_ISVTX) != 0 && (dir.st_mode & S_IWOTH) != 0;
    return !shared || link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

// Follows `path` component by component, as the kernel's lookup does, with the
// rule above for every link on the way (the last component's included).
// 0 or the failure's errno.
int Locate(const std::string& path, Place& place) {
    if (path.empty()) {
        return ENOENT;
    }
    std::deque<std::string> todo;
    for (std::string& part : Components(path)) {
        todo.push_back(std::move(part));
    }
    Fd folder(::open(path.front() == '/' ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        return errno;
    }
    if (todo.empty()) {
        todo.emplace_back(".");  // "/" itself
    }
    int links = 0;
    while (!todo.empty()) {
        std::string name = std::move(todo.front());
        todo.pop_front();
        const bool last = todo.empty();
        struct stat st {};
        if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && last) {
                place.folder.Reset(folder.Release());
                place.name = std::move(name);
                return 0;  // a file still to be made
            }
            return errno;
        }
        if (S_ISLNK(st.st_mode)) {
            if (++links > kMaxLinks) {
                return ELOOP;
            }
            if (!MayFollow(folder.get(), st)) {
                return EACCES;
            }
            std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
            for (;;) {
                const ssize_t n =
                    ::readlinkat(folder.get(), name.c_str(), target.data(), target.size());
                if (n < 0) {
                    return errno;
                }
                if (static_cast<size_t>(n) < target.size()) {
                    target.resize(static_cast<size_t>(n));
                    break;
                }
                target.resize(target.size() * 2);
            }
            if (target.empty()) {
                return ENOENT;
            }
            if (IsKernelLink(folder.get(), target)) {
                if (last) {
                    place.folder.Reset(folder.Release());
                    place.name = std::move(name);
                    place.kernelLink = true;
                    return 0;
                }
                const int next =
                    ::openat(folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (next < 0) {
                    return errno;
                }
                folder.Reset(next);
                continue;
            }
            std::vector<std::string> parts = Components(target);
            todo.insert(todo.begin(), parts.begin(), parts.end());
            if (target.front() == '/') {
                folder.Reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (folder.get() < 0) {
                    return errno;
                }
            }
            if (todo.empty()) {
                todo.emplace_back(".");  // a link to "/"
            }
            continue;
        }
        if (last) {
            place.folder.Reset(folder.Release());
            place.name = std::move(name);
            return 0;
        }
        if (!S_ISDIR(st.st_mode)) {
            return ENOTDIR;
        }
        const int next =
            ::openat(folder.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            return errno;
        }
        folder.Reset(next);
    }
    return ENOENT;  // not reached: the last component returns above
}

// A path by which the path-based calls reach a file in a located folder.
std::string ProcPath(const Place& place) {
    return "/proc/self/fd/" + std::to_string(place.folder.get()) + "/" + place.name;
}

// Makes a rename durable; the file itself is complete either way.
void SyncFolder(const Place& place) {
    const int dir = ::openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
}

// The usual mode of a new file: 0666 less the umask, read without changing it
// (setting it to read it would race with other threads' file creation).
mode_t NewFileMode() {
    mode_t mask = 022;
    bool found = false;
    if (FILE* status = std::fopen("/proc/self/status", "re"); status != nullptr) {
        char line[256];
        while (std::fgets(line, sizeof line, status) != nullptr) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                found = true;
                break;
            }
        }
        std::fclose(status);
    }
    if (!found) {
        mask = ::umask(022);
        ::umask(mask);
    }
    return 0666 & ~mask;
}

// The extended attributes of a file (its ACL among them), to be put on its
// replacement.
struct Attribute {
    std::string name;
    std::string value;
};

// False when an attribute is there that cannot be read (then the rename could
// not keep it). A file system without attributes has none. The file is reached
// through its open handle when the user may read it, else through /proc.
bool ReadAttributes(const Place& place, std::vector<Attribute>& attributes) {
    Fd file(::openat(place.folder.get(), place.name.c_str(),
                     O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
    const std::string path = ProcPath(place);
    auto list = [&](char* data, size_t size) {
        return file.get() >= 0 ? ::flistxattr(file.get(), data, size)
                               : ::llistxattr(path.c_str(), data, size);
    };
    auto get = [&](const char* name, void* data, size_t size) {
        return file.get() >= 0 ? ::fgetxattr(file.get(), name, data, size)
                               : ::lgetxattr(path.c_str(), name, data, size);
    };
    std::string names;
    for (;;) {
        const ssize_t size = list(nullptr, 0);
        if (size < 0) {
            return errno == ENOTSUP;
        }
        names.resize(static_cast<size_t>(size));
        const ssize_t n = list(names.data(), names.size());
        if (n >= 0) {
            names.resize(static_cast<size_t>(n));
            break;
        }
        if (errno != ERANGE) {
            return false;
        }
    }
    for (size_t start = 0; start < names.size();) {
        size_t end = names.find('\0', start);
        if (end == std::string::npos) {
            end = names.size();
        }
        Attribute a{names.substr(start, end - start), {}};
        start = end + 1;
        if (a.name.empty()) {
            continue;
        }
        for (;;) {
            const ssize_t size = get(a.name.c_str(), nullptr, 0);
            if (size < 0) {
                return false;
            }
            a.value.resize(static_cast<size_t>(size));
            const ssize_t n = get(a.name.c_str(), a.value.data(), a.value.size());
            if (n >= 0) {
                a.value.resize(static_cast<size_t>(n));
                break;
            }
            if (errno != ERANGE) {
                return false;
            }
        }
        attributes.push_back(std::move(a));
    }
    return true;
}

// Gives the new file the old one's attributes; false when one cannot be set.
// An access ACL that the new file took from its folder's default ACL, where
// the old file had none, is taken off again.
bool WriteAttributes(int fd, const std::vector<Attribute>& attributes) {
    bool hasAcl = false;
    for (const Attribute& a : attributes) {
        hasAcl = hasAcl || a.name == kAccessAcl;
        if (::fsetxattr(fd, a.name.c_str(), a.value.data(), a.value.size(), 0) != 0) {
            return false;
        }
    }
    if (!hasAcl && ::fremovexattr(fd, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP) {
        return false;
    }
    return true;
}

// Whether `rest` (what follows ".<name>.tmp") is "<pid>-<n>" of a process that
// is no longer running.
bool IsStaleTempSuffix(std::string_view rest) {
    const size_t dash = rest.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == rest.size()) {
        return false;
    }
    long pid = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + dash, pid);
    if (ec != std::errc() || end != rest.data() + dash || pid <= 0 || pid == ::getpid()) {
        return false;
    }
    for (char c : rest.substr(dash + 1)) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// A run that was killed between creating its temporary file and the rename
// left it behind; the next replacement of the same file removes it, when it is
// the user's own and its process is gone.
void RemoveStaleTemps(const Place& place, const std::string& stem) {
    const int dirFd = ::openat(place.folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        return;
    }
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name.size() <= stem.size() || name.substr(0, stem.size()) != stem ||
            !IsStaleTempSuffix(name.substr(stem.size()))) {
            continue;
        }
        struct stat st {};
        if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
            st.st_uid == ::geteuid()) {
            (void)::unlinkat(dirFd, entry->d_name, 0);
        }
    }
    ::closedir(dir);
}

// Rewrites an existing file in place: what a replacement does when a rename
// could not keep the file's owner, group, attributes or other names. The room
// for the new bytes is taken first, so a full disk mostly fails before the
// file changes; when a write fails later all the same, the bytes it overwrote
// are put back. Only when even that fails is the file left incomplete, and the
// error says so.
bool RewriteInPlace(const std::string& path, const Place& place, std::string_view bytes,
                    std::string& error) {
    constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;
    Fd fd(::openat(place.folder.get(), place.name.c_str(), O_RDWR | kFlags));
    const bool readable = fd.get() >= 0;
    if (!readable) {
        fd.Reset(::openat(place.folder.get(), place.name.c_str(), O_WRONLY | kFlags));
    }
    if (fd.get() < 0) {
        error = FileErrorText("create", path, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        error = FileErrorText("create", path, kNotRegular);
        return false;
    }
    const off_t oldSize = st.st_size;
    // What the new bytes overwrite, to put back on a failure.
    std::string saved;
    bool haveSaved = false;
    if (readable) {
        saved.resize(std::min(static_cast<size_t>(oldSize), bytes.size()));
        size_t got = 0;
        while (got < saved.size()) {
            const ssize_t n =
                ::pread(fd.get(), saved.data() + got, saved.size() - got, static_cast<off_t>(got));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            got += static_cast<size_t>(n);
        }
        haveSaved = got == saved.size();
    }
    if (!bytes.empty() &&
        ::fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        error = FileErrorText("write", path, errno);  // nothing changed yet
        return false;
    }
    // Synced before the cut, so that a failure up to the cut can still put the
    // old bytes back; once the old tail is cut off, it cannot.
    bool cut = false;
    bool ok = WriteAll(fd.get(), bytes) && ::fsync(fd.get()) == 0 &&
              ::ftruncate(fd.get(), static_cast<off_t>(bytes.size())) == 0;
    if (ok) {
        cut = static_cast<off_t>(bytes.size()) < oldSize;
        ok = ::fsync(fd.get()) == 0;
    }
    const int code = errno;
    if (!ok) {
        bool restored = haveSaved && !cut;
        size_t done = 0;
        while (restored && done < saved.size()) {
            const ssize_t n = ::pwrite(fd.get(), saved.data() + done, saved.size() - done,
                                       static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            restored = n > 0;
            done += n > 0 ? static_cast<size_t>(n) : 0;
        }
        restored = restored && ::ftruncate(fd.get(), oldSize) == 0 && ::fsync(fd.get()) == 0;
        error = FileErrorText("write", path, code);
        if (!restored) {
            error += " (the file is left incomplete)";
        }
        return false;
    }
    if (::close(fd.Release()) != 0) {
        error = FileErrorText("write", path, errno);
        return false;
    }
    return true;
}

// 0 with `fd` open in blocking mode, or the failure's code.
int OpenRegular(const std::string& path, int& fd, int extraFlags) {
    fd = -1;
    Place place;
    if (const int code = Locate(path, place); code != 0) {
        return code;
    }
    fd = ::openat(place.folder.get(), place.name.c_str(),
                  O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK |
                      (place.kernelLink ? 0 : O_NOFOLLOW) | extraFlags);
    if (fd < 0) {
        return errno;
    }
    struct stat st {};
    int code = 0;
    if (::fstat(fd, &st) != 0) {
        code = errno;
    } else if (!S_ISREG(st.st_mode)) {
        code = kNotRegular;
    }
    if (code != 0) {
        ::close(fd);
        fd = -1;
        return code;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) {
        (void)::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    return 0;
}

}  // namespace

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string FileErrorReason(int code) {
    return code == kNotRegular ? "Not a regular file" : std::strerror(code);
}

std::string FileErrorText(const char* action, const std::string& path, int code) {
    return std::string("Cannot ") + action + " file \"" + path + "\": " + FileErrorReason(code);
}

int OpenRegularFileCode(const std::string& path, int& fd, std::string& error, int extraFlags) {
    const int code = OpenRegular(path, fd, extraFlags);
    if (code != 0) {
        error = FileErrorText("open", path, code);
    }
    return code;
}

bool OpenRegularFile(const std::string& path, int& fd, std::string& error, int extraFlags) {
    return OpenRegularFileCode(path, fd, error, extraFlags) == 0;
}

int ReadWholeFileCode(const std::string& path, std::string& bytes, std::string& error,
                      size_t maxBytes) {
    bytes.clear();
    int fd = -1;
    if (const int code = OpenRegularFileCode(path, fd, error); code != 0) {
        return code;
    }
    int code = 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        code = errno;
    } else if (static_cast<uintmax_t>(st.st_size) > maxBytes) {
        code = EFBIG;
    }
    char chunk[65536];
    while (code == 0) {
        // One byte past the bound is enough to know that the file grew past it.
        const size_t room = maxBytes - std::min(maxBytes, bytes.size());
        const size_t want = room >= sizeof chunk ? sizeof chunk : room + 1;
        const ssize_t n = ::read(fd, chunk, want);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            code = errno;
            break;
        }
        if (n == 0) {
            break;
        }
        bytes.append(chunk, static_cast<size_t>(n));
        if (bytes.size() > maxBytes) {
            code = EFBIG;
        }
    }
    ::close(fd);
    if (code != 0) {
        bytes.clear();
        error = FileErrorText("read", path, code);
    }
    return code;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error,
                   size_t maxBytes) {
    return ReadWholeFileCode(path, bytes, error, maxBytes) == 0;
}

int ReplaceableCode(const std::string& path, bool& exists) {
    exists = false;
    Place place;
    if (const int code = Locate(path, place); code != 0) {
        return code;
    }
    struct stat st {};
    if (::fstatat(place.folder.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        exists = true;
        if (!S_ISREG(st.st_mode)) {
            return kNotRegular;
        }
        // An existing file is replaced, or rewritten in place when its folder
        // allows no new file: the file itself must allow writing.
        return ::faccessat(place.folder.get(), place.name.c_str(), W_OK, AT_EACCESS) == 0 ? 0
                                                                                          : errno;
    }
    if (errno != ENOENT) {
        return errno;
    }
    return ::faccessat(place.folder.get(), ".", W_OK | X_OK, AT_EACCESS) == 0 ? 0 : errno;
}

bool ReplaceWholeFile(const std::string& path, std::string_view bytes, std::string& error) {
    Place place;
    if (const int code = Locate(path, place); code != 0) {
        error = FileErrorText("create", path, code);
        return false;
    }
    struct stat old {};
    bool exists = true;
    if (::fstatat(place.folder.get(), place.name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT) {
            error = FileErrorText("create", path, errno);
            return false;
        }
        exists = false;
    }
    if (exists) {
        if (!S_ISREG(old.st_mode)) {
            error = FileErrorText("create", path, kNotRegular);
            return false;
        }
        // The rename would replace a file the user may not write: refuse, as
        // the system refuses writing it.
        if (::faccessat(place.folder.get(), place.name.c_str(), W_OK, AT_EACCESS) != 0) {
            error = FileErrorText("create", path, errno);
            return false;
        }
    }

    // A hidden name beside the target, short enough for any file name.
    const std::string stem = "." + place.name.substr(0, 200) + ".tmp";
    RemoveStaleTemps(place, stem);

    // A rename would give the other names of the file the old bytes, and lose
    // what cannot be read to be copied: rewrite in place then.
    std::vector<Attribute> attributes;
    if (exists && (old.st_nlink > 1 || !ReadAttributes(place, attributes))) {
        return RewriteInPlace(path, place, bytes, error);
    }

    // Nobody but the user may open it while it fills: mode 0600 until it is
    // complete.
    static std::atomic<unsigned> counter{0};
    std::string tempName;
    Fd fd;
    for (int attempt = 0; attempt < 100 && fd.get() < 0; ++attempt) {
        tempName = stem + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
        fd.Reset(::openat(place.folder.get(), tempName.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, 0600));
        if (fd.get() < 0 && errno != EEXIST) {
            const int code = errno;
            if (exists && (code == EACCES || code == EPERM || code == EROFS)) {
                return RewriteInPlace(path, place, bytes, error);
            }
            error = FileErrorText("create", path, code);
            return false;
        }
    }
    if (fd.get() < 0) {
        error = FileErrorText("create", path, EEXIST);
        return false;
    }
    auto discard = [&] { (void)::unlinkat(place.folder.get(), tempName.c_str(), 0); };
    auto fail = [&](const char* action, int code) {
        fd.Reset(-1);
        discard();
        error = FileErrorText(action, path, code);
        return false;
    };
    auto inPlace = [&] {
        fd.Reset(-1);
        discard();
        return RewriteInPlace(path, place, bytes, error);
    };
    if (exists) {
        // Owner and group as they were; where the user may not give them, the
        // file keeps them only when rewritten in place.
        struct stat made {};
        if (::fstat(fd.get(), &made) != 0) {
            return fail("create", errno);
        }
        if ((made.st_uid != old.st_uid || made.st_gid != old.st_gid) &&
            ::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
            return inPlace();
        }
    }
    if (!WriteAll(fd.get(), bytes)) {
        return fail("write", errno);
    }
    // Complete: now the file may get the mode it is to have, and then the old
    // file's attributes (its ACL among them, which fits that mode).
    if (::fchmod(fd.get(), exists ? old.st_mode & 07777 : NewFileMode()) != 0) {
        return fail("write", errno);
    }
    if (exists && !WriteAttributes(fd.get(), attributes)) {
        return inPlace();
    }
    if (::fsync(fd.get()) != 0) {
        return fail("write", errno);
    }
    if (::close(fd.Release()) != 0) {
        discard();
        error = FileErrorText("write", path, errno);
        return false;
    }
    if (::renameat(place.folder.get(), tempName.c_str(), place.folder.get(), place.name.c_str()) !=
        0) {
        const int code = errno;
        discard();
        if (exists && (code == EACCES || code == EPERM)) {
            // A sticky folder keeps another user's file from being replaced,
            // though the file itself may be written.
            return RewriteInPlace(path, place, bytes, error);
        }
        error = FileErrorText("create", path, code);
        return false;
    }
    SyncFolder(place);
    return true;
}

FileWriteCall SetFileWriteCallForTesting(FileWriteCall call) {
    return std::exchange(WriteCall(), std::move(call));
}

}  // namespace zelvanor::platform
