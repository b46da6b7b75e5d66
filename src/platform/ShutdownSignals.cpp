#include "platform/ShutdownSignals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

namespace zelvanor::platform {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Set up before the handlers and never changed afterwards, so the handler
// only reads them.
int gPipe[2] = {-1, -1};
struct sigaction gDefault {};
// Which of kSignals have our handler (a signal ignored at start-up, as nohup
// leaves SIGHUP, stays ignored).
bool gHandled[3] = {false, false, false};

std::mutex gInstallMutex;
bool gInstalled = false;
std::atomic<int> gTaken{0};

void OnShutdownSignal(int signo) {
    const int savedErrno = errno;
    // sigaction and write are async-signal-safe; nothing else runs here.
    for (int i = 0; i < 3; ++i) {
        if (gHandled[i]) {
            sigaction(kSignals[i], &gDefault, nullptr);
        }
    }
    const auto byte = static_cast<unsigned char>(signo);
    // A full pipe already holds a signal: this one may be lost.
    [[maybe_unused]] const ssize_t written = write(gPipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

int InstallShutdownSignals() {
    std::lock_guard lock(gInstallMutex);
    if (gInstalled) {
        return gPipe[0];
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    gPipe[0] = fds[0];
    gPipe[1] = fds[1];
    gDefault.sa_handler = SIG_DFL;
    sigemptyset(&gDefault.sa_mask);
    struct sigaction action {};
    action.sa_handler = &OnShutdownSignal;
    sigemptyset(&action.sa_mask);
    // Restarted system calls: the program's own reads and waits carry on
    // until the event loop gets to the pipe.
    action.sa_flags = SA_RESTART;
    for (int s : kSignals) {
        sigaddset(&action.sa_mask, s);
    }
    for (int i = 0; i < 3; ++i) {
        struct sigaction old {};
        if (sigaction(kSignals[i], nullptr, &old) == 0 && old.sa_handler == SIG_IGN) {
            continue;
        }
        gHandled[i] = true;
        if (sigaction(kSignals[i], &action, nullptr) != 0) {
            for (int j = 0; j <= i; ++j) {
                if (gHandled[j]) {
                    sigaction(kSignals[j], &gDefault, nullptr);
                    gHandled[j] = false;
                }
            }
            close(fds[0]);
            close(fds[1]);
            gPipe[0] = gPipe[1] = -1;
            return -1;
        }
    }
    gInstalled = true;
    return gPipe[0];
}

int TakeShutdownSignal() {
    if (const int taken = gTaken.load(); taken != 0) {
        return taken;
    }
    std::lock_guard lock(gInstallMutex);
    if (!gInstalled) {
        return 0;
    }
    unsigned char byte = 0;
    if (read(gPipe[0], &byte, 1) == 1 && byte != 0) {
        int expected = 0;
        gTaken.compare_exchange_strong(expected, byte);
    }
    return gTaken.load();
}

}  // namespace zelvanor::platform
