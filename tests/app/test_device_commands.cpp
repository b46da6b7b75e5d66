// The main window's device commands (DeviceCommands): the Device menu and
// Redo while busy or refused, their questions, the jobs they start and the
// result boxes those jobs end with, on the recording fake and on the
// simulated chip.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "MainFormTest.h"
#include "app/CompDifUnit.h"
#include "app/EditUnit.h"
#include "app/LockBitUnit.h"
#include "app/MainUnit.h"
#include "platform/widgets/QtMessageBox.h"
#include "support/TempFiles.h"
#include "terminal/DebugUnit.h"

namespace zelvanor {
namespace {

namespace fs = std::filesystem;
using platform::BoxAnswer;
using platform::BoxButtons;
using platform::BoxKind;
using testing::Box;
using testing::kNoDataFiles;
using testing::kOneByteHex;
using testing::MainFormTest;
using testing::OnNextModal;
using testing::ReadFile;
using testing::WriteFile;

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

TEST_F(MainFormTest, LongElapsedTimesAreNotCut) {
    Start();
    MainForm->ShowElapsed("12275.6 s");
    QLabel* label = MainForm->Label1;
    EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(label->text()));
    EXPECT_GE(MainForm->RedoButton->x(), label->x() + label->width());
    EXPECT_LE(MainForm->RedoButton->geometry().right(), MainForm->centralWidget()->width());
    EXPECT_LE(MainForm->centralWidget()->width(), MainForm->width());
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
