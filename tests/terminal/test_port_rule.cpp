// The one rule for who holds the port, asked by every path that reopens it or
// starts a job. A Terminal file command waits for the chip between its lines
// with the window's messages running, so each such path can be taken in the
// middle of a transfer or a capture: the command's bytes must arrive whole and
// the port must not be opened again under it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SimPeer.h"
#include "app/ComParaUnit.h"
#include "app/MainUnit.h"
#include "platform/MessageBox.h"
#include "programming/Precise_Delay.h"
#include "programming/ProgUnit.h"
#include "serial/QCCom32.h"
#include "sim/SimTarget.h"
#include "support/TempFiles.h"
#include "terminal/DebugUnit.h"
#include "terminal/PortRule.h"

namespace zelvanor {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::MakeTempDir;
using testing::ReadFile;
using testing::WriteFile;

// The simulated target's interpreter behind a line that delivers each byte of
// its answers `delayMs` after the chip sent it, as a slow interpreter on a
// real line does. Counts the opens.
class SlowPeer final : public testing::SimPeerDriver<SlowPeer> {
  public:
    int delayMs = 40;

  private:
    friend SimPeerDriver<SlowPeer>;
    class Port final : public testing::ForwardingPort {
      public:
        Port(SlowPeer& owner, std::unique_ptr<platform::CommPort> inner)
            : ForwardingPort(std::move(inner)), owner_(owner) {}
        bool GetQueueCounts(uint32_t& in, uint32_t& out) override {
            in = Due();
            return inner_->GetOutQueue(out);
        }
        bool GetInQueue(uint32_t& in) override {
            in = Due();
            return true;
        }
        bool Read(void* buffer, size_t count, size_t& read) override {
            const size_t due = Due();
            auto* out = static_cast<char*>(buffer);
            for (read = 0; read < count && read < due; ++read) {
                out[read] = pending_.front().second;
                pending_.pop_front();
            }
            return true;
        }
        bool Write(const void* data, size_t count, size_t& written) override {
            const bool ok = inner_->Write(data, count, written);
            Pull();  // the interpreter has answered at once: stamp it now
            return ok;
        }

      private:
        void Pull() {
            uint32_t in = 0;
            if (!inner_->GetInQueue(in) || in == 0) {
                return;
            }
            std::string bytes(in, '\0');
            size_t read = 0;
            inner_->Read(bytes.data(), bytes.size(), read);
            const Clock::time_point due = Clock::now() + std::chrono::milliseconds(owner_.delayMs);
            for (size_t i = 0; i < read; ++i) {
                pending_.emplace_back(due, bytes[i]);
            }
        }
        size_t Due() {
            Pull();
            const Clock::time_point now = Clock::now();
            size_t n = 0;
            while (n < pending_.size() && pending_[n].first <= now) {
                ++n;
            }
            return n;
        }

        SlowPeer& owner_;
        std::deque<std::pair<Clock::time_point, char>> pending_;
    };
};

// Answers the next file dialog with `path`; `during` runs first.
void AnswerNextDialog(const fs::path& path, std::function<void()> during) {
    QTimer::singleShot(0, [path, during = std::move(during)] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        during();
        dialog->selectFile(QString::fromStdString(path.string()));
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            name->setText(QString::fromStdString(path.string()));
        }
        static_cast<QDialog*>(dialog)->done(QDialog::Accepted);  // no overwrite question
    });
}

// The main window, the Terminal and the parameter dialog as the program makes
// them, on the slow peer, with the port open and the start's idle job done.
class PortRuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        CalibrateDelay();
        setenv("ZELVANOR_COM1", "sim", 1);
        dir_ = MakeTempDir("zelvanor-portrule");
        ASSERT_FALSE(dir_.empty());
        WriteFile(dir_ / "zelvanor.ini",
                  "[Delays]\r\nResetDelay1=1\r\nResetDelay2=1\r\nClockDelay=0\r\n"
                  "WriteDelay=0\r\n\r\n");
        oldHandler_ = platform::SetMessageBoxHandler(
            [this](platform::BoxKind, const std::string& text, platform::BoxButtons) {
                boxes.push_back(text);
                return platform::BoxAnswer::Ok;
            });
        TMainForm::Options options;
        options.IniPath = (dir_ / "zelvanor.ini").string();
        options.Driver = &peer;
        options.TrayIcon = false;
        MainForm = new TMainForm(options);
        ComParaForm = new TComParaForm();
        DebugForm = new TDebugForm(MainForm->Engine);
        DebugForm->TransferResponseTimeMs = 2000;
        DebugForm->CaptureResponseTimeMs = 300;
        DebugForm->CapturePauseMs = 5;
        MainForm->show();
        WaitForJobs();
        ASSERT_TRUE(MainForm->QCom->GetOpened());
        image_ = dir_ / "image.bin";
        WriteFile(image_, std::string(16, '\x55'));
        MainForm->Settings.LastFilename = image_.string();
        MainForm->Settings.LastFiletyp = "B";
    }

    void TearDown() override {
        DestroyWindows();  // waits for the job first
        platform::SetMessageBoxHandler(oldHandler_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    static void WaitForJobs() {
        const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        } while ((MainForm->Status.Busy.load() || TProgThread::Running()) && Clock::now() < end);
    }

    SlowPeer peer;
    std::vector<std::string> boxes;
    fs::path dir_;
    fs::path image_;

  private:
    platform::MessageBoxHandler oldHandler_;
};

// Runs the main window's `command`, whose file dialog stays up 500 ms and is
// then cancelled.
void HoldTheNextDialog(void (TMainForm::*command)()) {
    QTimer::singleShot(500, [] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            dialog->reject();
        }
    });
    (MainForm->*command)();
}

