// The simulated port as a comm backend: its options, the chip file, one open
// at a time, the port naming, and the BASIC interpreter on the chip's UART.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "BitBang.h"
#include "platform/SystemCommDriver.h"
#include "platform/WholeFile.h"
#include "sim/SimImage.h"
#include "sim/SimTarget.h"
#include "support/AsNobody.h"
#include "support/StickyFolder.h"

namespace zelvanor::sim {
namespace {

using testing::BitBang;
namespace fs = std::filesystem;

// --- options -----------------------------------------------------------------

TEST(SimOptionsText, ReadsPathChipAdapterAndTiming) {
    SimOptions o;
    std::string error;
    ASSERT_TRUE(
        ParseSimOptions("/tmp/a b/chip.bin,chip=at89s53,adapter=PonyProg,timing=ON", o, error))
        << error;
    EXPECT_EQ(o.filePath, "/tmp/a b/chip.bin");
    EXPECT_EQ(o.chip, ChipKind::AT89S53);
    EXPECT_EQ(o.adapter.reset.line, OutputLine::Txd);
    EXPECT_TRUE(o.timing);

    SimOptions d;
    ASSERT_TRUE(ParseSimOptions("", d, error));
    EXPECT_TRUE(d.filePath.empty());
    EXPECT_EQ(d.chip, ChipKind::AT89S8252);
    EXPECT_FALSE(d.timing);
    EXPECT_EQ(d.adapter.reset.line, OutputLine::Dtr);

    SimOptions p;  // the path need not come first
    ASSERT_TRUE(ParseSimOptions("timing=off,chip.bin,State=/tmp/pins", p, error));
    EXPECT_EQ(p.filePath, "chip.bin");
    EXPECT_EQ(p.statePath, "/tmp/pins");
}

TEST(SimOptionsText, RefusesWhatItDoesNotKnow) {
    const char* bad[] = {"speed=fast",       "chip=AT89C51", "adapter=Nobody",
                         "timing=maybe",     "a.bin,b.bin",  "chip=AT89S53,chip=AT89S8252",
                         "a.bin,,timing=on", "state=",       "state=a,state=b"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        SimOptions o;
        std::string error;
        EXPECT_FALSE(ParseSimOptions(text, o, error));
        EXPECT_NE(error.find("sim:"), std::string::npos) << error;
    }
}

// --- the chip file -------------------------------------------------------------

class SimFile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zelvsim-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        file = (dir / "chip.bin").string();
    }
    void TearDown() override { fs::remove_all(dir); }

