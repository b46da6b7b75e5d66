// The single-instance guard: a lock file named after the program file, held
// with flock. The lock belongs to the open file, so the kernel releases it when
// the process ends for any reason (exit, crash, kill); a stale file left
// behind never blocks a later start.
#pragma once

#include <string>

namespace zelvanor::platform {

enum class InstanceGuardState {
    Acquired,       // this process holds the guard
    HeldElsewhere,  // another process holds it
    Failed,         // the lock file could not be opened or locked
};

// The folder of the lock files: $XDG_RUNTIME_DIR when it names a folder,
// otherwise the temporary folder ($TMPDIR, else /tmp).
std::string InstanceLockFolder();

// The lock file's path for a program file: <folder>/<file name>.lock in the
// runtime folder; in the shared temporary folder the user id is added
// (<file name>-<uid>.lock), so other users' copies neither block nor are
// blocked. Only the file name of `programPath` counts, not its folder.
// When a file of that name belongs to another user (or cannot be opened for
// that reason), the guard uses the same name in a private folder of the
// user's own beside it, <folder>/zelvanor-<uid> (mode 0700, checked).
std::string InstanceLockPath(const std::string& programPath, const std::string& folder = {});

class SingleInstanceGuard {
  public:
    SingleInstanceGuard() = default;
    ~SingleInstanceGuard();
    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    // Takes the guard for `programPath` (see InstanceLockPath); `folder`
    // empty means InstanceLockFolder(). A guard already held is released
    // first. Never blocks.
    InstanceGuardState Acquire(const std::string& programPath, const std::string& folder = {});
    void Release();
    bool Held() const { return fd_ >= 0; }
    // The reason of the last Failed result (call and strerror).
    const std::string& Error() const { return error_; }

  private:
    int fd_ = -1;
    std::string error_;
};

}  // namespace zelvanor::platform
