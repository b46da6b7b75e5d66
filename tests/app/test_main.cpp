// The main window offscreen, with the seven windows as the program creates
// them: the status poll's menu rules, the device commands and their questions,
// Redo, the command-line start and the result boxes. The port is the
// recording fake (which answers like a port without a chip), so every line
// switch can be checked.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "MainFormJobs.h"
#include "app/AboutUnit.h"
#include "app/ComParaUnit.h"
#include "app/CompDifUnit.h"
#include "app/EditUnit.h"
#include "app/LockBitUnit.h"
#include "app/MainUnit.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/widgets/Console.h"
#include "platform/widgets/QtMessageBox.h"
#include "programming/Precise_Delay.h"
#include "sim/SimTarget.h"
#include "support/RecordingComm.h"
#include "support/TempFiles.h"
#include "terminal/DebugUnit.h"

namespace zelvanor {
namespace {

namespace fs = std::filesystem;
using platform::BoxAnswer;
using platform::BoxButtons;
using platform::BoxKind;
using testing::MakeTempDir;
using testing::ReadFile;
using testing::WriteFile;

// Settings with short protocol delays, so each job takes milliseconds.
constexpr char kFastIni[] =
    "[General]\r\nLastFilename=\r\nLastFiletyp=H\r\nDevice=0\r\n\r\n"
    "[Serialport]\r\nPort=1\r\n\r\n"
    "[Delays]\r\nResetDelay1=1\r\nResetDelay2=1\r\nClockDelay=0\r\nWriteDelay=0\r\n\r\n";

// One Intel-HEX record that stores $55 at address 0. Read as raw binary the
// same file puts ':' ($3A) there instead.
constexpr char kOneByteHex[] = ":0100000055AA\n";

struct Box {
    BoxKind kind;
    std::string text;
    BoxButtons buttons;
    bool operator==(const Box&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Box& box) {
    return out << static_cast<int>(box.kind) << " \"" << box.text << "\"";
}

// Runs `fn` on the dialog or box that the next modal call opens.
void OnNextModal(std::function<void(QWidget*)> fn) {
    QTimer::singleShot(0, [fn = std::move(fn)] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        fn(modal);
    });
}

class MainFormTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { CalibrateDelay(); }

    void SetUp() override {
        dir_ = MakeTempDir("zelvanor-main");
        ASSERT_FALSE(dir_.empty());
        ini_ = dir_ / "zelvanor.ini";
        WriteFile(ini_, kFastIni);
        oldHandler_ = platform::SetMessageBoxHandler(
            [this](BoxKind kind, const std::string& text, BoxButtons buttons) {
                boxes.push_back({kind, text, buttons});
                return answer;
            });
    }

    void TearDown() override {
        DestroyWindows();
        platform::SetMessageBoxHandler(oldHandler_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Creates the seven windows and shows the main window, which starts the
    // idle-lines job (or the command-line run), and waits for that job.
    void Start(std::vector<std::string> arguments = {}) {
        TMainForm::Options options;
        options.Arguments = std::move(arguments);
        options.IniPath = ini_.string();
        options.Driver = otherDriver != nullptr ? otherDriver
                         : onSim                ? static_cast<platform::CommDriver*>(&sim)
                                                : &comm;
        options.TrayIcon = false;
        CreateWindows(std::move(options));
        FillJobHooks();
        MainForm->show();
        WaitForJob();
    }

    void WaitForJob() { testing::WaitForMainFormJob(); }

    size_t EscapeCount() const { return comm.Escapes().size(); }

    void ShowTerminal() {
        DebugForm->show();
        DebugForm->activateWindow();
        QCoreApplication::processEvents();
    }

    static bool ConsoleHasFocus() {
        QCoreApplication::processEvents();
        return QApplication::focusWidget() == DebugForm->Console1;
    }

    testing::RecordingComm comm;
    // The simulated target with a chip on the default wiring, for the tests
    // that set onSim before Start.
    sim::SimCommDriver sim;
    bool onSim = false;
    // Another driver, for the tests that set it before Start.
    platform::CommDriver* otherDriver = nullptr;
    std::vector<Box> boxes;
    BoxAnswer answer = BoxAnswer::Ok;
    fs::path dir_;
    fs::path ini_;

  private:
    platform::MessageBoxHandler oldHandler_;
};

TEST(MainCaption, ShowsTheReleaseDateAsYearMonthDay) {
    EXPECT_EQ(ReleaseDateDigits("21.12.2026"), "20261221");
    EXPECT_EQ(ReleaseDateDigits("20261221"), "20261221");
    const std::string caption = MainCaption();
    ASSERT_EQ(caption.size(), std::string("Zelvanor Vers ").size() + 8);
    EXPECT_EQ(caption.rfind("Zelvanor Vers ", 0), 0u);
}

TEST_F(MainFormTest, StatusPollEnablesTheMenusByBusySecureEditorAndDevice) {
    Start();
    struct Case {
        bool busy, secure, editorOpen;
        DeviceKind device;
        bool parameter, buffer, deviceMenu, redo, dataCommands;
    };
    const std::vector<Case> cases = {
        {false, false, false, kAT89S8252, true, true, true, true, true},
        {true, false, false, kAT89S8252, false, false, false, false, true},
        {false, true, false, kAT89S8252, false, true, true, true, true},
        {false, false, true, kAT89S8252, true, true, false, true, true},
        {false, false, false, kAT89S53, true, true, true, true, false},
        {false, false, false, 7, true, true, true, true, false},
        {true, true, true, kAT89S53, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "busy " << c.busy << " secure " << c.secure
                                          << " editor " << c.editorOpen << " device " << c.device);
        MainForm->Status.Busy.store(c.busy);
        MainForm->Settings.Secure = c.secure;
        MainForm->Settings.Device = c.device;
        EditForm->setVisible(c.editorOpen);
        MainForm->Timer1Timer();
        EXPECT_EQ(MainForm->Parameter1->isEnabled(), c.parameter);
        EXPECT_EQ(MainForm->Buffer1->menuAction()->isEnabled(), c.buffer);
        EXPECT_EQ(MainForm->Device1->menuAction()->isEnabled(), c.deviceMenu);
        EXPECT_EQ(MainForm->RedoButton->isEnabled(), c.redo);
        EXPECT_EQ(MainForm->ReadDataMemorytoBuffer1->isEnabled(), c.dataCommands);
        EXPECT_EQ(MainForm->ProgramDataMemoryfromBuffer1->isEnabled(), c.dataCommands);
        EXPECT_EQ(MainForm->CompareDataMemorytoBuffer1->isEnabled(), c.dataCommands);
        // Never held back, whatever the state.
        EXPECT_TRUE(MainForm->CompareCodeMemorytoBuffer1->isEnabled());
        for (QAction* always :
             {MainForm->Debug1, MainForm->About1, MainForm->Hide1, MainForm->Help1}) {
            EXPECT_TRUE(always->isEnabled()) << always->text().toStdString();
        }
    }
    MainForm->Status.Busy.store(false);
    EditForm->hide();
}

TEST_F(MainFormTest, SecureFromTheIniFileLocksParameterFromTheFirstTick) {
    std::string text = kFastIni;
    text.insert(text.find("Device=0\r\n"), "Secure=True\r\n");
    WriteFile(ini_, text);
    Start();
    MainForm->Timer1Timer();
    EXPECT_FALSE(MainForm->Parameter1->isEnabled());
    // The program never writes Secure, and never drops the user's line.
    EXPECT_NE(ReadFile(ini_).find("Secure=True\r\n"), std::string::npos);
}

TEST_F(MainFormTest, CommandsWhileBusyStartNothingAndTouchNothing) {
    Start();
    MainForm->Buffer.fill(0x11);
    MainForm->Settings.LastFilename = (dir_ / "a.hex").string();
    WriteFile(MainForm->Settings.LastFilename, kOneByteHex);
    const size_t escapes = EscapeCount();
    MainForm->Status.Busy.store(true);  // as if a job had just started
    const std::vector<void (TMainForm::*)()> commands = {
        &TMainForm::ReadCodeMemorytoBuffer1Click,
        &TMainForm::ReadDataMemorytoBuffer1Click,
        &TMainForm::ProgramCodeMemoryfromBuffer1Click,
        &TMainForm::ProgramDataMemoryfromBuffer1Click,
        &TMainForm::CompareCodeMemorytoBuffer1Click,
        &TMainForm::CompareDataMemorytoBuffer1Click,
        &TMainForm::WriteLockBits1Click,
        &TMainForm::ChipErase1Click,
        &TMainForm::Reset1Click,
        &TMainForm::RedoButtonClick,
        &TMainForm::Clearto001Click,
        &TMainForm::ClearwithFF1Click,
        &TMainForm::AsaBinaryFile1Click,
        &TMainForm::AsaIntelHexFile1Click,
        &TMainForm::WritetoDisk1Click,
        &TMainForm::Parameter1Click,
    };
    for (auto command : commands) {
        (MainForm->*command)();
    }
    EXPECT_FALSE(TProgThread::Running());
    EXPECT_EQ(EscapeCount(), escapes);
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(MainForm->Buffer[0], 0x11);
    EXPECT_FALSE(MainForm->StartJob(kJobIdle));
    MainForm->Status.Busy.store(false);
}

TEST_F(MainFormTest, CancelledEraseAndLockBitsStartNoJobAndMoveNoLine) {
    Start();
    ShowTerminal();
    const size_t escapes = EscapeCount();

    answer = BoxAnswer::Cancel;
    MainForm->ChipErase1Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], (Box{BoxKind::Confirmation, "Erase Data and Code memory\rAre you sure ?",
                             BoxButtons::OkCancel}));
    EXPECT_TRUE(ConsoleHasFocus());

