// The built program as a process, as a user or a script starts it: the
// command-line run on the simulated target and its exit status, the end of a
// run by a signal or a close while the chip is being written, the
// single-instance guard, the INI file of a first and a second start, and an
// argument that names no file.
//
// Each run uses a copy of the program in a folder of its own (the INI and the
// lock file are named after the program file), its own runtime folder for the
// lock, COM1 mapped by ZELVANOR_COM1, and message boxes on standard error.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "FastSettings.h"
#include "ProgramCopies.h"
#include "app/MainUnit.h"
#include "support/AsNobody.h"
#include "support/TempFiles.h"

namespace zelvanor {
namespace {

namespace fs = std::filesystem;
using testing::kFastIni;
using testing::kSimCodeOffset;
using testing::ReadFile;
using testing::WriteFile;

// A small program as an Intel-HEX file: 16 bytes at $0000 and 4 at $0100.
constexpr char kProgramHex[] =
    ":1000000002003075A0FF7590AA80FE0102030405D5\r\n"
    ":0401000011223344A6\r\n"
    ":00000001FF\r\n";

constexpr char kSingleInstanceLine[] = "Message: This program can only be started once....";

struct RunResult {
    int exitCode = -1;
    bool crashed = false;
    std::string errors;  // standard error: one line per message box
    qint64 elapsedMs = 0;
};

// Waits (20 s at the most) until the running program has written its
// settings file back, as its show does once the port is open.
void WaitForWriteBack(const fs::path& ini) {
    const std::string before = ReadFile(ini);
    QElapsedTimer clock;
    clock.start();
    while (ReadFile(ini) == before && clock.elapsed() < 20000) {
        QThread::msleep(5);
    }
}

class ProgramTest : public testing::ProgramCopiesTest {
  protected:
    ProgramTest() : ProgramCopiesTest("zelvanor-process") {}

    void SetUp() override {
        ProgramCopiesTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        folder_ = InstallCopy("app");
    }

    // COM1 opens `com1`; `quitAfterMs` closes the window by itself (-1: no).
    void Prepare(QProcess& process, const fs::path& folder, const std::string& com1,
                 int quitAfterMs, const QStringList& arguments) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ZELVANOR_COM1"), QString::fromStdString(com1));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(runtime_.string()));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("ZELVANOR_MESSAGES"), QStringLiteral("stderr"));
        if (quitAfterMs >= 0) {
            env.insert(QStringLiteral("ZELVANOR_QUIT_AFTER_MS"), QString::number(quitAfterMs));
        } else {
            env.remove(QStringLiteral("ZELVANOR_QUIT_AFTER_MS"));
        }
        if (adjustEnvironment_) {
            adjustEnvironment_(env);
        }
        process.setProcessEnvironment(env);
        if (asNobody_) {
            // Dropped in the child before the program starts.
            process.setChildProcessModifier([] {
                if (!testing::DropToNobody()) {
                    ::_exit(126);
                }
            });
        }
        process.setWorkingDirectory(QString::fromStdString(folder.string()));
        process.setProgram(QString::fromStdString((folder / "zelvanor").string()));
        process.setArguments(arguments);
    }

    RunResult Run(const fs::path& folder, const std::string& com1, int quitAfterMs,
                  const QStringList& arguments = {}) {
        QProcess process;
        Prepare(process, folder, com1, quitAfterMs, arguments);
        QElapsedTimer clock;
        clock.start();
        process.start();
        RunResult result;
        if (!process.waitForStarted(10000) || !process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "the program did not end by itself";
            return result;
        }
        result.elapsedMs = clock.elapsed();
        result.crashed = process.exitStatus() != QProcess::NormalExit;
        result.exitCode = process.exitCode();
        result.errors = process.readAllStandardError().toStdString();
        return result;
    }

    // Runs the program as the unprivileged user: the test folders become
    // reachable for them, and `data` a folder of their own (chip file, hex
    // file, home).
    void RunAsNobody() {
        asNobody_ = true;
        testing::OpenToNobody(root_, false);
        testing::OpenToNobody(runtime_, true);
        fs::permissions(runtime_, fs::perms::owner_all, fs::perm_options::replace);
        data_ = root_ / "data";
        fs::create_directory(data_);
        testing::OpenToNobody(data_, true);
    }

