// The single-instance guard across processes: a forked child stands in for a
// second copy of the program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/SingleInstance.h"
#include "support/AsNobody.h"

namespace zelvanor::platform {
namespace {

class SingleInstanceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/zelvanor-guard-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // What a second process gets for `programPath`.
    InstanceGuardState InChild(const std::string& programPath) {
        const pid_t pid = fork();
        if (pid == 0) {
            SingleInstanceGuard guard;
            _exit(static_cast<int>(guard.Acquire(programPath, folder)));
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return static_cast<InstanceGuardState>(WEXITSTATUS(status));
    }

    std::string folder;
};

TEST_F(SingleInstanceTest, ASecondProcessIsRefusedUntilTheFirstReleases) {
    SingleInstanceGuard guard;
    ASSERT_EQ(guard.Acquire("/usr/bin/zelvanor", folder), InstanceGuardState::Acquired);
    EXPECT_TRUE(guard.Held());
    // Only the file name counts: a copy in another folder is the same program.
    EXPECT_EQ(InChild("/home/user/other/zelvanor"), InstanceGuardState::HeldElsewhere);
    // A copy under another file name starts beside it.
    EXPECT_EQ(InChild("/usr/bin/zelvanor2"), InstanceGuardState::Acquired);
    guard.Release();
    EXPECT_FALSE(guard.Held());
    EXPECT_EQ(InChild("/usr/bin/zelvanor"), InstanceGuardState::Acquired);
}

TEST_F(SingleInstanceTest, TheGuardOfAKilledProcessIsReleased) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        SingleInstanceGuard guard;
        const char state = static_cast<char>(guard.Acquire("zelvanor", folder));
        (void)!write(ready[1], &state, 1);
        pause();
        _exit(0);
    }
    char state = -1;
    ASSERT_EQ(read(ready[0], &state, 1), 1);
    ASSERT_EQ(static_cast<InstanceGuardState>(state), InstanceGuardState::Acquired);
    SingleInstanceGuard guard;
    EXPECT_EQ(guard.Acquire("zelvanor", folder), InstanceGuardState::HeldElsewhere);

    kill(holder, SIGKILL);  // no chance to clean up; the lock file stays behind
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(std::filesystem::exists(folder + "/zelvanor.lock"));
    EXPECT_EQ(guard.Acquire("zelvanor", folder), InstanceGuardState::Acquired);
    close(ready[0]);
    close(ready[1]);
}

TEST_F(SingleInstanceTest, AFolderThatCannotHoldTheFileFailsWithTheReason) {
    SingleInstanceGuard guard;
    EXPECT_EQ(guard.Acquire("zelvanor", folder + "/missing"), InstanceGuardState::Failed);
    EXPECT_FALSE(guard.Held());
    EXPECT_NE(guard.Error().find("open(\""), std::string::npos);
    EXPECT_NE(guard.Error().find("No such file"), std::string::npos);
}

TEST_F(SingleInstanceTest, LockPathIsNamedAfterTheProgramFile) {
    EXPECT_EQ(InstanceLockPath("/opt/x/zelvanor", folder), folder + "/zelvanor.lock");
    EXPECT_EQ(InstanceLockPath("zelvanor.bin", folder), folder + "/zelvanor.bin.lock");

    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedValue = saved ? saved : "";
    setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
    EXPECT_EQ(InstanceLockFolder(), folder);
    EXPECT_EQ(InstanceLockPath("/opt/x/zelvanor"), folder + "/zelvanor.lock");
    // Without a runtime folder the shared temporary folder holds one file per user.
    setenv("XDG_RUNTIME_DIR", (folder + "/missing").c_str(), 1);
    EXPECT_NE(InstanceLockFolder(), folder + "/missing");
    EXPECT_NE(InstanceLockPath("zelvanor").find("zelvanor-" + std::to_string(getuid()) + ".lock"),
              std::string::npos);
    if (saved) {
        setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
    } else {
        unsetenv("XDG_RUNTIME_DIR");
    }
}

// In a shared folder (world-writable and sticky, as /tmp), a file of the lock's
// name that another user created and holds locked neither stops the program
// nor serves as its guard: it uses a private folder of its own instead.
TEST_F(SingleInstanceTest, AnotherUsersLockFileDoesNotStopTheProgram) {
    ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user's file needs root to set up";
    }
    const std::string squatted = InstanceLockPath("zelvanor", folder);
    const int fd = ::open(squatted.c_str(), O_RDWR | O_CREAT, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchmod(fd, 0666), 0);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);

    // The first copy holds its guard while a second one tries.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t first = ::fork();
    if (first == 0) {
        ::close(ready[0]);
        SingleInstanceGuard guard;
        const char state = testing::DropToNobody()
                               ? static_cast<char>(guard.Acquire("zelvanor", folder))
                               : static_cast<char>(99);
        (void)!::write(ready[1], &state, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char state = 0;
    ASSERT_EQ(::read(ready[0], &state, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(static_cast<InstanceGuardState>(state), InstanceGuardState::Acquired);
    const std::string second = testing::RunAsNobody([this] {
        SingleInstanceGuard guard;
        return std::to_string(static_cast<int>(guard.Acquire("zelvanor", folder)));
    });
    EXPECT_EQ(second, std::to_string(static_cast<int>(InstanceGuardState::HeldElsewhere)));
    ::kill(first, SIGKILL);
    ::waitpid(first, nullptr, 0);
    ::close(fd);

    const std::string privateFolder = folder + "/zelvanor-" + std::to_string(testing::kNobodyId);
    struct stat info {};
    ASSERT_EQ(::lstat(privateFolder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, testing::kNobodyId);

    // A "private" folder that another user made is not used.
    std::filesystem::remove_all(privateFolder);
    ASSERT_EQ(::mkdir(privateFolder.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(privateFolder.c_str(), 0777), 0);
    const std::string refused = testing::RunAsNobody([this] {
        SingleInstanceGuard guard;
        return std::to_string(static_cast<int>(guard.Acquire("zelvanor", folder))) + " " +
               guard.Error();
    });
    EXPECT_EQ(refused.rfind(std::to_string(static_cast<int>(InstanceGuardState::Failed)), 0), 0u)
        << refused;
    EXPECT_NE(refused.find(privateFolder), std::string::npos) << refused;
}

}  // namespace
}  // namespace zelvanor::platform