    MainForm->Edit1Click();  // takes the focus away
    ASSERT_FALSE(ConsoleHasFocus());
    OnNextModal([](QWidget*) { LockBitForm->Button2->click(); });
    MainForm->WriteLockBits1Click();
    EXPECT_TRUE(ConsoleHasFocus());

    EXPECT_FALSE(MainForm->Status.Busy.load());
    EXPECT_FALSE(TProgThread::Running());
    EXPECT_EQ(EscapeCount(), escapes);
    EXPECT_EQ(boxes.size(), 1u);
    EditForm->hide();
}

TEST_F(MainFormTest, WriteLockBitsSendsTheTickedBitsAfterTheIdleLines) {
    Start();
    const size_t escapes = EscapeCount();
    OnNextModal([](QWidget*) {
        LockBitForm->LB1->setChecked(true);
        LockBitForm->LB3->setChecked(true);
        LockBitForm->Button1->click();
    });
    MainForm->WriteLockBits1Click();
    WaitForJob();
    EXPECT_EQ(MainForm->Engine.LockByte.load(), 0x47);
    EXPECT_GT(EscapeCount(), escapes);
    // The fake port has no chip on it.
    EXPECT_EQ(boxes, (std::vector<Box>{{BoxKind::Error, kNoDeviceText, BoxButtons::Ok}}));
}

TEST_F(MainFormTest, JobResultsGiveTheirBoxes) {
    Start();
    struct Case {
        JobCode job;
        bool found, differences;
        std::vector<Box> expected;
    };
    const Box noDevice{BoxKind::Error, kNoDeviceText, BoxButtons::Ok};
    const Box differences{BoxKind::Information, kDifferencesText, BoxButtons::Ok};
    const std::vector<Case> cases = {
        {kJobWriteCode, true, false, {}},
        {kJobWriteCode, false, false, {noDevice}},
        {kJobCompareCode, true, true, {differences}},
        {kJobCompareData, false, true, {noDevice, differences}},
        {kJobChipErase, false, false, {noDevice}},
        {kJobChipReset, false, true, {}},
        {kJobIdle, false, true, {}},
    };
    for (const Case& c : cases) {
        boxes.clear();
        MainForm->JobTerminated(c.job, c.found, c.differences);
        EXPECT_EQ(boxes, c.expected) << static_cast<int>(c.job);
    }
}

TEST_F(MainFormTest, RedoReloadsTheLastFileByItsTypeAndWritesItFromAddressZero) {
    Start();
    const fs::path file = dir_ / "last.hex";
    WriteFile(file, kOneByteHex);
    const std::vector<std::pair<std::string, uint8_t>> cases = {
        {"B", ':'}, {"H", 0x55}, {"", 0x55}, {"b", 0x55}, {"Binary", 0x55}};
    for (const auto& [type, firstByte] : cases) {
        MainForm->Buffer[0] = 0;
        MainForm->Engine.Extent.WholeBuffer.store(true);
        MainForm->Settings.LastFilename = file.string();
        MainForm->Settings.LastFiletyp = type;
        const size_t escapes = EscapeCount();
        MainForm->RedoButtonClick();
        EXPECT_EQ(MainForm->Buffer[0], firstByte) << type;
        EXPECT_FALSE(MainForm->Engine.Extent.WholeBuffer.load());
        EXPECT_EQ(MainForm->Engine.Job.load(), kJobWriteCode);
        WaitForJob();
        EXPECT_GT(EscapeCount(), escapes) << "the write job ran";
    }
    // Redo names the file on disk, never the settings.
    EXPECT_EQ(ReadFile(ini_).find("last.hex"), std::string::npos);
}

TEST_F(MainFormTest, RedoWithAFileThatCannotBeReadWritesNothing) {
    Start();
    for (const fs::path& path : {dir_ / "gone.hex", fs::path("/proc/self/mem")}) {
        boxes.clear();
        MainForm->Settings.LastFilename = path.string();
        MainForm->Settings.LastFiletyp = "B";
        const size_t escapes = EscapeCount();
        MainForm->RedoButtonClick();
        EXPECT_FALSE(MainForm->Status.Busy.load());
        EXPECT_FALSE(TProgThread::Running());
        EXPECT_EQ(EscapeCount(), escapes);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].kind, BoxKind::Error);
        EXPECT_NE(boxes[0].text.find(path.string()), std::string::npos) << boxes[0].text;
        EXPECT_NE(boxes[0].text.find("Nothing was written to the chip."), std::string::npos);
    }
    // An empty name does nothing at all.
    boxes.clear();
    MainForm->Settings.LastFilename.clear();
    MainForm->RedoButtonClick();
    EXPECT_FALSE(MainForm->Status.Busy.load());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(MainFormTest, CommandLineFileIsReadAsIntelHexOnlyByItsExtension) {
    const std::vector<std::pair<std::string, uint8_t>> cases = {
        {"a.hex", 0x55}, {"a.HEX", 0x55}, {"a.Hex", 0x55},    {"a.bin", ':'},
        {"a.txt", ':'},  {"a", ':'},      {"a.hex.bak", ':'}, {"x.hex/b", ':'}};
    for (const auto& [name, firstByte] : cases) {
        SCOPED_TRACE(name);
        const fs::path file = dir_ / name;
        fs::create_directories(file.parent_path());
        WriteFile(file, kOneByteHex);
        Start({file.string(), "ignored"});
        EXPECT_EQ(MainForm->CommandLineFile(), file.string());
        EXPECT_EQ(MainForm->Buffer[0], firstByte);
        EXPECT_TRUE(MainForm->Status.AutoClose.load());
        EXPECT_TRUE(MainForm->Status.CloseRequested.load());
        EXPECT_FALSE(MainForm->Engine.Extent.WholeBuffer.load());
        // The fake port has no chip: the run reports it and fails.
        EXPECT_EQ(boxes, (std::vector<Box>{{BoxKind::Error, kNoDeviceText, BoxButtons::Ok}}));
        EXPECT_EQ(MainForm->ExitCode(), kExitNoDevice);
        MainForm->Timer1Timer();
        EXPECT_TRUE(MainForm->Closetimer->isActive());
        // A show after the run has started only shows the window: no reopen,
        // no line switched (the Terminal's poll may still ask for the queue).
        const auto portCalls = [this] {
            size_t n = 0;
            for (const auto& name : comm.Names()) {
                n += name != "GetInQueue" ? 1 : 0;
            }
            return n;
        };
        const size_t before = portCalls();
        MainForm->hide();
        MainForm->show();
        QCoreApplication::processEvents();
        EXPECT_FALSE(MainForm->Status.Busy.load());
        EXPECT_EQ(portCalls(), before);
        DestroyWindows();
        boxes.clear();
    }
}