    fs::path folder_;
    fs::path data_;
    bool asNobody_ = false;
    std::function<void(QProcessEnvironment&)> adjustEnvironment_;
};

TEST_F(ProgramTest, CommandLineRunProgramsTheChipAndClosesAfterTheJob) {
    WriteFile(folder_ / "zelvanor.ini", kFastIni);
    const fs::path hex = root_ / "program.HEX";
    WriteFile(hex, kProgramHex);

    const RunResult run = Run(folder_, SimPort(), -1, {QString::fromStdString(hex.string())});
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors.find("Error"), std::string::npos) << run.errors;
    // The window stays a second after the job before it closes.
    EXPECT_GE(run.elapsedMs, 1000);

    const std::string chip = ReadFile(root_ / "chip.bin");
    ASSERT_GT(chip.size(), kSimCodeOffset + 0x104);
    const std::string code = chip.substr(kSimCodeOffset);
    const std::string expectedStart(
        "\x02\x00\x30\x75\xA0\xFF\x75\x90\xAA\x80\xFE\x01\x02\x03\x04\x05", 16);
    EXPECT_EQ(code.substr(0, 16), expectedStart);
    EXPECT_EQ(code.substr(0x100, 4), std::string("\x11\x22\x33\x44"));
    // Only the loaded extent is written: the rest of the chip stays erased.
    EXPECT_EQ(static_cast<uint8_t>(code[0x104]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(code[0x010]), 0x00) << "the hole below $0100 is written";
    // A command-line run records nothing in the settings.
    EXPECT_EQ(ReadFile(folder_ / "zelvanor.ini").find("program.HEX"), std::string::npos);
}

TEST_F(ProgramTest, CommandLineRunFailsWithoutADeviceAndOnAnUnreadableFile) {
    WriteFile(folder_ / "zelvanor.ini", kFastIni);
    const fs::path hex = root_ / "program.hex";
    WriteFile(hex, kProgramHex);

    const RunResult noDevice =
        Run(folder_, (root_ / "no-such-port").string(), -1, {QString::fromStdString(hex.string())});
    EXPECT_FALSE(noDevice.crashed);
    EXPECT_EQ(noDevice.exitCode, kExitNoDevice);
    EXPECT_NE(noDevice.errors.find("Error: Found no device on this serial port !"),
              std::string::npos)
        << noDevice.errors;

    // Readable by name, failing on read: nothing reaches the chip.
    const RunResult unreadable = Run(folder_, SimPort(), -1, {QStringLiteral("/proc/self/mem")});
    EXPECT_FALSE(unreadable.crashed);
    EXPECT_EQ(unreadable.exitCode, kExitFileUnreadable);
    EXPECT_NE(unreadable.errors.find("/proc/self/mem"), std::string::npos) << unreadable.errors;
    EXPECT_NE(unreadable.errors.find("Nothing was written to the chip."), std::string::npos);
    EXPECT_EQ(unreadable.errors.find("Found no device"), std::string::npos);
}

TEST_F(ProgramTest, SecondCopyEndsWithTheMessageWhileTheFirstRuns) {
    WriteFile(folder_ / "zelvanor.ini", kFastIni);
    QProcess first;
    Prepare(first, folder_, SimPort(), 4000, {});
    first.start();
    ASSERT_TRUE(first.waitForStarted(10000));
    // The first copy holds the guard from before its window exists; its INI
    // write-back at the first show says it is well up.
    QElapsedTimer clock;
    clock.start();
    while (!fs::exists(runtime_ / "zelvanor.lock") && clock.elapsed() < 10000) {
        QThread::msleep(20);
    }

    // The same file name in another folder counts as the same program.
    const fs::path other = InstallCopy("elsewhere");
    const RunResult second = Run(other, SimPort(), 4000);
    EXPECT_FALSE(second.crashed);
    EXPECT_EQ(second.exitCode, kExitAlreadyRunning);
    EXPECT_NE(second.errors.find(kSingleInstanceLine), std::string::npos) << second.errors;
    EXPECT_FALSE(fs::exists(other / "zelvanor.ini")) << "the second copy made no window";

    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(first.readAllStandardError().toStdString().find(kSingleInstanceLine),
              std::string::npos);

    // Under another file name a copy runs beside the first.
    const fs::path renamed = root_ / "renamed";
    fs::create_directories(renamed);
    fs::copy_file(ZELVANOR_PROGRAM, renamed / "zelvanor2");
    QProcess again;
    Prepare(first, folder_, SimPort(), 3000, {});
    first.start();
    ASSERT_TRUE(first.waitForStarted(10000));
    Prepare(again, renamed, (root_ / "no-such-port").string(), 300, {});
    again.setProgram(QString::fromStdString((renamed / "zelvanor2").string()));
    again.start();
    ASSERT_TRUE(again.waitForFinished(60000));
    EXPECT_EQ(again.exitCode(), 0) << again.readAllStandardError().toStdString();
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0);
}