// The paths that a click can take while a file command waits.
struct PathCase {
    const char* name;
    std::function<void()> take;
    bool refusalBox;  // said with a word ("The Terminal is sending ...")
};

std::ostream& operator<<(std::ostream& out, const PathCase& c) {
    return out << c.name;
}

const PathCase kPaths[] = {
    {"TrayClickShowsTheHiddenWindow",
     [] {
         MainForm->hide();
         MainForm->RxTrayIconClick();
     },
     false},
    {"RestoreAfterHide",
     [] {
         MainForm->Hide1Click();  // no tray: Hide minimises
         MainForm->showNormal();
     },
     false},
    {"Parameter", [] { MainForm->Parameter1Click(); }, true},
    {"DeviceCommand", [] { MainForm->ReadCodeMemorytoBuffer1Click(); }, true},
    {"Redo", [] { MainForm->RedoButtonClick(); }, true},
    // The Buffer menu's file dialogs touch no port, but they hold the wait
    // in their own loop, here for longer than the capture's response time.
    {"BufferLoadDialog", [] { HoldTheNextDialog(&TMainForm::AsaBinaryFile1Click); }, false},
    {"WriteToDiskDialog", [] { HoldTheNextDialog(&TMainForm::WritetoDisk1Click); }, false},
};

class PathDuringAFileCommand : public PortRuleTest, public ::testing::WithParamInterface<PathCase> {
  protected:
    // Takes the path once the command has waited `atMs` for the chip, then
    // lets the window's messages run (the queued show handler among them).
    void TakeThePathAt(int atMs) {
        QTimer::singleShot(atMs, MainForm, [this] {
            takenDuringCommand_ = FileCommandRunning();
            GetParam().take();
            QCoreApplication::processEvents();
        });
    }

    void ExpectTheCommandKeptItsPort(int opens) {
        EXPECT_TRUE(takenDuringCommand_) << "the path fell into the command";
        EXPECT_EQ(peer.opens, opens) << "the port was opened again under the command";
        EXPECT_FALSE(MainForm->Status.Busy.load());
        EXPECT_FALSE(TProgThread::Running()) << "no job started";
        EXPECT_TRUE(MainForm->isVisible());
        const std::vector<std::string> refusal = {kFileCommandRunningText};
        EXPECT_EQ(boxes, GetParam().refusalBox ? refusal : std::vector<std::string>{});
        EXPECT_EQ(MainForm->Buffer[0], 0) << "Redo loaded nothing";
    }

    bool takenDuringCommand_ = false;
};

TEST_P(PathDuringAFileCommand, LeavesATransferWholeOnItsPort) {
    const std::string program = "10 A=1\r\n20 B=2\r\n30 C=3\r\n40 D=4\r\n";
    const fs::path source = dir_ / "prog.Bas";
    WriteFile(source, program);
    const int opens = peer.opens;
    // Each line's prompt comes 40 ms after it: 60 ms falls into the second
    // line's wait.
    AnswerNextDialog(source, [this] { TakeThePathAt(60); });
    DebugForm->OpenBASICfile1Click();
    EXPECT_EQ(peer.Target().Basic().Listing(), program);
    ExpectTheCommandKeptItsPort(opens);
}

TEST_P(PathDuringAFileCommand, LeavesACaptureWholeOnItsPort) {
    const std::string listing = "10 A=1\r\n20 IF A>1 THEN 10\r\n30 END\r\n";
    for (char c : std::string("10 A=1\r20 IF A>1 THEN 10\r30 END\r")) {
        peer.Target().Basic().Receive(static_cast<uint8_t>(c));
    }
    const fs::path target = dir_ / "listing.Bas";
    const int opens = peer.opens;
    // The listing comes 40 ms after LIST: 20 ms falls into the first read.
    AnswerNextDialog(target, [this] { TakeThePathAt(20); });
    DebugForm->SendLISTtointerpreterandsavebuffertoaBASICfile1Click();
    EXPECT_EQ(ReadFile(target), listing);
    ExpectTheCommandKeptItsPort(opens);
}

INSTANTIATE_TEST_SUITE_P(Paths, PathDuringAFileCommand, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<PathCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(PortRuleTest, NamesWhatHoldsThePortTheEndFirst) {
    EngineContext& engine = MainForm->Engine;
    EXPECT_EQ(PortHeldBy(engine), PortHolder::Nobody);
    engine.Status.Busy.store(true);
    EXPECT_EQ(PortHeldBy(engine), PortHolder::Job);
    engine.Status.Busy.store(false);
    PortHolder duringTheCommand = PortHolder::Nobody;
    AnswerNextDialog(dir_ / "gone.Bas", [&] {
        duringTheCommand = PortHeldBy(engine);
        engine.Status.Ending.store(true);
        EXPECT_EQ(PortHeldBy(engine), PortHolder::Ending);
        engine.Status.Ending.store(false);
    });
    DebugForm->OpenBASICfile1Click();
    EXPECT_EQ(duringTheCommand, PortHolder::FileCommand);
    EXPECT_EQ(PortHeldBy(engine), PortHolder::Nobody);
    boxes.clear();

    // Once the program is ending, no file command starts either.
    engine.Status.Ending.store(true);
    bool dialogShown = false;
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            dialogShown = true;
            qobject_cast<QDialog*>(modal)->reject();
        }
    });
    DebugForm->OpenBASICfile1Click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialogShown);
    EXPECT_FALSE(MainForm->ApplyPortSettings());
    EXPECT_FALSE(MainForm->StartJob(kJobIdle));
    engine.Status.Ending.store(false);
}

}  // namespace
}  // namespace zelvanor