TEST_F(MainFormTest, CommandLineFileThatCannotBeReadEndsTheRunWithoutAWrite) {
    Start({"/proc/self/mem"});
    EXPECT_EQ(MainForm->Engine.Job.load(), kJobIdle) << "no write job";
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, BoxKind::Error);
    EXPECT_NE(boxes[0].text.find("/proc/self/mem"), std::string::npos);
    EXPECT_TRUE(MainForm->Status.CloseRequested.load());
    EXPECT_EQ(MainForm->ExitCode(), kExitFileUnreadable);
}

// An adapter unplugged half way through the command-line write: from then on
// every line switch and status read fails. The job stops at its next byte and
// the run ends as one that found no chip, never as a success.
TEST_F(MainFormTest, PortFailingDuringTheCommandLineWriteEndsTheRunAsNoDevice) {
    testing::RecordingComm failing(&sim);
    constexpr size_t kGoodCalls = 150000;  // about half of the 8 KB write's calls
    failing.line.failAfterCalls = kGoodCalls;
    otherDriver = &failing;
    std::string program(8192, '\0');
    for (size_t i = 0; i < program.size(); ++i) {
        program[i] = static_cast<char>((i * 7 + 1) % 255);  // never $FF
    }
    const fs::path file = dir_ / "program.bin";
    WriteFile(file, program);
    Start({file.string()});

    EXPECT_EQ(MainForm->ExitCode(), kExitNoDevice);
    EXPECT_EQ(boxes, (std::vector<Box>{{BoxKind::Error, kNoDeviceText, BoxButtons::Ok}}));
    // Less than one byte's instruction (72 line switches) and the end steps
    // after the first failed call.
    size_t lineCallsAfter = 0;
    for (size_t i = kGoodCalls; i < failing.calls.size(); ++i) {
        const std::string& name = failing.calls[i].name;
        lineCallsAfter += name == "Escape" || name == "GetModemStatus" ? 1 : 0;
    }
    EXPECT_LT(lineCallsAfter, 100u);
    const auto& code = sim.Chip().Code();
    EXPECT_EQ(code[0], static_cast<uint8_t>(program[0]));
    EXPECT_EQ(code[8191], 0xFF) << "the write went on after the port had failed";
    DestroyWindows();
}

// The tty layer raises DTR and RTS when it opens a port, before the program
// sets them. With RESET on inverted TXD (the open leaves TXD alone) the chip
// sits in programming mode throughout, and SCL on RTS takes one rising edge:
// a stray bit in the chip's shift register, which only a RESET edge clears.
class RaisesDtrAndRtsAtOpen final : public platform::CommDriver {
  public:
    explicit RaisesDtrAndRtsAtOpen(platform::CommDriver& inner) : inner_(inner) {}
    std::unique_ptr<platform::CommPort> Open(int32_t portNumber, std::string& error) override {
        auto port = inner_.Open(portNumber, error);
        if (port != nullptr) {
            port->EscapeFunction(platform::Escape::SetRts);
            port->EscapeFunction(platform::Escape::SetDtr);
        }
        return port;
    }

