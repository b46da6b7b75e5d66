// The signal handlers that turn SIGINT, SIGTERM and SIGHUP into an event: in a
// child process, since they change the process's signal dispositions.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/ShutdownSignals.h"

namespace zelvanor::platform {
namespace {

// The first signal only reaches the pipe and the process lives on; a second
// one, of any of the three, ends it at once. The child reports a failure by
// its exit status.
TEST(ShutdownSignals, FirstSignalReachesThePipeAndASecondEndsTheProgram) {
    struct Case {
        int first, second;
    };
    const Case cases[] = {{SIGTERM, SIGTERM}, {SIGINT, SIGHUP}, {SIGHUP, SIGINT}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const int fd = InstallShutdownSignals();
            if (fd < 0 || TakeShutdownSignal() != 0) {
                _exit(10);
            }
            raise(c.first);
            if (TakeShutdownSignal() != c.first) {
                _exit(11);
            }
            raise(c.second);
            _exit(0);  // not reached when the second signal ends the child
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), c.second);
    }
}

// A signal ignored at start-up (nohup ignores SIGHUP) stays ignored.
TEST(ShutdownSignals, TakeReturnsTheFirstSignalAndIgnoredSignalsStayIgnored) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGHUP, SIG_IGN);
        if (InstallShutdownSignals() < 0) {
            _exit(10);
        }
        raise(SIGHUP);
        if (TakeShutdownSignal() != 0) {
            _exit(11);
        }
        raise(SIGTERM);
        if (TakeShutdownSignal() != SIGTERM || TakeShutdownSignal() != SIGTERM) {
            _exit(12);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace zelvanor::platform
