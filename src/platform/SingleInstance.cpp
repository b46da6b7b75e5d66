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
    const std::string path = InstanceLockPath(programPath, folder);
    // No O_TRUNC and no symlinks followed: the file may lie in a shared
    // folder, and the lock, not the content, is what counts. O_CLOEXEC keeps
    // programs started from here from holding the guard.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        error_ = CallError("open", path, errno);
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
