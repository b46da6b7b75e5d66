#include "WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace zelvanor::platform {
namespace {

// Our own code for "not a regular file"; never a system errno.
constexpr int kNotRegular = -1;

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

// Makes a rename durable; the file itself is complete either way.
void SyncDirectory(const std::string& path) {
    const int dir = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
}

std::string BaseNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path names, through symbolic links. A link whose file does not
// exist yet names the file to create; a path that names nothing is itself.
std::string ResolvedTarget(const std::string& path) {
    if (char* real = ::realpath(path.c_str(), nullptr); real != nullptr) {
        std::string target = real;
        std::free(real);
        return target;
    }
    std::string target = path;
    for (int hops = 0; hops < 40; ++hops) {
        char link[4096];
        const ssize_t n = ::readlink(target.c_str(), link, sizeof link - 1);
        if (n < 0) {
            break;
        }
        const std::string next(link, static_cast<size_t>(n));
        target = next.front() == '/' ? next : FolderOf(target) + "/" + next;
    }
    return target;
}

// Rewrites an existing file in place: written from its start, then cut to
// the new length.
bool RewriteInPlace(const std::string& path, const std::string& target, std::string_view bytes,
                    std::string& error) {
    const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = FileErrorText("create", path, errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = FileErrorText("create", path, kNotRegular);
        return false;
    }
    const bool ok = WriteAll(fd, bytes) && ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 &&
                    ::fsync(fd) == 0;
    const int code = errno;
    if (::close(fd) != 0 && ok) {
        error = FileErrorText("write", path, errno);
        return false;
    }
    if (!ok) {
        error = FileErrorText("write", path, code);
        return false;
    }
    return true;
}

// 0 with `fd` open in blocking mode, or the failure's code.
int OpenRegular(const std::string& path, int& fd, int extraFlags) {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | extraFlags);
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

std::string FileErrorText(const char* action, const std::string& path, int code) {
    const char* reason = code == kNotRegular ? "Not a regular file" : std::strerror(code);
    return std::string("Cannot ") + action + " file \"" + path + "\": " + reason;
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

int ReadWholeFileCode(const std::string& path, std::string& bytes, std::string& error) {
    bytes.clear();
    int fd = -1;
    if (const int code = OpenRegular(path, fd, 0); code != 0) {
        error = FileErrorText("open", path, code);
        return code;
    }
    char chunk[65536];
    int code = 0;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            code = errno;
            error = FileErrorText("read", path, code);
            break;
        }
        if (n == 0) {
            break;
        }
        bytes.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return code;
}

bool ReadWholeFile(const std::string& path, std::string& bytes, std::string& error) {
    return ReadWholeFileCode(path, bytes, error) == 0;
}

bool ReplaceWholeFile(const std::string& path, std::string_view bytes, std::string& error) {
    const std::string target = ResolvedTarget(path);
    struct stat old {};
    bool exists = true;
    if (::stat(target.c_str(), &old) != 0) {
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
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
            error = FileErrorText("create", path, errno);
            return false;
        }
    }

    // A hidden name beside the target, short enough for any file name.
    static std::atomic<unsigned> counter{0};
    const std::string stem = FolderOf(target) + "/." + BaseNameOf(target).substr(0, 200) + ".tmp";
    std::string tempPath;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tempPath = stem + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
        fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd < 0 && errno != EEXIST) {
            const int code = errno;
            if (exists && (code == EACCES || code == EPERM || code == EROFS)) {
                return RewriteInPlace(path, target, bytes, error);
            }
            error = FileErrorText("create", path, code);
            return false;
        }
    }
    if (fd < 0) {
        error = FileErrorText("create", path, EEXIST);
        return false;
    }
    if (exists) {
        // Owner and group where the system allows it (the group at least), and
        // the mode in any case.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
            (void)::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
        }
        (void)::fchmod(fd, old.st_mode & 07777);
    }
    auto discard = [&](const char* action, int code) {
        ::unlink(tempPath.c_str());
        error = FileErrorText(action, path, code);
        return false;
    };
    if (!WriteAll(fd, bytes) || ::fsync(fd) != 0) {
        const int code = errno;
        ::close(fd);
        return discard("write", code);
    }
    if (::close(fd) != 0) {
        return discard("write", errno);
    }
    if (::rename(tempPath.c_str(), target.c_str()) != 0) {
        const int code = errno;
        if (exists && (code == EACCES || code == EPERM)) {
            // A sticky folder keeps another user's file from being replaced,
            // though the file itself may be written.
            ::unlink(tempPath.c_str());
            return RewriteInPlace(path, target, bytes, error);
        }
        return discard("create", code);
    }
    SyncDirectory(target);
    return true;
}

FileWriteCall SetFileWriteCallForTesting(FileWriteCall call) {
    return std::exchange(WriteCall(), std::move(call));
}

}  // namespace zelvanor::platform
