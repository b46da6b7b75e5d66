// The main window itself (MainUnit): its caption and menus, the status
// poll's menu rules, the start-up and the command-line run, the show after a
// hide, the tray click, Parameter, the focus hand-back and the close.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "MainFormTest.h"
#include "app/AboutUnit.h"
#include "app/ComParaUnit.h"
#include "app/EditUnit.h"
#include "app/MainUnit.h"
#include "platform/CommDriver.h"
#include "sim/SimTarget.h"
#include "support/RecordingComm.h"
#include "support/TempFiles.h"
#include "terminal/DebugUnit.h"

namespace zelvanor {
namespace {

namespace fs = std::filesystem;
using platform::BoxButtons;
using platform::BoxKind;
using testing::Box;
using testing::kFastIni;
using testing::kNoDataFiles;
using testing::kOneByteHex;
using testing::MainFormTest;
using testing::OnNextModal;
using testing::ReadFile;
using testing::WriteFile;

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

}  // namespace
}  // namespace zelvanor