TEST_F(ProgramTest, FirstStartCreatesTheIniFileAndASecondStartLeavesItUntouched) {
    const fs::path ini = folder_ / "zelvanor.ini";
    const RunResult first = Run(folder_, (root_ / "no-such-port").string(), 200);
    EXPECT_EQ(first.exitCode, 0) << first.errors;
    const std::string expected =
        ReadFile(fs::path(ZELVANOR_SOURCE_DIR) / "tests/app/core/fixtures/first.ini");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(ReadFile(ini), expected);

    struct stat before {};
    ASSERT_EQ(stat(ini.c_str(), &before), 0);
    const RunResult second = Run(folder_, (root_ / "no-such-port").string(), 200);
    EXPECT_EQ(second.exitCode, 0) << second.errors;
    struct stat after {};
    ASSERT_EQ(stat(ini.c_str(), &after), 0);
    // Not rewritten at all: the same file, not a new one with equal bytes.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(ReadFile(ini), expected);
}

TEST_F(ProgramTest, ArgumentNamingAFolderStartsNormally) {
    WriteFile(folder_ / "zelvanor.ini", kFastIni);
    const RunResult run = Run(folder_, SimPort(), 2500, {QString::fromStdString(root_.string())});
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.errors.find("Error") == std::string::npos) << run.errors;
    // No automatic close: the window stayed until it was closed 2500 ms after
    // start-up (a command-line run would have closed about a second after its
    // job). The margin allows for the timer firing a little early.
    EXPECT_GE(run.elapsedMs, 2000);
}

