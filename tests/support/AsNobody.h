// Permission cases need an unprivileged user. Run as root (as CI does), the
// body runs in a child process that has dropped to the user `nobody`
// (uid and gid 65534); run as anyone else, in a child process as that user.
// The body's text comes back to the parent, which checks it.
#pragma once

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

namespace zelvanor::testing {

inline constexpr uid_t kNobodyId = 65534;
// "The other user" of the link and ownership cases (uid and gid), root only.
inline constexpr uid_t kOtherUserId = 4242;

// Drops every privilege for good: no supplementary groups, then gid, then uid.
inline bool DropTo(uid_t id) {
    if (::geteuid() != 0) {
        return true;  // already unprivileged
    }
    return ::setgroups(0, nullptr) == 0 && ::setresgid(id, id, id) == 0 &&
           ::setresuid(id, id, id) == 0;
}

inline bool DropToNobody() {
    return DropTo(kNobodyId);
}

// The uid the body runs under.
inline uid_t UnprivilegedUid() {
    return ::geteuid() == 0 ? kNobodyId : ::geteuid();
}

// Runs `body` as user `id` (uid and gid; as the user the tests run as when
// that is not root) and returns what it returned, or a text that starts with
// "child:" when the child could not run or died.
inline std::string RunAsUser(uid_t id, const std::function<std::string()>& body) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return "child: no pipe";
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
        return "child: no fork";
    }
    if (pid == 0) {
        ::close(pipeFds[0]);
        const std::string text = DropTo(id) ? body() : "child: cannot drop privileges";
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(pipeFds[1], text.data() + done, text.size() - done);
            if (n <= 0) {
                break;
            }
            done += static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(chunk, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "child: died (" + text + ")";
    }
    return text;
}

// Runs `body` as the unprivileged user; see RunAsUser.
inline std::string RunAsNobody(const std::function<std::string()>& body) {
    return RunAsUser(kNobodyId, body);
}

// Makes a test folder (and the folders above it up to the temp folder)
// reachable by the unprivileged user; `writable` also hands it over to them.
inline void OpenToNobody(const std::filesystem::path& folder, bool writable) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    fs::permissions(folder,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    fs::perm_options::replace, ignored);
    if (writable && ::geteuid() == 0) {
        (void)::chown(folder.c_str(), kNobodyId, kNobodyId);
    }
}

}  // namespace zelvanor::testing
