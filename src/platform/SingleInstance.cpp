#include "SingleInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace zelvanor::platform {

namespace {

bool IsFolder(const char* path) {
    struct stat info {};
    return path != nullptr && *path != '\0' && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

std::string TempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    return IsFolder(tmp) ? std::string(tmp) : std::string("/tmp");
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "open("/run/user/0/zelvanor.lock"): Permission denied"
std::string CallError(const char* call, const std::string& path, int err) {
    std::string text(call);
    text.append("(\"").append(path).append("\"): ").append(std::strerror(err));
    return text;
}

// Our own code for "the file belongs to another user"; never a system errno.
constexpr int kForeignFile = -1;

// Opens (or creates) the lock file; 0 with `fd` set when it is a regular file
// of this user, else the failure's code. No O_TRUNC and no symlinks followed:
// the file may lie in a shared folder, and the lock, not the content, is what
// counts. O_CLOEXEC keeps programs started from here from holding the guard.
int OpenOwnLockFile(const std::string& path, int& fd) {
    fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) {
        return errno;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid()) {
        close(fd);
        fd = -1;
        return kForeignFile;
    }
    return 0;
}

// A folder of the user's own beside the shared lock files, for when another
// user holds a file of the lock's name: created with mode 0700, and used only
// when it is a real folder of this user that nobody else may enter.
bool PrivateFolder(const std::string& folder, std::string& path, std::string& error) {
    path = folder + "/zelvanor-" + std::to_string(geteuid());
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = CallError("mkdir", path, errno);
        return false;
    }
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        error = CallError("lstat", path, errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid() || (info.st_mode & 077) != 0) {
        error = CallError("mkdir", path, EEXIST) + " (not a private folder of this user)";
        return false;
    }
    return true;
}

}  // namespace

std::string InstanceLockFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return IsFolder(runtime) ? std::string(runtime) : TempFolder();
}

std::string InstanceLockPath(const std::string& programPath, const std::string& folder) {
    const std::string dir = folder.empty() ? InstanceLockFolder() : folder;
    // A file name holds at most 255 bytes; leave room for the suffix.
    std::string name = BaseName(programPath).substr(0, 200);
    if (name.empty())
        name = "zelvanor";
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const bool sharedFolder = folder.empty() && !IsFolder(runtime);
    if (sharedFolder) {
        name.append("-").append(std::to_string(getuid()));
    }
    std::string path = dir;
    path.append("/").append(name).append(".lock");
    return path;
}

SingleInstanceGuard::~SingleInstanceGuard() {
    Release();
}

InstanceGuardState SingleInstanceGuard::Acquire(const std::string& programPath,
                                                const std::string& folder) {
    Release();
    error_.clear();
    std::string path = InstanceLockPath(programPath, folder);
    int fd = -1;
    int code = OpenOwnLockFile(path, fd);
    if (code == kForeignFile || code == EACCES || code == EPERM || code == ELOOP) {
        // Another user's file (or link) has the lock's name: it must neither
        // keep this program from starting nor stand in for its guard.
        std::string privateFolder;
        const size_t slash = path.find_last_of('/');
        if (!PrivateFolder(path.substr(0, slash), privateFolder, error_)) {
            return InstanceGuardState::Failed;
        }
        path = privateFolder + path.substr(slash);
        code = OpenOwnLockFile(path, fd);
    }
    if (code != 0) {
        error_ = code == kForeignFile ? CallError("open", path, EPERM) + " (another user's file)"
                                      : CallError("open", path, code);
        return InstanceGuardState::Failed;
    }
    int rc;
    do {
        rc = flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int err = errno;
        close(fd);
        if (err == EWOULDBLOCK)
            return InstanceGuardState::HeldElsewhere;
        error_ = CallError("flock", path, err);
        return InstanceGuardState::Failed;
    }
    fd_ = fd;
    return InstanceGuardState::Acquired;
}

void SingleInstanceGuard::Release() {
    if (fd_ >= 0) {
        flock(fd_, LOCK_UN);
        close(fd_);
        fd_ = -1;
    }
}

}  // namespace zelvanor::platform