  private:
    platform::CommDriver& inner_;
};

TEST_F(MainFormTest, CommandLineWriteFindsTheChipWhenThePortsOpenClocksAStrayBit) {
    sim::SimOptions wired;
    wired.adapter.reset = {sim::OutputLine::Txd, true};
    wired.adapter.scl = {sim::OutputLine::Rts, false};
    wired.adapter.mosi = {sim::OutputLine::Dtr, false};
    sim::SimCommDriver chip(wired);
    RaisesDtrAndRtsAtOpen tty(chip);
    otherDriver = &tty;
    // The settings name the same wiring.
    std::string text = kFastIni;
    text.insert(text.find("Port=1\r\n"),
                "Reset_Line=0\r\nRESETInvert=True\r\nScl_Line=1\r\nMosi_Line=2\r\n");
    WriteFile(ini_, text);
    const fs::path file = dir_ / "one.hex";
    WriteFile(file, kOneByteHex);
    Start({file.string()});
    EXPECT_TRUE(boxes.empty()) << boxes[0];
    EXPECT_EQ(MainForm->ExitCode(), kExitWritten);
    EXPECT_EQ(chip.Chip().Code()[0], 0x55);
    DestroyWindows();
}

// The system gives no thread: the job is not reported as started, the user is
// told why, and a command-line run ends by itself with a status of its own.
TEST_F(MainFormTest, JobWhoseThreadCannotStartIsReportedAndEndsTheRun) {
    const auto noThread = [](EngineContext&, const JobHooks&) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    const fs::path file = dir_ / "one.hex";
    WriteFile(file, kOneByteHex);
    TMainForm::Options options;
    options.Arguments = {file.string()};
    options.IniPath = ini_.string();
    options.Driver = &comm;
    options.TrayIcon = false;
    options.StartThread = noThread;
    CreateWindows(std::move(options));
    FillJobHooks();
    MainForm->show();
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].kind, BoxKind::Error);
    EXPECT_EQ(boxes[0].text.find("The job could not be started: "), 0u) << boxes[0];
    EXPECT_NE(boxes[0].text.find("Nothing was written to the chip."), std::string::npos);
    EXPECT_FALSE(MainForm->Status.Busy.load());
    EXPECT_TRUE(MainForm->Status.CloseRequested.load());
    EXPECT_EQ(MainForm->ExitCode(), kExitJobNotStarted);
    MainForm->Timer1Timer();
    EXPECT_TRUE(MainForm->Closetimer->isActive());

    // A device command: the same box, and nothing is left busy.
    boxes.clear();
    EXPECT_FALSE(MainForm->StartJob(kJobReadCode, true));
    EXPECT_FALSE(MainForm->Status.Busy.load());
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(MainForm->ExitCode(), kExitJobNotStarted);
}

// A close while the parameter dialog is open (a signal closes the window the
// same way) ends the dialog; the port, which the close is about to close, is
// not opened again and no idle job starts.
TEST_F(MainFormTest, CloseWhileParameterIsOpenDoesNotReopenThePort) {
    Start();
    auto opens = [this] {
        const auto names = comm.Names();
        return std::count(names.begin(), names.end(), "Open");
    };
    const auto before = opens();
    const size_t escapes = EscapeCount();
    OnNextModal([](QWidget*) { MainForm->close(); });
    MainForm->Parameter1Click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(ComParaForm->isVisible());
    EXPECT_EQ(opens(), before);
    EXPECT_EQ(EscapeCount(), escapes) << "no line moved after the close";
    EXPECT_FALSE(TProgThread::Running());
    EXPECT_TRUE(boxes.empty());
}

// A port that did not open says why under the first line; a chip that does
// not answer on an open port keeps the single line.
TEST_F(MainFormTest, NoDeviceBoxGivesTheReasonWhenThePortDidNotOpen) {
    comm.line.openSucceeds = false;  // the fake's reason: "no such device"
    Start();
    boxes.clear();
    MainForm->ReadCodeMemorytoBuffer1Click();
    WaitForJob();
    EXPECT_EQ(boxes,
              (std::vector<Box>{{BoxKind::Error, std::string(kNoDeviceText) + "\rno such device",
                                 BoxButtons::Ok}}));
}

// Files that read well yet store nothing for this chip: a text file named
// .hex, an S-record file, records that all lie above the working size.
const std::pair<const char*, const char*> kNoDataFiles[] = {
    {"notes.hex", "just some text\n"},
    {"srec.hex", "S00600004844521B\nS1130000285F245F2212226A000424290008237C2A\n"},
    {"high.hex", ":0130000055AA\n"},
};

TEST_F(MainFormTest, CommandLineFileThatStoresNothingWritesNothing) {
    onSim = true;
    for (const auto& [name, text] : kNoDataFiles) {
        SCOPED_TRACE(name);
        // A programmed chip: its reset jump must survive.
        sim.Chip().Code()[0] = 0x02;
        const fs::path file = dir_ / name;
        WriteFile(file, text);
        Start({file.string()});
        EXPECT_EQ(MainForm->Engine.Job.load(), kJobIdle) << "no write job";
        EXPECT_EQ(MainForm->Engine.Extent.LastLoadedIndex.load(), -1);
        EXPECT_EQ(boxes, (std::vector<Box>{{BoxKind::Error,
                                            "The file \"" + file.string() +
                                                "\" holds no data for this chip.\r"
                                                "Nothing was written to the chip.",
                                            BoxButtons::Ok}}));
        EXPECT_TRUE(MainForm->Status.CloseRequested.load());
        EXPECT_EQ(MainForm->ExitCode(), kExitFileUnreadable);
        DestroyWindows();
        EXPECT_EQ(sim.Chip().Code()[0], 0x02);
        boxes.clear();
    }
}