TEST_F(ProgramTest, CommandLineRunWritesBackAWritableIniInAReadOnlyFolder) {
    RunAsNobody();
    // The program's folder is not the user's; its INI file is.
    const fs::path ini = folder_ / "zelvanor.ini";
    WriteFile(ini, kFastIni);
    ASSERT_EQ(::chown(ini.c_str(), testing::UnprivilegedUid(), testing::UnprivilegedUid()), 0);
    const fs::path hex = data_ / "program.hex";
    WriteFile(hex, kProgramHex);

    const std::string chip = "sim:" + (data_ / "chip.bin").string();
    const RunResult run = Run(folder_, chip, -1, {QString::fromStdString(hex.string())});
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors.find("Error"), std::string::npos) << run.errors;
    // The show's write-back added the keys that the file lacked, in place.
    const std::string written = ReadFile(ini);
    EXPECT_EQ(written.rfind(std::string("[General]\r\n"), 0), 0u) << written;
    EXPECT_NE(written.find("Baudrate=0\r\n"), std::string::npos) << written;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2)
        << "no temporary file beside the program";
    EXPECT_EQ(ReadFile(data_ / "chip.bin").substr(kSimCodeOffset, 1), "\x02");
    struct stat st {};
    ASSERT_EQ(::stat((data_ / "chip.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, testing::UnprivilegedUid()) << "the program ran as that user";
}

TEST_F(ProgramTest, InstalledProgramKeepsItsSettingsInTheUsersConfigurationFolder) {
    RunAsNobody();
    const fs::path home = data_ / "home";
    fs::create_directory(home);
    testing::OpenToNobody(home, true);
    adjustEnvironment_ = [&home](QProcessEnvironment& env) {
        env.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
        env.remove(QStringLiteral("XDG_CONFIG_HOME"));
    };
    const fs::path hex = data_ / "program.hex";
    WriteFile(hex, kProgramHex);

    const std::string chip = "sim:" + (data_ / "chip.bin").string();
    const RunResult run = Run(folder_, chip, -1, {QString::fromStdString(hex.string())});
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.errors.find("Error"), std::string::npos) << run.errors;
    EXPECT_FALSE(fs::exists(folder_ / "zelvanor.ini"));
    const std::string expected =
        ReadFile(fs::path(ZELVANOR_SOURCE_DIR) / "tests/app/core/fixtures/first.ini");
    EXPECT_EQ(ReadFile(home / ".config/zelvanor/zelvanor.ini"), expected);
    EXPECT_EQ(ReadFile(data_ / "chip.bin").substr(kSimCodeOffset, 1), "\x02");
    struct stat st {};
    ASSERT_EQ(::stat((data_ / "chip.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, testing::UnprivilegedUid()) << "the program ran as that user";
}

TEST_F(ProgramTest, ChipFileThatCannotBeSavedAtTheEndIsReportedAndTheRunFails) {
    const fs::path ini = folder_ / "zelvanor.ini";
    WriteFile(ini, kFastIni);
    const fs::path hex = root_ / "program.hex";
    WriteFile(hex, kProgramHex);
    const fs::path chip = root_ / "chip.bin";

    QProcess process;
    Prepare(process, folder_, "sim:" + chip.string(), -1, {QString::fromStdString(hex.string())});
    process.start();
    ASSERT_TRUE(process.waitForStarted(10000));
    // The show's write-back follows the port's open; the run closes a second
    // after its job. Meanwhile the chip file's place is taken.
    WaitForWriteBack(ini);
    fs::create_directory(chip);
    ASSERT_TRUE(process.waitForFinished(60000));
    const std::string errors = process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitCode(), kExitChipFileNotSaved) << errors;
    EXPECT_NE(
        errors.find("Error: sim: Cannot create file \"" + chip.string() + "\": Not a regular file"),
        std::string::npos)
        << errors;
}

TEST_F(ProgramTest, SimulatedPortThatCannotOpenSaysWhyOnStandardError) {
    WriteFile(folder_ / "zelvanor.ini", kFastIni);
    const RunResult run = Run(folder_, "sim:chip=AT89S99", 300);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.errors.find("sim: unknown chip \"AT89S99\""), std::string::npos) << run.errors;
}

// --- A command-line run that cannot go on ends by itself -------------------

// The chip as a programmed one: its reset jump must survive a run that writes
// nothing.
void ProgrammedChip(const fs::path& chip) {
    std::string image = std::string("ZELVSIM1") + '\0' + '\0';
    image += std::string(12288, '\xFF');
    image += std::string(2048, '\xFF');
    image[kSimCodeOffset] = '\x02';
    WriteFile(chip, image);
}

// Settings that cannot be read or written back: the settings in memory are
// not the user's, so nothing is written with them. Each case also with the
// boxes on the screen, where the run must still close by itself.
struct SettingsCase {
    const char* name;
    bool asNobody;  // the INI file is root's and private: the user cannot read it
    bool realBoxes;
    std::function<void(const fs::path& ini)> make;
    // Where the settings then live, when not beside the program.
    std::function<void(QProcessEnvironment& env, const fs::path& root)> environment;
};

std::ostream& operator<<(std::ostream& out, const SettingsCase& c) {
    return out << c.name;
}

// Settings that only their owner (the test) may read, not the user who runs.
void PrivateSettings(const fs::path& ini) {
    WriteFile(ini, kFastIni);
    fs::permissions(ini, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
}

const SettingsCase kSettingsCases[] = {
    {"UnreadableAsAnotherUser", true, false, PrivateSettings, {}},
    {"UnreadableWithTheBoxOnScreen", true, true, PrivateSettings, {}},
    {"Fifo",
     false,
     false,
     [](const fs::path& ini) { ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0); },
     {}},
    {"Folder", false, false, [](const fs::path& ini) { fs::create_directory(ini); }, {}},
    // An installed copy (its folder is not the user's) whose home cannot take
    // the configuration folder.
    {"InstalledWithAHomeThatIsNotWritable", true, false, [](const fs::path&) {},
     [](QProcessEnvironment& env, const fs::path& root) {
         env.insert(QStringLiteral("HOME"), QString::fromStdString(root.string()));
         env.remove(QStringLiteral("XDG_CONFIG_HOME"));
     }},
};

class SettingsThatCannotBeUsed : public ProgramTest,
                                 public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsThatCannotBeUsed, EndTheRunWithTheirOwnStatusAndWriteNothing) {
    const SettingsCase& c = GetParam();
    if (c.asNobody) {
        RunAsNobody();
    }
    const fs::path files = c.asNobody ? data_ : root_;
    const fs::path ini = folder_ / "zelvanor.ini";
    c.make(ini);
    const fs::path hex = files / "program.hex";
    WriteFile(hex, kProgramHex);
    const fs::path chip = files / "chip.bin";
    ProgrammedChip(chip);
    adjustEnvironment_ = [&c, this](QProcessEnvironment& env) {
        if (c.realBoxes) {
            env.remove(QStringLiteral("ZELVANOR_MESSAGES"));
        }
        if (c.environment) {
            c.environment(env, root_);
        }
    };

    const RunResult run =
        Run(folder_, "sim:" + chip.string(), -1, {QString::fromStdString(hex.string())});
    EXPECT_FALSE(run.crashed);
    EXPECT_EQ(run.exitCode, kExitSettingsUnusable) << run.errors;
    // Said on standard error, boxes on the screen or not.
    EXPECT_NE(run.errors.find("Error: Cannot "), std::string::npos) << run.errors;
    const std::string settings =
        c.environment ? (root_ / ".config/zelvanor/zelvanor.ini").string() : ini.string();
    EXPECT_NE(run.errors.find(settings), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("Nothing was written to the chip."), std::string::npos);
    EXPECT_EQ(run.errors.find("Found no device"), std::string::npos) << run.errors;
    EXPECT_EQ(ReadFile(chip).substr(kSimCodeOffset, 2), "\x02\xFF") << "the chip was written";
}

INSTANTIATE_TEST_SUITE_P(Cases, SettingsThatCannotBeUsed, ::testing::ValuesIn(kSettingsCases),
                         [](const ::testing::TestParamInfo<SettingsCase>& info) {
                             return std::string(info.param.name);
                         });

// A named path that exists and is no folder starts the command-line run even
// when it is no regular file; the load refuses it at once, without waiting on
// a FIFO that nobody writes, and the run ends as for any file it cannot read.
TEST_F(ProgramTest, CommandLineFileThatIsNotARegularFileIsRefusedWithoutWaiting) {
    WriteFile(folder_ / "zelvanor.ini", kFastIni);
    const fs::path chip = root_ / "chip.bin";
    ProgrammedChip(chip);
    const fs::path hex = root_ / "program.hex";
    WriteFile(hex, kProgramHex);
    const fs::path fifo = root_ / "fifo.hex";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    struct Case {
        const char* name;
        QString program;
        QStringList arguments;
        std::string named;  // what the refusal names
    };
    const QString self = QString::fromStdString((folder_ / "zelvanor").string());
    const Case cases[] = {
        {"Fifo", self, {QString::fromStdString(fifo.string())}, fifo.string()},
        {"DeviceNode", self, {QStringLiteral("/dev/null")}, "/dev/null"},
        // zelvanor <(cat program.hex), as a shell user writes it.
        {"Pipe",
         QStringLiteral("/bin/bash"),
         {QStringLiteral("-c"), QStringLiteral("exec \"$0\" <(cat \"$1\")"), self,
          QString::fromStdString(hex.string())},
         "/dev/fd/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess process;
        Prepare(process, folder_, "sim:" + chip.string(), -1, {});
        process.setProgram(c.program);
        process.setArguments(c.arguments);
        process.start();
        ASSERT_TRUE(process.waitForStarted(10000));
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            ADD_FAILURE() << "the run waited";
            continue;
        }
        const std::string errors = process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), kExitFileUnreadable) << errors;
        EXPECT_NE(errors.find("Error: Cannot open file \"" + c.named), std::string::npos) << errors;
        EXPECT_NE(errors.find("Not a regular file / Nothing was written to the chip."),
                  std::string::npos)
            << errors;
        EXPECT_EQ(ReadFile(chip).substr(kSimCodeOffset, 2), "\x02\xFF");
    }
}