    std::unique_ptr<SimCommPort> Open(const std::string& extra = "") {
        SimOptions o;
        std::string err;
        EXPECT_TRUE(ParseSimOptions(file + extra, o, err)) << err;
        auto port = OpenSim(o, error);
        return port;
    }
    std::string Contents() const {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    void Put(const std::string& bytes) const {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    }

    fs::path dir;
    std::string file;
    std::string error;
};

TEST_F(SimFile, KeepsCodeDataAndLockBitsBetweenRuns) {
    {
        auto port = Open();
        ASSERT_NE(port, nullptr) << error;
        EXPECT_EQ(port->Target().Chip().Code()[0], 0xFF);  // no file yet: erased
        BitBang bang(*port);
        bang.EnterAndEnable();
        bang.WriteCode(0x1FFF, 0x5A);
        bang.WriteData(0x07FF, 0xA5);
        bang.WriteLockBits(0x67);
    }
    EXPECT_EQ(Contents().size(), kImageSizeBytes);
    EXPECT_EQ(Contents().substr(0, 8), "ZELVSIM1");

    auto port = Open();
    ASSERT_NE(port, nullptr) << error;
    SimChip& chip = port->Target().Chip();
    EXPECT_EQ(chip.Code()[0x1FFF], 0x5A);
    EXPECT_EQ(chip.Data()[0x07FF], 0xA5);
    EXPECT_EQ(chip.LockBits(), kLockBit1);
    BitBang bang(*port);
    bang.EnterAndEnable();
    EXPECT_EQ(bang.ReadCode(0x1FFF), 0x5A);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(SimFile, RefusesABrokenFileAndLeavesItAlone) {
    std::string good;
    {
        auto port = Open();
        ASSERT_NE(port, nullptr) << error;
        port->Target().Chip().Code()[7] = 0x07;
    }
    good = Contents();
    std::string badKind = good;
    badKind[8] = 9;
    const std::string cases[] = {good.substr(0, good.size() - 1), good + "x",
                                 "ZELVSIM2" + good.substr(8), badKind, ""};
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        Put(bytes);
        error.clear();
        EXPECT_EQ(Open(), nullptr);
        EXPECT_NE(error.find(file), std::string::npos) << error;
        EXPECT_EQ(Contents(), bytes);  // never silently wiped
    }
}

TEST_F(SimFile, RefusesAFileOfTheOtherChip) {
    { ASSERT_NE(Open(",chip=AT89S53"), nullptr) << error; }
    EXPECT_EQ(Open(), nullptr);
    EXPECT_NE(error.find("AT89S53"), std::string::npos) << error;
    EXPECT_NE(Open(",chip=AT89S53"), nullptr) << error;
}

TEST_F(SimFile, RefusesAFileThatCouldNotBeSaved) {
    file = (dir / "missing-folder" / "chip.bin").string();
    EXPECT_EQ(Open(), nullptr);
    EXPECT_NE(error.find("folder"), std::string::npos) << error;
}

TEST_F(SimFile, AFailedSaveAtCloseIsReportedAndLeavesNoTemporaryFile) {
    SimOptions o;
    o.filePath = file;
    SimCommDriver driver(o);
    { ASSERT_NE(driver.Open(1, error), nullptr) << error; }
    EXPECT_EQ(driver.Target().LastSaveError(), "");

    auto port = driver.Open(1, error);
    ASSERT_NE(port, nullptr) << error;
    // Something else takes the file's place meanwhile: the rename must fail.
    fs::remove(file);
    fs::create_directory(file);
    std::ofstream(fs::path(file) / "keep") << "x";
    std::vector<std::string> reported;
    const SaveFailureHandler previous =
        SetSaveFailureHandler([&reported](const std::string& e) { reported.push_back(e); });
    port = nullptr;
    SetSaveFailureHandler(previous);
    EXPECT_NE(driver.Target().LastSaveError().find(file), std::string::npos)
        << driver.Target().LastSaveError();
    EXPECT_EQ(reported, std::vector<std::string>{driver.Target().LastSaveError()});
    EXPECT_TRUE(fs::exists(fs::path(file) / "keep"));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(SimFile, AFullDiskAtCloseIsReportedAndKeepsTheOldFile) {
    { ASSERT_NE(Open(), nullptr) << error; }
    const std::string old = Contents();
    auto port = Open();
    ASSERT_NE(port, nullptr) << error;
    port->Target().Chip().Code()[0] = 0x02;
    std::vector<std::string> reported;
    const SaveFailureHandler previous =
        SetSaveFailureHandler([&reported](const std::string& e) { reported.push_back(e); });
    const platform::FileWriteCall saved =
        platform::SetFileWriteCallForTesting([](int, const void*, size_t) -> ssize_t {
            errno = ENOSPC;
            return -1;
        });
    port = nullptr;
    platform::SetFileWriteCallForTesting(saved);
    SetSaveFailureHandler(previous);
    EXPECT_EQ(reported, std::vector<std::string>{"sim: Cannot write file \"" + file +
                                                 "\": No space left on device"});
    EXPECT_TRUE(Contents() == old) << "the old file is kept whole";
}

TEST_F(SimFile, ASaveKeepsTheFilesPermissions) {
    { ASSERT_NE(Open(), nullptr) << error; }
    ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
    { ASSERT_NE(Open(), nullptr) << error; }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
}

TEST_F(SimFile, AFifoIsRefusedAtOnceAndLeftAlone) {
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_EQ(Open(), nullptr);
    EXPECT_EQ(error, "sim: Cannot open file \"" + file + "\": Not a regular file");
    EXPECT_TRUE(fs::is_fifo(file));
}

// An unprivileged user's chip file: what the open accepts is what the close
// can save.
TEST_F(SimFile, AsAnUnprivilegedUserTheOpenRefusesWhatTheCloseCouldNotSave) {
    { ASSERT_NE(Open(), nullptr) << error; }  // a valid file
    const uid_t nobody = zelvanor::testing::UnprivilegedUid();
    struct Case {
        const char* name;
        bool folderWritable;
        mode_t mode;
        const char* refusal;  // the open's error after "sim: ", or null when it opens
    };
    const Case cases[] = {
        {"own file in a read-only folder: saved in place", false, 0644, nullptr},
        {"read-only file in an own folder", true, 0444, "cannot write the chip file"},
        {"unreadable file in an own folder", true, 0000, "Cannot open file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zelvanor::testing::OpenToNobody(dir, c.folderWritable);
        if (!c.folderWritable) {
            ASSERT_EQ(::chown(dir.c_str(), ::geteuid(), ::getegid()), 0);
        }
        ASSERT_EQ(::chown(file.c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        const std::string result = zelvanor::testing::RunAsNobody([&] {
            std::string failure;
            SetSaveFailureHandler([&failure](const std::string& e) { failure = e; });
            auto port = Open();
            if (port == nullptr) {
                return error;
            }
            port->Target().Chip().Code()[1] = 0x42;
            port = nullptr;
            return failure.empty() ? std::string("saved") : failure;
        });
        if (c.refusal == nullptr) {
            EXPECT_EQ(result, "saved");
            EXPECT_EQ(static_cast<uint8_t>(Contents()[10 + 1]), 0x42);
        } else {
            EXPECT_EQ(result,
                      std::string("sim: ") + c.refusal + " \"" + file + "\": Permission denied");
        }
    }
}

// A chip file named in a sticky folder that anyone may write: another user's
// link there is refused at open and at the save, the user's own is followed.
TEST(SimChipFile, ALinkInAStickyFolderIsFollowedOnlyWhenItIsTheUsersOwn) {
    using zelvanor::testing::StickyFolder;
    for (const uid_t owner : {zelvanor::testing::kOtherUserId, zelvanor::testing::kNobodyId}) {
        SCOPED_TRACE("link of uid " + std::to_string(owner));
        if (!StickyFolder::HaveOtherUser() && owner != zelvanor::testing::kNobodyId) {
            continue;  // only root can make another user's link
        }
        StickyFolder scene;
        const std::string link = scene.Plant("chip.bin", scene.precious(), owner).string();
        const std::string result = zelvanor::testing::RunAsNobody([&] {
            SimOptions o;
            std::string error;
            if (!ParseSimOptions(link, o, error)) {
                return error;
            }
            auto port = OpenSim(o, error);
            const std::string opened = port != nullptr ? "opened" : error;
            port = nullptr;
            SimChip chip;
            return opened + "; " + (SaveImage(link, chip, error) ? "saved" : error);
        });
        if (owner == zelvanor::testing::kNobodyId) {
            // Not a chip's file: the open refuses to take it, the save replaces it.
            EXPECT_EQ(result,
                      "sim: the chip file \"" + link +
                          "\" is not a simulated chip's file (wrong size or header); saved");
            EXPECT_EQ(zelvanor::testing::ReadFile(scene.precious()).substr(0, 8), "ZELVSIM1");
        } else {
            const std::string denied = "file \"" + link + "\": Permission denied";
            EXPECT_EQ(result, "sim: Cannot open " + denied + "; Cannot create " + denied);
            EXPECT_EQ(zelvanor::testing::ReadFile(scene.precious()), StickyFolder::kPrecious);
        }
    }
}

TEST_F(SimFile, AnAT89S53FileKeepsTheUpper4KB) {
    {
        auto port = Open(",chip=AT89S53");
        ASSERT_NE(port, nullptr) << error;
        port->Target().Chip().Code()[0x2FFF] = 0x12;
    }
    auto port = Open(",chip=AT89S53");
    ASSERT_NE(port, nullptr) << error;
    EXPECT_EQ(port->Target().Chip().Code()[0x2FFF], 0x12);
}

// --- opening -------------------------------------------------------------------

TEST(SimPort, OneOpenAtATimeAndTheChipOutlivesThePort) {
    SimCommDriver driver;
    std::string error;
    auto first = driver.Open(1, error);
    ASSERT_NE(first, nullptr) << error;
    EXPECT_EQ(driver.Open(1, error), nullptr);
    EXPECT_NE(error.find("already open"), std::string::npos) << error;

    BitBang(*first).EnterAndEnable();
    BitBang(*first).WriteCode(3, 0x33);
    ASSERT_TRUE(driver.Chip().Reset());
    first = nullptr;  // closing drops the lines: the chip leaves reset
    EXPECT_FALSE(driver.Chip().Reset());
    EXPECT_FALSE(driver.Chip().ProgrammingEnabled());

    auto second = driver.Open(1, error);
    ASSERT_NE(second, nullptr) << error;
    EXPECT_EQ(driver.Chip().Code()[3], 0x33);
}

// The state file tells what the program left on the chip's pins when it
// closed the port; the close itself then drops the lines.
TEST(SimPort, StateFileRecordsThePinsAsTheyWereAtEachClose) {
    char pattern[] = "/tmp/zelvanor-simstate-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const fs::path state = fs::path(pattern) / "pins";
    SimOptions options;
    options.statePath = state.string();
    SimCommDriver driver(options);
    const auto closeWith = [&](bool dtr, bool rts, bool txdBreak) {
        std::string error;
        auto port = driver.Open(1, error);
        ASSERT_NE(port, nullptr) << error;
        port->EscapeFunction(dtr ? platform::Escape::SetDtr : platform::Escape::ClrDtr);
        port->EscapeFunction(rts ? platform::Escape::SetRts : platform::Escape::ClrRts);
        port->EscapeFunction(txdBreak ? platform::Escape::SetBreak : platform::Escape::ClrBreak);
    };
    const auto read = [&] {
        std::ifstream in(state);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Default wiring: RESET on DTR, MOSI on RTS, SCL on TXD.
    closeWith(true, false, false);
    EXPECT_EQ(read(), "reset=1\nscl=0\nmosi=0\n");
    EXPECT_FALSE(driver.Chip().Reset());
    closeWith(false, true, true);
    EXPECT_EQ(read(), "reset=0\nscl=1\nmosi=1\n");
    fs::remove_all(pattern);
}

TEST(SimPort, TheSchemeOpensThroughThePortNaming) {
    RegisterSimScheme();
    ASSERT_EQ(::setenv("ZELVANOR_COM91", "sim:chip=AT89S53", 1), 0);
    ASSERT_EQ(::setenv("ZELVANOR_COM92", "sim:chip=AT89S99", 1), 0);
    std::string error;
    {
        auto port = platform::SystemCommDriver().Open(91, error);
        ASSERT_NE(port, nullptr) << error;
        BitBang bang(*port, {}, ChipKind::AT89S53);
        bang.EnterAndEnable();
        bang.WriteCode(0x2FFF, 0x77);
        EXPECT_EQ(platform::SystemCommDriver().Open(91, error), nullptr);
    }
    // Reopened with the same setting (as after the parameter dialog) the chip
    // has kept what was written.
    auto port = platform::SystemCommDriver().Open(91, error);
    ASSERT_NE(port, nullptr) << error;
    BitBang bang(*port, {}, ChipKind::AT89S53);
    bang.EnterAndEnable();
    EXPECT_EQ(bang.ReadCode(0x2FFF), 0x77);

    EXPECT_EQ(platform::SystemCommDriver().Open(92, error), nullptr);
    EXPECT_NE(error.find("AT89S99"), std::string::npos) << error;
}

TEST(SimPort, KeepsLineSettingsAndReportsQueues) {
    std::string error;
    auto port = OpenSim({}, error);
    ASSERT_NE(port, nullptr) << error;
    platform::LineSettings s;
    s.baud = 115200;
    s.flowControlOff = true;
    ASSERT_TRUE(port->SetState(s));
    platform::LineSettings back;
    ASSERT_TRUE(port->GetState(back));
    EXPECT_EQ(back.baud, 115200);
    EXPECT_TRUE(back.flowControlOff);

    size_t written = 0;
    ASSERT_TRUE(port->Write("A", 1, written));
    uint32_t in = 0, out = 9;
    ASSERT_TRUE(port->GetQueueCounts(in, out));
    EXPECT_EQ(in, 1u);
    EXPECT_EQ(out, 0u);
}

TEST(SimPort, ALineDrivingThreadAndAPollingThreadShareThePort) {
    std::string error;
    auto port = OpenSim({}, error);
    ASSERT_NE(port, nullptr) << error;
    std::atomic<bool> done{false};
    std::thread job([&] {
        BitBang bang(*port);
        bang.EnterAndEnable();
        for (uint16_t a = 0; a < 64; ++a) {
            bang.WriteCode(a, static_cast<uint8_t>(a));
        }
        bang.Leave();
        done = true;
    });
    // The GUI thread's poll meanwhile: queue counts and reads of nothing.
    while (!done) {
        uint32_t in = 0, out = 0;
        EXPECT_TRUE(port->GetQueueCounts(in, out));
        char c = 0;
        size_t read = 0;
        EXPECT_TRUE(port->Read(&c, 1, read));
    }
    job.join();
    for (uint16_t a = 0; a < 64; ++a) {
        EXPECT_EQ(port->Target().Chip().Code()[a], a);
    }
}

// --- the interpreter on the UART -----------------------------------------------

std::string Talk(SimCommPort& port, const std::string& text) {
    size_t written = 0;
    EXPECT_TRUE(port.Write(text.data(), text.size(), written));
    EXPECT_EQ(written, text.size());
    std::string reply(4096, '\0');
    size_t read = 0;
    EXPECT_TRUE(port.Read(reply.data(), reply.size(), read));
    reply.resize(read);
    return reply;
}

TEST(SimUart, EchoesAnswersLinesAndListsTheProgramInOrder) {
    std::string error;
    auto port = OpenSim({}, error);
    ASSERT_NE(port, nullptr) << error;
    EXPECT_EQ(Talk(*port, "PRINT 1"), "PRINT 1");  // echo only, no line end yet
    EXPECT_EQ(Talk(*port, "\r"), "\r\n>");
    EXPECT_EQ(Talk(*port, "20 PRINT \"B>\"\r"), "20 PRINT \"B>\"\r\n>");
    Talk(*port, "10 PRINT \"A\"\r");
    Talk(*port, "30 END\r");
    Talk(*port, "20 PRINT \"C\"\r");  // the same number replaces the line
    Talk(*port, "30\r");              // a bare number deletes it
    EXPECT_EQ(Talk(*port, "LIST\r\n"),
              "LIST\r\n"
              "10 PRINT \"A\"\r\n"
              "20 PRINT \"C\"\r\n"
              "\r\nREADY\r\n>");
}

TEST(SimUart, BytesSentWhileTheChipIsInResetAreLost) {
    std::string error;
    auto port = OpenSim({}, error);
    ASSERT_NE(port, nullptr) << error;
    BitBang bang(*port);
    bang.Reset(true);
    EXPECT_EQ(Talk(*port, "10 LOST\r"), "");
    bang.Reset(false);
    EXPECT_EQ(Talk(*port, "LIST\r"), "LIST\r\n\r\nREADY\r\n>");
}

}  // namespace
}  // namespace zelvanor::sim