TEST_F(MainFormTest, RedoOfAFileThatStoresNothingWritesNothing) {
    Start();
    for (const auto& [name, text] : kNoDataFiles) {
        SCOPED_TRACE(name);
        const fs::path file = dir_ / name;
        WriteFile(file, text);
        boxes.clear();
        MainForm->Settings.LastFilename = file.string();
        MainForm->Settings.LastFiletyp = "H";
        const size_t escapes = EscapeCount();
        MainForm->RedoButtonClick();
        EXPECT_FALSE(MainForm->Status.Busy.load());
        EXPECT_EQ(EscapeCount(), escapes);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find("holds no data for this chip.\rNothing was written"),
                  std::string::npos)
            << boxes[0].text;
    }
    // An empty binary file is the same: nothing to write.
    const fs::path empty = dir_ / "empty.bin";
    WriteFile(empty, "");
    boxes.clear();
    MainForm->Settings.LastFilename = empty.string();
    MainForm->Settings.LastFiletyp = "B";
    MainForm->RedoButtonClick();
    EXPECT_FALSE(MainForm->Status.Busy.load());
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(MainFormTest, ArgumentThatNamesNoFileStartsNormally) {
    for (const fs::path& argument : {dir_, dir_ / "missing.hex"}) {
        Start({argument.string()});
        EXPECT_FALSE(MainForm->Status.AutoClose.load());
        EXPECT_TRUE(MainForm->Engine.Extent.WholeBuffer.load());
        EXPECT_EQ(MainForm->Engine.Job.load(), kJobIdle);
        EXPECT_EQ(MainForm->ExitCode(), 0);
        DestroyWindows();
    }
}

TEST_F(MainFormTest, ShowAfterHideReappliesTheSettingsUnlessAJobRuns) {
    Start();
    auto opens = [this] {
        const auto names = comm.Names();
        return std::count(names.begin(), names.end(), "Open");
    };
    const auto firstOpens = opens();
    MainForm->Engine.Extent.WholeBuffer.store(false);
    MainForm->hide();
    MainForm->RxTrayIconClick();
    WaitForJob();
    EXPECT_EQ(opens(), firstOpens + 1);
    EXPECT_TRUE(MainForm->Engine.Extent.WholeBuffer.load());

    MainForm->Engine.Extent.WholeBuffer.store(false);
    MainForm->Status.Busy.store(true);
    MainForm->hide();
    MainForm->RxTrayIconClick();
    QCoreApplication::processEvents();
    EXPECT_TRUE(MainForm->isVisible());
    EXPECT_EQ(opens(), firstOpens + 1);
    EXPECT_FALSE(MainForm->Engine.Extent.WholeBuffer.load());
    MainForm->Status.Busy.store(false);
}

TEST_F(MainFormTest, TrayClickBringsTheWindowBackFromEveryStateAWindowManagerLeavesIt) {
    Start();
    // Each time another window has the focus, as the desktop gives it on.
    const std::pair<const char*, std::function<void()>> states[] = {
        {"minimised", [] { MainForm->showMinimized(); }},
        {"hidden", [] { MainForm->hide(); }},
        {"minimised, then hidden",
         [] {
             MainForm->showMinimized();
             MainForm->hide();
         }},
        {"behind another window", [] {}},
    };
    for (const auto& [name, putAway] : states) {
        putAway();
        AboutForm->show();
        AboutForm->activateWindow();
        QCoreApplication::processEvents();
        ASSERT_FALSE(MainForm->isActiveWindow()) << name;
        MainForm->RxTrayIconClick();
        WaitForJob();
        EXPECT_TRUE(MainForm->isVisible()) << name;
        EXPECT_FALSE(MainForm->windowState() & Qt::WindowMinimized) << name;
        EXPECT_TRUE(MainForm->isActiveWindow()) << name;
        AboutForm->hide();
    }
}

TEST_F(MainFormTest, HideWithoutATrayMinimisesAndTheRestoreCountsAsAShow) {
    Start();
    ASSERT_FALSE(MainForm->HidesToTray());
    MainForm->Hide1Click();
    EXPECT_TRUE(MainForm->isMinimized());
    MainForm->Engine.Extent.WholeBuffer.store(false);
    MainForm->showNormal();
    WaitForJob();
    EXPECT_TRUE(MainForm->Engine.Extent.WholeBuffer.load());
}

TEST_F(MainFormTest, ParameterReopensThePortAndIdlesTheLinesWithEitherButton) {
    Start();
    ShowTerminal();
    for (QPushButton* button : {ComParaForm->Button2, ComParaForm->Button1}) {
        const size_t calls = comm.calls.size();
        OnNextModal([button](QWidget*) { button->click(); });
        MainForm->Parameter1Click();
        WaitForJob();
        std::vector<std::string> names;
        for (size_t i = calls; i < comm.calls.size(); ++i) {
            names.push_back(comm.calls[i].name);
        }
        EXPECT_NE(std::find(names.begin(), names.end(), "Open"), names.end());
        EXPECT_NE(std::find(names.begin(), names.end(), "Escape"), names.end());
        EXPECT_TRUE(ConsoleHasFocus());
    }
}

TEST_F(MainFormTest, FillsMarkTheWholeBufferAndReloadAnOpenEditor) {
    Start();
    MainForm->Edit1Click();
    MainForm->Engine.Extent.WholeBuffer.store(false);
    MainForm->ClearwithFF1Click();
    EXPECT_TRUE(MainForm->Engine.Extent.WholeBuffer.load());
    EXPECT_EQ(MainForm->Buffer[8191], 0xFF);
    EXPECT_EQ(MainForm->Buffer[8192], 0x00) << "only the working size";
    EXPECT_TRUE(EditForm->isVisible());
    MainForm->Clearto001Click();
    EXPECT_EQ(MainForm->Buffer[0], 0x00);
    EditForm->hide();
}

TEST_F(MainFormTest, LoadFromTheDialogRecordsTheFileAndCancelRecordsNothing) {
    Start();
    const fs::path file = dir_ / "prog.hex";
    WriteFile(file, kOneByteHex);
    const std::string iniBefore = ReadFile(ini_);

    OnNextModal([](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->reject(); });
    MainForm->AsaIntelHexFile1Click();
    EXPECT_EQ(ReadFile(ini_), iniBefore);
    EXPECT_TRUE(MainForm->Settings.LastFilename.empty());

    OnNextModal([&file](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(files, nullptr);
        EXPECT_EQ(files->directory().absolutePath().toStdString(),
                  QCoreApplication::applicationDirPath().toStdString());
        // Typed into the name field, as a user does.
        auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(name->text(), QStringLiteral("Default.Hex"));
        name->setText(QString::fromStdString(file.string()));
        static_cast<QDialog*>(files)->accept();
    });
    MainForm->Engine.Extent.WholeBuffer.store(true);
    MainForm->AsaIntelHexFile1Click();
    EXPECT_EQ(MainForm->Buffer[0], 0x55);
    EXPECT_EQ(MainForm->Settings.LastFilename, file.string());
    EXPECT_EQ(MainForm->Settings.LastFiletyp, "H");
    EXPECT_FALSE(MainForm->Engine.Extent.WholeBuffer.load());
    EXPECT_NE(ReadFile(ini_).find("LastFilename=" + file.string() + "\r\n"), std::string::npos);
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text);
}