// Why the port did not open, under "Found no device": in the box and on
// standard error, also with the box on the screen (which the run's close
// then ends).
TEST_F(ProgramTest, CommandLineRunSaysWhyThePortDidNotOpen) {
    WriteFile(folder_ / "zelvanor.ini", kFastIni);
    const fs::path hex = root_ / "program.hex";
    WriteFile(hex, kProgramHex);
    const fs::path missing = root_ / "no-such-port";
    const fs::path plain = root_ / "plain-file";
    WriteFile(plain, "not a tty");
    struct Case {
        std::string port;
        std::string reason;
    };
    const Case cases[] = {
        {missing.string(), "Cannot open " + missing.string() + ": No such file or directory"},
        {plain.string(),
         "Cannot open " + plain.string() + ": ioctl(\"TIOCEXCL\"): Inappropriate ioctl for device"},
    };
    for (const bool realBoxes : {false, true}) {
        adjustEnvironment_ = [realBoxes](QProcessEnvironment& env) {
            if (realBoxes) {
                env.remove(QStringLiteral("ZELVANOR_MESSAGES"));
            }
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.port + (realBoxes ? " (boxes on the screen)" : ""));
            const RunResult run = Run(folder_, c.port, -1, {QString::fromStdString(hex.string())});
            EXPECT_FALSE(run.crashed);
            EXPECT_EQ(run.exitCode, kExitNoDevice) << run.errors;
            EXPECT_NE(run.errors.find("Error: Found no device on this serial port ! / " + c.reason +
                                      "\n"),
                      std::string::npos)
                << run.errors;
        }
    }
}

// The ending waits for nobody: a chip file that cannot be saved at the last
// close is said on standard error, not in a box that would hold the exit.
TEST_F(ProgramTest, SignalWhoseEndingCannotSaveTheChipFileEndsWithoutABox) {
    const fs::path ini = folder_ / "zelvanor.ini";
    WriteFile(ini, kFastIni);
    const fs::path chip = root_ / "chip.bin";
    adjustEnvironment_ = [](QProcessEnvironment& env) {
        env.remove(QStringLiteral("ZELVANOR_MESSAGES"));  // real boxes
    };
    QProcess process;
    Prepare(process, folder_, "sim:" + chip.string(), -1, {});
    process.start();
    ASSERT_TRUE(process.waitForStarted(10000));
    // The show's write-back follows the port's open: then the chip file's
    // place is taken, and the signal comes.
    WaitForWriteBack(ini);
    fs::create_directory(chip);
    ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished();
        FAIL() << "the ending waited";
    }
    const std::string errors = process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 128 + SIGTERM) << errors;
    EXPECT_NE(
        errors.find("Error: sim: Cannot create file \"" + chip.string() + "\": Not a regular file"),
        std::string::npos)
        << errors;
}

// --- Ending a run while it writes -------------------------------------------

// A run ended early: by a signal a second into the write, or by closing the
// window 1500 ms after start-up, while a command-line write of 8 KB runs
// (about 25 s with a 3 ms write delay), or while the idle job waits.
struct EndCase {
    const char* name;
    const char* delays;  // the [Delays] section's lines
    bool withFile;       // a command-line write, else a plain start
    int signal;          // 0: the window closes instead
    int expectedExit;
};

std::ostream& operator<<(std::ostream& out, const EndCase& c) {
    return out << c.name;
}

constexpr char kSlowWrite[] = "ResetDelay1=1\r\nResetDelay2=1\r\nClockDelay=0\r\nWriteDelay=3\r\n";