// Names are the system's bytes: a folder whose name is not UTF-8 has no text
// that Qt could show and take back, yet the dialogs start in it, load and save
// there, and the recorded name comes back from the settings file as it was.
// A name that Qt itself could not carry is refused as such, not as missing.
TEST_F(MainFormTest, DialogsOpenAndSaveInAFolderWhoseNameIsNotUtf8) {
    const fs::path folder = dir_ / "lat\xe9";
    fs::create_directory(folder);
    const std::string first = (folder / "a.hex").string();
    WriteFile(first, kOneByteHex);
    WriteFile(folder / "b.hex", ":0100010066AA\n");
    std::string ini = kFastIni;
    ini.replace(ini.find("LastFilename=") + 13, 0, first);
    WriteFile(ini_, ini);
    Start();
    ASSERT_EQ(MainForm->Settings.LastFilename, first);

    auto typeName = [](const QString& name) {
        OnNextModal([name](QWidget* dialog) {
            auto* files = qobject_cast<QFileDialog*>(dialog);
            ASSERT_NE(files, nullptr);
            // The dialog shows the folder itself: its files are listed.
            EXPECT_TRUE(files->directory().exists(QStringLiteral("b.hex")))
                << files->directory().absolutePath().toStdString();
            files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(name);
            static_cast<QDialog*>(files)->accept();
        });
    };
    typeName(QStringLiteral("b.hex"));
    MainForm->AsaIntelHexFile1Click();
    EXPECT_EQ(MainForm->Buffer[1], 0x66);
    const std::string second = (folder / "b.hex").string();
    EXPECT_EQ(MainForm->Settings.LastFilename, second);
    EXPECT_NE(ReadFile(ini_).find("LastFilename=" + second + "\r\n"), std::string::npos);
    EXPECT_EQ(platform::IniFile(ini_.string()).ReadString("General", "LastFilename", ""), second);

    typeName(QStringLiteral("out.bin"));
    MainForm->WritetoDisk1Click();
    EXPECT_EQ(fs::file_size(folder / "out.bin"), 8192u);
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text);

    // The text Qt makes of the folder's name leads nowhere.
    const QString lossy = QFile::decodeName(QByteArray::fromStdString((folder / "a.hex").string()));
    typeName(lossy);
    MainForm->AsaIntelHexFile1Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("The name cannot be used"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(boxes[0].text.find("No such file"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(MainForm->Settings.LastFilename, second) << "nothing recorded";

    // Nor can the settings keep a name with a line break on its one line.
    boxes.clear();
    WriteFile(folder / "two\nlines.hex", kOneByteHex);
    typeName(QStringLiteral("two\nlines.hex"));
    MainForm->AsaIntelHexFile1Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("The name cannot be used"), std::string::npos) << boxes[0].text;
    EXPECT_EQ(MainForm->Settings.LastFilename, second) << "nothing recorded";
}

// A binary image named .hex, a gigabyte on one line (sparse: a record, zeros,
// a line end and a record), loaded from the Buffer menu: both records land
// and the window's process grows by no more than a few megabytes. (Each
// test runs in a process of its own under ctest, so the peak is this load's.)
TEST_F(MainFormTest, GigabyteHexFileFromTheBufferMenuLoadsInBoundedMemory) {
    Start();
    const fs::path image = dir_ / "image.hex";
    const std::string last = "\n:021F00005AA5E0\n";
    WriteFile(image, ":020020001122AB");
    ASSERT_EQ(::truncate(image.c_str(), (off_t{1} << 30) - static_cast<off_t>(last.size())), 0);
    std::ofstream(image, std::ios::binary | std::ios::app) << last;
    rusage before{};
    ASSERT_EQ(::getrusage(RUSAGE_SELF, &before), 0);
    OnNextModal([&image](QWidget* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
            ->setText(QString::fromStdString(image.string()));
        qobject_cast<QDialog*>(dialog)->accept();
    });
    MainForm->AsaIntelHexFile1Click();
    rusage after{};
    ASSERT_EQ(::getrusage(RUSAGE_SELF, &after), 0);
    EXPECT_EQ(MainForm->Buffer[0x21], 0x22);
    EXPECT_EQ(MainForm->Buffer[0x1F01], 0xA5);
    EXPECT_EQ(MainForm->Engine.Extent.LastLoadedIndex.load(), 0x1F01);
    EXPECT_EQ(MainForm->Settings.LastFilename, image.string());
    EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? "" : boxes[0].text);
    EXPECT_LT(after.ru_maxrss, before.ru_maxrss + 24 * 1024)
        << "peak " << after.ru_maxrss << " KiB, before the load " << before.ru_maxrss << " KiB";
}

TEST_F(MainFormTest, LongElapsedTimesAreNotCut) {
    Start();
    MainForm->ShowElapsed("12275.6 s");
    QLabel* label = MainForm->Label1;
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
    EXPECT_GE(MainForm->RedoButton->x(), label->x() + label->width());
    EXPECT_LE(MainForm->RedoButton->geometry().right(), MainForm->centralWidget()->width());
    EXPECT_LE(MainForm->centralWidget()->width(), MainForm->width());
}

TEST_F(MainFormTest, FailedLoadFromTheDialogIsRecordedAndReported) {
    Start();
    const fs::path missing = dir_ / "gone.hex";
    OnNextModal([&missing](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        ASSERT_NE(files, nullptr);
        auto* name = files->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(missing.string()));
        static_cast<QDialog*>(files)->accept();
    });
    MainForm->Engine.Extent.WholeBuffer.store(true);
    MainForm->AsaIntelHexFile1Click();
    // As after any load: recorded for Redo, the extent is the file's ...
    EXPECT_EQ(MainForm->Settings.LastFilename, missing.string());
    EXPECT_FALSE(MainForm->Engine.Extent.WholeBuffer.load());
    EXPECT_NE(ReadFile(ini_).find("LastFilename=" + missing.string() + "\r\n"), std::string::npos);
    // ... and the user is told that the file was not read.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find(missing.string()), std::string::npos) << boxes[0].text;
}