const EndCase kEndCases[] = {
    {"SIGTERM", kSlowWrite, true, SIGTERM, 128 + SIGTERM},
    {"SIGINT", kSlowWrite, true, SIGINT, 128 + SIGINT},
    {"SIGHUP", kSlowWrite, true, SIGHUP, 128 + SIGHUP},
    {"WindowClosed", kSlowWrite, true, 0, kExitStopped},
    // A hand-edited INI file may hold any delay: none keeps the program alive.
    {"WriteDelayOf1e300msWindowClosed",
     "ResetDelay1=1\r\nResetDelay2=1\r\nClockDelay=0\r\nWriteDelay=1e300\r\n", true, 0,
     kExitStopped},
    {"ResetDelayOf1e300msWindowClosed",
     "ResetDelay1=1e300\r\nResetDelay2=1e300\r\nClockDelay=0\r\nWriteDelay=0\r\n", false, 0,
     kExitWritten},
};

class EndWhileRunning : public ProgramTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndWhileRunning, StopsTheJobLeavesTheChipRunningAndTellsByItsStatus) {
    const EndCase& c = GetParam();
    constexpr int kEndAfterMs = 1500;
    const fs::path ini = folder_ / "zelvanor.ini";
    WriteFile(ini, std::string("[General]\r\nLastFilename=\r\nLastFiletyp=H\r\nDevice=0\r\n\r\n"
                               "[Serialport]\r\nPort=1\r\n\r\n[Delays]\r\n") +
                       c.delays + "\r\n");
    // No byte is $FF, so every written byte differs from the erased chip's.
    std::string program(8192, '\0');
    for (size_t i = 0; i < program.size(); ++i) {
        program[i] = static_cast<char>((i * 7 + 1) % 255);
    }
    const fs::path bin = root_ / "program.bin";
    WriteFile(bin, program);
    const fs::path state = root_ / "pins";

    QProcess process;
    Prepare(process, folder_, SimPort() + ",state=" + state.string(),
            c.signal == 0 ? kEndAfterMs : -1,
            c.withFile ? QStringList{QString::fromStdString(bin.string())} : QStringList{});
    process.start();
    ASSERT_TRUE(process.waitForStarted(10000));
    if (c.signal != 0) {
        // The run records its file once its signals are watched and the port
        // is open: only then does the signal fall into the write, however
        // slowly the program starts.
        WaitForWriteBack(ini);
        QThread::msleep(1000);
        ASSERT_EQ(::kill(static_cast<pid_t>(process.processId()), c.signal), 0);
    }
    // Ends within moments of the signal or the close (about 0.1 s measured);
    // the bound only tells a stop from a write that runs on or a wait without
    // end.
    if (!process.waitForFinished(kEndAfterMs + 8000)) {
        process.kill();
        process.waitForFinished();
        FAIL() << "the program went on after its end was asked for";
    }
    const std::string errors = process.readAllStandardError().toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "cleaned up, not killed";
    EXPECT_EQ(process.exitCode(), c.expectedExit) << errors;
    // No result box for a stopped job.
    EXPECT_EQ(errors.find("Error"), std::string::npos) << errors;
    // The chip was let out of programming mode before the port closed:
    // RESET inactive, SCL and MOSI idle high.
    EXPECT_EQ(ReadFile(state), "reset=0\nscl=1\nmosi=1\n");
    if (c.withFile) {
        const std::string chip = ReadFile(root_ / "chip.bin");
        ASSERT_GE(chip.size(), kSimCodeOffset + program.size());
        // With the 3 ms write delay the write had begun; an endless one holds
        // up the device check before the first byte.
        if (c.delays == kSlowWrite) {
            EXPECT_EQ(chip[kSimCodeOffset], program[0]) << "the write had begun";
        }
        EXPECT_NE(chip.substr(kSimCodeOffset, program.size()), program) << "the write was cut";
        EXPECT_EQ(static_cast<uint8_t>(chip[kSimCodeOffset + program.size() - 1]), 0xFF);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EndWhileRunning, ::testing::ValuesIn(kEndCases),
                         [](const ::testing::TestParamInfo<EndCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace zelvanor