TEST_F(MainFormTest, LoadWhoseRecordingFailsReportsBothErrorsTheLoadsFirst) {
    Start();
    // The settings file has become something that cannot be replaced.
    fs::remove(ini_);
    fs::create_directory(ini_);
    const fs::path missing = dir_ / "gone.hex";
    OnNextModal([&missing](QWidget* dialog) {
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(missing.string()));
        qobject_cast<QDialog*>(dialog)->accept();
    });
    MainForm->AsaIntelHexFile1Click();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text.find("Cannot open file \"" + missing.string() + "\""), 0u)
        << boxes[0].text;
    EXPECT_EQ(boxes[1].text.find("Cannot create file \"" + ini_.string() + "\""), 0u)
        << boxes[1].text;
}

TEST_F(MainFormTest, ClosingDuringAJobWaitsForItWithoutItsBoxes) {
    Start();
    bool closed = false;
    QObject::connect(MainForm, &TMainForm::Closed, [&closed] { closed = true; });
    MainForm->ProgramCodeMemoryfromBuffer1Click();
    ASSERT_TRUE(MainForm->Status.Busy.load());
    MainForm->close();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(MainForm->isVisible());
    TProgThread::WaitForRunningJob();
    EXPECT_TRUE(boxes.empty()) << "no box after the window has gone";
    EXPECT_FALSE(MainForm->StartJob(kJobIdle)) << "nothing starts after the close";
}

// A hand-edited settings file may hold any delay. The Device-menu commands
// idle the lines on the job thread, so even endless reset delays leave the
// window answering, and its close ends the job at once, chip running.
TEST_F(MainFormTest, DeviceCommandsWithEndlessResetDelaysLeaveTheWindowLiveAndEndAtTheClose) {
    const std::vector<std::pair<const char*, std::function<void()>>> commands = {
        {"read", [] { MainForm->ReadCodeMemorytoBuffer1Click(); }},
        {"erase", [] { MainForm->ChipErase1Click(); }},
        {"lock bits",
         [] {
             OnNextModal([](QWidget*) { LockBitForm->Button1->click(); });
             MainForm->WriteLockBits1Click();
         }},
    };
    for (const auto& [name, command] : commands) {
        SCOPED_TRACE(name);
        onSim = true;
        Start();
        MainForm->Engine.Settings.ResetDelay1 = 1e300;
        MainForm->Engine.Settings.ResetDelay2 = 1e300;
        command();
        ASSERT_TRUE(MainForm->Status.Busy.load()) << "the job runs while the window answers";
        QElapsedTimer clock;
        clock.start();
        MainForm->close();
        TProgThread::WaitForRunningJob();
        EXPECT_LT(clock.elapsed(), 2000);
        EXPECT_TRUE(MainForm->Status.Stopped.load());
        EXPECT_FALSE(sim.Chip().Reset());
        EXPECT_EQ(boxes.size(), std::string(name) == "erase" ? 1u : 0u) << "only the question";
        boxes.clear();
        DestroyWindows();
    }
}

TEST_F(MainFormTest, CompareOnTheSimulatedChipListsEachDifferingByte) {
    onSim = true;
    Start();
    auto& code = sim.Chip().Code();
    for (int i = 0; i < 8192; ++i) {
        code[i] = static_cast<uint8_t>(i * 7);
        MainForm->Buffer[i] = code[i];
    }
    MainForm->Buffer[0x0010] ^= 0xFF;
    MainForm->Buffer[0x1FFF] = 0x00;
    CompDifForm->Memo->setPlainText(QStringLiteral("left over from before"));

    MainForm->CompareCodeMemorytoBuffer1Click();
    WaitForJob();
    EXPECT_EQ(boxes, (std::vector<Box>{{BoxKind::Information, kDifferencesText, BoxButtons::Ok}}));
    const QStringList lines = CompDifForm->Memo->toPlainText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << CompDifForm->Memo->toPlainText().toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Byte $0010"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("Byte $1FFF"))) << lines[1].toStdString();
    EXPECT_TRUE(MainForm->Label1->text().endsWith(QStringLiteral(" s")));
    EXPECT_FALSE(CompDifForm->isVisible()) << "a compare never shows the list itself";

    boxes.clear();
    MainForm->Buffer[0x0010] = code[0x0010];
    MainForm->Buffer[0x1FFF] = code[0x1FFF];
    MainForm->CompareCodeMemorytoBuffer1Click();
    WaitForJob();
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(CompDifForm->Memo->toPlainText().isEmpty());
}

TEST_F(MainFormTest, WriteCoversTheLoadedExtentUntilACompareMarksTheWholeBuffer) {
    onSim = true;
    Start();
    auto& code = sim.Chip().Code();
    for (int i = 0; i < 8192; ++i) {
        MainForm->Buffer[i] = static_cast<uint8_t>(i ^ 0x5A);
    }
    // As after loading a 16-byte file.
    MainForm->Engine.Extent.WholeBuffer.store(false);
    MainForm->Engine.Extent.LastLoadedIndex.store(15);
    MainForm->ProgramCodeMemoryfromBuffer1Click();
    WaitForJob();
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(std::equal(code.begin(), code.begin() + 16, MainForm->Buffer.begin()));
    EXPECT_EQ(code[16], 0xFF) << "the erased chip beyond the loaded extent";

    MainForm->CompareCodeMemorytoBuffer1Click();
    WaitForJob();
    boxes.clear();
    EXPECT_TRUE(MainForm->Engine.Extent.WholeBuffer.load());
    MainForm->ProgramCodeMemoryfromBuffer1Click();
    WaitForJob();
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(std::equal(code.begin(), code.begin() + 8192, MainForm->Buffer.begin()));

    // And back: a read fills the buffer with the chip's code memory.
    MainForm->Buffer.fill(0);
    MainForm->ReadCodeMemorytoBuffer1Click();
    WaitForJob();
    EXPECT_TRUE(std::equal(code.begin(), code.begin() + 8192, MainForm->Buffer.begin()));
}

TEST_F(MainFormTest, AltDOpensTheDeviceMenuEveryTimeAndNeverHides) {
    Start();
    // A poll that fell into the start's idle job held the Device menu back;
    // the next one, due within 100 ms, lets it out again.
    MainForm->Timer1Timer();
    MainForm->activateWindow();
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::activeWindow(), MainForm);
    for (int press = 0; press < 3; ++press) {
        QTest::keyClick(MainForm, Qt::Key_D, Qt::AltModifier);
        QCoreApplication::processEvents();
        EXPECT_TRUE(MainForm->isVisible()) << press;
        EXPECT_TRUE(MainForm->Device1->isVisible()) << press;
        MainForm->Device1->hide();
        QCoreApplication::processEvents();
    }
    // The Device menu held back (the editor open): the key does nothing.
    MainForm->Edit1Click();
    MainForm->Timer1Timer();
    MainForm->activateWindow();
    QCoreApplication::processEvents();
    for (int press = 0; press < 2; ++press) {
        QTest::keyClick(MainForm, Qt::Key_D, Qt::AltModifier);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(MainForm->isVisible());
    EXPECT_FALSE(MainForm->Device1->isVisible());
    EditForm->hide();
    EXPECT_EQ(MainForm->Device1->title(), QStringLiteral("&Device"));
    EXPECT_EQ(MainForm->Hide1->text(), QStringLiteral("Hi&de"));
}

TEST_F(MainFormTest, AboutHandsTheFocusBackOnceTheAboutWindowIsActive) {
    Start();
    ShowTerminal();
    ASSERT_TRUE(ConsoleHasFocus());
    MainForm->About1Click();
    // The window manager activates the newly shown window after the command.
    AboutForm->activateWindow();
    QElapsedTimer clock;
    clock.start();
    while (!ConsoleHasFocus() && clock.elapsed() < 3000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    EXPECT_TRUE(AboutForm->isVisible());
    EXPECT_TRUE(ConsoleHasFocus());
    AboutForm->hide();
}

TEST_F(MainFormTest, ParameterHandsTheFocusBackAlsoWhenTheSettingsCannotBeWritten) {
    // The settings file lies under a plain file: no write can succeed.
    WriteFile(dir_ / "plain", "x");
    ini_ = dir_ / "plain" / "zelvanor.ini";
    Start();
    ShowTerminal();
    boxes.clear();
    OnNextModal([](QWidget*) { ComParaForm->Button1->click(); });
    MainForm->Parameter1Click();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].text.find("zelvanor.ini"), std::string::npos) << boxes[0];
    EXPECT_TRUE(ConsoleHasFocus());
}

// The visible popups among the top-level windows.
std::vector<std::string> VisiblePopups() {
    std::vector<std::string> popups;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowType() == Qt::Popup) {
            popups.emplace_back(window->metaObject()->className());
        }
    }
    return popups;
}

TEST_F(MainFormTest, NoCompletionListOutlivesItsFileDialog) {
    Start();
    // Each dialog lists only the files its filter lets through.
    WriteFile(dir_ / "prog1.hex", kOneByteHex);
    WriteFile(dir_ / "prog2.Bin", "\x55");
    WriteFile(dir_ / "empty.bas", "");
    struct Case {
        const char* command;
        QFileDialog* dialog;
        std::function<void()> run;
        fs::path typed;
    };
    const Case cases[] = {
        {"Load as Intel-Hex", MainForm->OpenDialog1, [] { MainForm->AsaIntelHexFile1Click(); },
         dir_ / "prog1.hex"},
        {"Load as Binary", MainForm->OpenDialog1, [] { MainForm->AsaBinaryFile1Click(); },
         dir_ / "prog2.Bin"},
        {"Write to Disk", MainForm->SaveDialog1, [] { MainForm->WritetoDisk1Click(); },
         dir_ / "prog2.Bin"},
        {"Open BASIC file", DebugForm->OpenDialog1, [] { DebugForm->OpenBASICfile1Click(); },
         dir_ / "empty.bas"},
    };
    // Each dialog twice: the second time it is the same dialog again.
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.command);
            bool listShown = false;
            OnNextModal([&](QWidget* modal) {
                ASSERT_EQ(modal, c.dialog);
                auto* name = c.dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                ASSERT_NE(name, nullptr);
                c.dialog->activateWindow();
                name->setFocus(Qt::OtherFocusReason);
                QCoreApplication::processEvents();
                ASSERT_EQ(QApplication::focusWidget(), name);
                // Typed as a user types: each key to the open completion list,
                // else to the focused field.
                QWidget* const wherever = nullptr;
                QTest::keyClick(wherever, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(wherever, QString::fromStdString(c.typed.string()));
                // The list shows once the folder has been read.
                QElapsedTimer clock;
                clock.start();
                while (!name->completer()->popup()->isVisible() && clock.elapsed() < 3000) {
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                }
                listShown = name->completer()->popup()->isVisible();
                QTest::keyClick(wherever, Qt::Key_Return);
            });
            c.run();
            EXPECT_TRUE(listShown) << "the typed path is in the list";
            EXPECT_FALSE(c.dialog->isVisible());
            EXPECT_EQ(VisiblePopups(), std::vector<std::string>{});
            // Nor does the list come back when the folder's reading ends late.
            QElapsedTimer clock;
            clock.start();
            while (clock.elapsed() < 50) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            EXPECT_EQ(VisiblePopups(), std::vector<std::string>{});
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr) << "the next click is not lost";
        }
    }
    EXPECT_EQ(MainForm->Settings.LastFilename, (dir_ / "prog2.Bin").string());
}

TEST_F(MainFormTest, ResultBoxesAndFileDialogsBelongToTheirWindowAndStandAboveTheMainWindow) {
    Start();
    platform::InstallQtMessageBoxHandler();
    ShowTerminal();  // active while the job ends
    QWidget* owner = nullptr;
    bool onTop = false;
    QTimer::singleShot(0, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            owner = box->parentWidget();
            onTop = (box->windowFlags() & Qt::WindowStaysOnTopHint) != 0;
            box->close();
        }
    });
    MainForm->JobTerminated(kJobReadCode, false, false);
    EXPECT_EQ(owner, MainForm);
    EXPECT_TRUE(onTop);
    for (const auto& [dialog, window] :
         std::vector<std::pair<QWidget*, QWidget*>>{{MainForm->OpenDialog1, MainForm},
                                                    {MainForm->SaveDialog1, MainForm},
                                                    {DebugForm->OpenDialog1, DebugForm},
                                                    {DebugForm->SaveDialog1, DebugForm}}) {
        EXPECT_EQ(dialog->parentWidget(), window);
        EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    }
}

}  // namespace
}  // namespace zelvanor
