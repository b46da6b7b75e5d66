// The Terminal window offscreen on the simulated target, whose interpreter
// echoes, answers each line with CR LF and ">", keeps numbered lines and
// lists them. The poll is driven tick by tick; the File commands run their
// own waits, with short response times.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "SimPeer.h"
#include "app/ComParaUnit.h"
#include "app/MainUnit.h"
#include "platform/MessageBox.h"
#include "platform/widgets/Console.h"
#include "programming/Precise_Delay.h"
#include "programming/ProgUnit.h"
#include "serial/QCCom32.h"
#include "sim/SimTarget.h"
#include "support/TempFiles.h"
#include "terminal/DebugUnit.h"

namespace zelvanor {
namespace {

namespace fs = std::filesystem;
using testing::MakeTempDir;
using testing::ReadFile;
using testing::WriteFile;

// The simulated target with every byte that reaches its UART recorded. After
// `muteAfterLines` line ends the chip stops answering, as a hung interpreter
// would.
class RecordingSim final : public testing::SimPeerDriver<RecordingSim> {
  public:
    std::string written;
    size_t muteAfterLines = SIZE_MAX;
    // Bytes that arrive as if the chip had sent them, ahead of its own.
    std::string incoming;
    // While set, the chip's own answers stay on the line, unseen.
    bool holdAnswers = false;
    // Runs at each write, before the bytes go out.
    std::function<void()> onWrite;
    // The port fails as an unplugged adapter does: line switches and writes.
    bool fails = false;

  private:
    friend SimPeerDriver<RecordingSim>;
    class Port final : public testing::ForwardingPort {
      public:
        Port(RecordingSim& owner, std::unique_ptr<platform::CommPort> inner)
            : ForwardingPort(std::move(inner)), owner_(owner) {}
        bool EscapeFunction(platform::Escape f) override {
            return !owner_.fails && inner_->EscapeFunction(f);
        }
        bool GetQueueCounts(uint32_t& in, uint32_t& out) override {
            const bool ok = inner_->GetQueueCounts(in, out);
            in = Seen(in);
            return ok;
        }
        bool GetInQueue(uint32_t& in) override {
            const bool ok = inner_->GetInQueue(in);
            in = Seen(in);
            return ok;
        }
        bool Read(void* buffer, size_t count, size_t& read) override {
            // What the test put on the line comes first.
            const size_t own = std::min(count, owner_.incoming.size());
            owner_.incoming.copy(static_cast<char*>(buffer), own);
            owner_.incoming.erase(0, own);
            size_t more = 0;
            const bool ok = own == count || owner_.holdAnswers ||
                            inner_->Read(static_cast<char*>(buffer) + own, count - own, more);
            read = own + more;
            return ok;
        }
        bool Write(const void* data, size_t count, size_t& written) override {
            if (owner_.onWrite) {
                owner_.onWrite();
            }
            if (owner_.fails) {
                written = 0;
                return false;
            }
            const auto* bytes = static_cast<const char*>(data);
            for (size_t i = 0; i < count; ++i) {
                owner_.written += bytes[i];
                if (lines_ < owner_.muteAfterLines) {
                    size_t one = 0;
                    inner_->Write(bytes + i, 1, one);
                }
                lines_ += bytes[i] == '\r' ? 1 : 0;
            }
            written = count;
            return true;
        }

      private:
        uint32_t Seen(uint32_t chipBytes) const {
            return static_cast<uint32_t>(owner_.incoming.size()) +
                   (owner_.holdAnswers ? 0 : chipBytes);
        }

        RecordingSim& owner_;
        size_t lines_ = 0;
    };
};

// Answers the next file dialog: `path` chosen (no overwrite question), or
// Cancel for an empty path. `during` runs first, while the command runs.
void AnswerNextDialog(const fs::path& path, std::function<void()> during = {}) {
    // Must be called before the command. The command blocks inside the dialog's own event loop,
    // and this zero timer fires there, once the dialog is up.
    QTimer::singleShot(0, [path, during = std::move(during)] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        if (during) {
            during();
        }
        if (path.empty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(QString::fromStdString(path.string()));
        // The name field keeps its text while it has the focus: set it too.
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
            name->setText(QString::fromStdString(path.string()));
        }
        // QFileDialog makes done() protected, hence the call through the base class. It also goes
        // past accept(), which would check the name: a file that does not exist can be chosen, and
        // an existing one is taken without a question.
        static_cast<QDialog*>(dialog)->done(QDialog::Accepted);  // no overwrite question
    });
}

// Focus changes may still be waiting in the event queue, so the queue is emptied before the focus
// widget is compared.
bool HasFocus(QWidget* widget) {
    QApplication::processEvents();
    return QApplication::focusWidget() == widget;
}

// Ends each row with "|", which keeps empty rows visible: a line followed by a bare prompt reads
// "10 PRINT 1|>|".
std::string ConsoleText(const platform::Console& console) {
    std::string text;
    for (int row = 0; row < console.LineCount(); ++row) {
        text += console.Line(row) + "|";
    }
    return text;
}

// Whether `kept` is `whole` with parts left out: nothing added, nothing moved.
bool LeftOutOf(const std::string& kept, const std::string& whole) {
    size_t at = 0;
    for (const char c : kept) {
        at = whole.find(c, at);
        if (at == std::string::npos) {
            return false;
        }
        ++at;
    }
    return true;
}

class TerminalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The port number the settings name goes to the simulated target.
        setenv("ZELVANOR_COM1", "sim", 1);
        dir_ = MakeTempDir("zelvanor-terminal");
        ASSERT_FALSE(dir_.empty());
        // Box texts are collected and answered at once; a real message box would block the test
        // until someone clicked it.
        oldHandler_ = platform::SetMessageBoxHandler(
            [this](platform::BoxKind, const std::string& text, platform::BoxButtons) {
                boxes.push_back(text);
                return platform::BoxAnswer::Ok;
            });
        com_ = std::make_unique<T_QCCom32>(&sim);
        com_->SetShowErrors(false);
        ASSERT_TRUE(com_->Open());
        // The engine gets a bare pointer, while com_ keeps the ownership. It is set before the
        // form is built on this engine.
        engine.QCom = com_.get();
        form = std::make_unique<TDebugForm>(engine);
        form->Timer1->stop();  // the tests tick by hand
        // The two response times differ on purpose: reading back 150 or 30 from the port tells
        // which File command set it.
        form->TransferResponseTimeMs = 150;
        form->CaptureResponseTimeMs = 30;
        form->CapturePauseMs = 5;
    }

    // Takes down in the reverse order of SetUp: the form works through the port, so it goes first.
    // The message box handler captures this fixture and has to be replaced before the fixture
    // ends.
    void TearDown() override {
        form.reset();
        com_.reset();
        platform::SetMessageBoxHandler(oldHandler_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    // Only queues the keys in the console. Nothing reaches the port before Ticks runs the poll.
    void Type(const std::string& text) {
        for (char c : text) {
            form->Console1->PutKey(static_cast<uint8_t>(c));
        }
    }
    // Calls the timer's handler directly, so it works with the timer stopped and the number of
    // polls is exact.
    void Ticks(int n) {
        for (int i = 0; i < n; ++i) {
            form->Timer1Timer();
        }
    }
    // Lines stored by the interpreter, given straight to it.
    void Store(const std::string& lines) {
        // Goes around the serial port, so these characters do not appear in `sim.written`. Each
        // line needs its closing "\r" to be stored.
        for (char c : lines) {
            sim.Target().Basic().Receive(static_cast<uint8_t>(c));
        }
    }
    std::string Listing() { return sim.Target().Basic().Listing(); }

    // Declared ahead of com_, which is given its address: members are destroyed in reverse order,
    // so the driver is still there when the port closes.
    RecordingSim sim;
    EngineContext engine;
    std::unique_ptr<TDebugForm> form;
    std::vector<std::string> boxes;
    fs::path dir_;

  private:
    std::unique_ptr<T_QCCom32> com_;
    platform::MessageBoxHandler oldHandler_;
};

// --- The poll --------------------------------------------------------------

TEST_F(TerminalTest, TypedKeysGoOutOnePerTickAndOnlyTheEchoShows) {
    engine.QCom->SetBreak(true);  // TXD left in break by the idle lines
    Type("10 PRINT 1\r");
    Ticks(1);
    EXPECT_EQ(sim.written, "1");
    EXPECT_FALSE(engine.QCom->Break());
    EXPECT_EQ(form->Console1->Line(0), "");  // the echo shows at the next tick

    Ticks(11);  // ten more characters and one tick to show the last reply
    EXPECT_EQ(sim.written, "10 PRINT 1\r");
    EXPECT_EQ(ConsoleText(*form->Console1), "10 PRINT 1|>|");
    EXPECT_EQ(Listing(), "10 PRINT 1\r\n");
    EXPECT_FALSE(form->Console1->KeyPressed());
}

TEST_F(TerminalTest, NothingIsSentWhileResetIsOnTxd) {
    engine.Settings.Reset_Line = kLineTxd;
    engine.QCom->SetBreak(true);
    Type("AB");
    Ticks(5);
    EXPECT_EQ(sim.written, "");
    EXPECT_TRUE(engine.QCom->Break());  // TXD is RESET's line: left alone
    EXPECT_TRUE(form->Console1->KeyPressed());

    // Once RESET is on another line the waiting characters go out.
    engine.Settings.Reset_Line = kLineRts;
    // Two ticks send "A" and "B"; the third shows the echo of "B".
    Ticks(3);
    EXPECT_EQ(sim.written, "AB");
    EXPECT_EQ(form->Console1->Line(0), "AB");
}

TEST_F(TerminalTest, HoldKeepsReceivedTextUntilAByteArrivesAfterUpdate) {
    form->Button3Click();
    Ticks(1);
    EXPECT_EQ(form->Button3->text(), "Update");
    Type("1");
    // The first tick sends "1", the second reads its echo. With Hold on, the echo lands in
    // PendingText instead of the console.
    Ticks(2);
    EXPECT_EQ(form->PendingText, "1");
    EXPECT_EQ(form->Console1->Line(0), "");

    // Clearing the history keeps what is held.
    form->Button2Click();
    EXPECT_EQ(form->PendingText, "1");

    form->Button3Click();
    Ticks(2);  // nothing arrives: the held text stays held
    EXPECT_EQ(form->Button3->text(), "Hold");
    EXPECT_EQ(form->Console1->Line(0), "");
    Type("2");
    // The echo of "2" is the arriving byte that releases the held text: "1" and "2" come out
    // together, in the order received.
    Ticks(2);
    EXPECT_EQ(form->Console1->Line(0), "12");
    EXPECT_EQ(form->PendingText, "");

    // Showing the window releases Hold too.
    form->Button3Click();
    form->show();
    EXPECT_FALSE(form->Hold);
}

// Alt+letter is an access key, not a typed character: nothing goes to the
// chip, and Alt+F opens the File menu.
TEST_F(TerminalTest, AltKeysSendNothingAndAltFOpensTheFileMenu) {
    form->show();
    form->activateWindow();
    form->Console1->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(HasFocus(form->Console1));
    for (const Qt::Key key : {Qt::Key_D, Qt::Key_X, Qt::Key_B, Qt::Key_P}) {
        QTest::keyClick(form->Console1, key, Qt::AltModifier);
    }
    QTest::keyClick(form->Console1, Qt::Key_A);
    // AltGr types: "€" goes out as its Windows-1252 byte, and its echo shows.
    QTest::sendKeyEvent(QTest::Click, form->Console1, Qt::Key_E, QStringLiteral("\u20AC"),
                        Qt::GroupSwitchModifier);
    Ticks(6);
    EXPECT_EQ(sim.written, "a\x80");
    EXPECT_EQ(form->Console1->ShownLine(0), QStringLiteral("a\u20AC"));

    QTest::keyClick(form->Console1, Qt::Key_F, Qt::AltModifier);
    QApplication::processEvents();
    EXPECT_TRUE(form->File1->isVisible());
    form->File1->hide();
    Ticks(2);
    EXPECT_EQ(sim.written, "a\x80");
}

TEST_F(TerminalTest, PollStandsAsideWhileAJobRunsExceptChipReset) {
    struct Case {
        JobCode job;
        bool polls;
    };
    for (const Case c : {Case{kJobReadCode, false}, Case{kJobIdle, false},
                         Case{kJobWriteCode, false}, Case{kJobChipReset, true}}) {
        SCOPED_TRACE(static_cast<int>(c.job));
        form->Console1->Clear();
        sim.written.clear();
        // Sent straight through the port, so it is in `written` before any tick. Whether its echo
        // is picked up shows if the poll reads, and whether "x" follows shows if it sends.
        engine.QCom->SendString("z");  // the chip's echo waits in the input
        engine.Job.store(c.job);
        engine.Status.Busy.store(true);
        // Hold is off at the start of each round, so this click turns it on. That is why a byte
        // read during the job shows up in PendingText.
        form->Button3Click();  // the caption follows even while a job runs
        Type("x");
        Ticks(1);
        EXPECT_EQ(form->Button3->text(), form->Hold ? "Update" : "Hold");
        EXPECT_EQ(sim.written, c.polls ? "zx" : "z");
        EXPECT_EQ(form->PendingText, c.polls ? "z" : "");  // held: read, not shown
        engine.Status.Busy.store(false);
        form->Hold = false;
        // Both kinds of case end in "zx" after two ticks. If the poll stood aside, the first tick
        // shows "z" and sends "x", and the second shows "x". If it ran, "z" is already held and
        // comes out together with the echo of "x".
        Ticks(2);  // after the job: the rest goes out and shows
        EXPECT_EQ(sim.written, "zx");
        EXPECT_EQ(form->Console1->Line(0), "zx");
    }
}

// --- BASIC transfer --------------------------------------------------------

TEST_F(TerminalTest, TransferSendsLinesAgainstThePromptAndStoresThem) {
    const fs::path source = dir_ / "blink.Bas";
    WriteFile(source, "10 PRINT \"HI\"\r\n20 IF A>1 THEN 10\r\n\r\n30 END\r\n");
    engine.QCom->SetBreak(true);
    bool runningDuringDialog = false;
    // The checks run while the dialog is open: the poll is already stopped and the prompt already
    // set as the end text before a file is chosen.
    AnswerNextDialog(source, [&] {
        runningDuringDialog = FileCommandRunning();
        EXPECT_EQ(engine.QCom->EndOfResponse(), ">");
        EXPECT_FALSE(form->Timer1->isActive());
    });
    form->show();
    form->OpenBASICfile1Click();

    EXPECT_TRUE(runningDuringDialog);
    EXPECT_FALSE(FileCommandRunning());
    EXPECT_EQ(sim.written, "10 PRINT \"HI\"\r20 IF A>1 THEN 10\r\r30 END\r");
    EXPECT_EQ(Listing(), "10 PRINT \"HI\"\r\n20 IF A>1 THEN 10\r\n30 END\r\n");
    EXPECT_FALSE(engine.QCom->Break());
    // The prompt comes without a line end, so the echo of the next line continues on its row. The
    // empty line leaves a row with the prompt alone.
    EXPECT_EQ(ConsoleText(*form->Console1), "10 PRINT \"HI\"|>20 IF A>1 THEN 10|>|>30 END|>|");
    // The end step: poll on, no end text, the response time left as set.
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(engine.QCom->EndOfResponse(), "");
    EXPECT_EQ(engine.QCom->GetResponseTime(), 150);
    EXPECT_TRUE(HasFocus(form->Console1));
    EXPECT_TRUE(boxes.empty());
}

// A modal window that stays up past the response time while the answer comes
// (a refusal box, a file dialog of the main window) loses no answer: once it
// closes, the wait takes what came, and the command goes on.
TEST_F(TerminalTest, ModalWindowUpPastTheResponseTimeLosesNoAnswer) {
    // The window opens inside the first wait; the chip's answer is let through
    // while it is up.
    auto modalAtFirstWrite = [this](int upMs) {
        sim.holdAnswers = true;
        sim.onWrite = [this, upMs] {
            sim.onWrite = {};
            QTimer::singleShot(0, form.get(), [this, upMs] {
                QDialog box(form.get());
                QTimer::singleShot(10, &box, [this] { sim.holdAnswers = false; });
                QTimer::singleShot(upMs, &box, &QDialog::accept);
                box.exec();
            });
        };
    };

    const fs::path source = dir_ / "three.Bas";
    WriteFile(source, "10 A\n20 B\n30 C\n");
    form->TransferResponseTimeMs = 60;
    modalAtFirstWrite(form->TransferResponseTimeMs + 150);
    AnswerNextDialog(source);
    form->OpenBASICfile1Click();
    EXPECT_EQ(sim.written, "10 A\r20 B\r30 C\r");
    EXPECT_EQ(Listing(), "10 A\r\n20 B\r\n30 C\r\n");

    sim.written.clear();
    const fs::path target = dir_ / "listing.Bas";
    modalAtFirstWrite(form->CaptureResponseTimeMs + 150);
    AnswerNextDialog(target);
    form->SendLISTtointerpreterandsavebuffertoaBASICfile1Click();
    EXPECT_EQ(sim.written, "LIST\r\n");
    EXPECT_EQ(ReadFile(target), "10 A\r\n20 B\r\n30 C\r\n");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(TerminalTest, TransferReadsLinesByTheTextFileRules) {
    struct Case {
        const char* name;
        std::string file;
        std::string sent;
    };
    const Case cases[] = {
        {"LfEnds", "10 A\n20 B\n", "10 A\r20 B\r"},
        {"CrLfEnds", "10 A\r\n20 B\r\n", "10 A\r20 B\r"},
        {"LoneCrDropped", "10 A\rB\n", "10 AB\r"},
        {"LastLineWithoutEnd", "10 A\n20 B", "10 A\r20 B\r"},
        {"CtrlZEndsTheFile",
         "10 A\n20 B\x1a"
         "30 C\n",
         "10 A\r20 B\r"},
        {"CtrlZAfterLineEnd",
         "10 A\n\x1a"
         "30 C\n",
         "10 A\r"},
        // Ctrl+Z ends the file as its end does: the same bytes go out.
        {"LoneCrAtTheEnd", "10 A\n\r", "10 A\r\r"},
        {"LoneCrThenCtrlZ", "10 A\n\r\x1a", "10 A\r\r"},
        {"EmptyFile", "", ""},
        {"EmptyLines", "\n\n", "\r\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = dir_ / (std::string(c.name) + ".Bas");
        WriteFile(source, c.file);
        sim.written.clear();
        AnswerNextDialog(source);
        form->OpenBASICfile1Click();
        EXPECT_EQ(sim.written, c.sent);
        EXPECT_TRUE(form->Timer1->isActive());
        EXPECT_EQ(engine.QCom->EndOfResponse(), "");
    }
}

TEST_F(TerminalTest, TransferStopsAtALineThatGetsNoPrompt) {
    const fs::path source = dir_ / "three.Bas";
    WriteFile(source, "10 A\n20 B\n30 C\n");
    // The first line is answered. The second is recorded but never reaches the interpreter, so its
    // prompt does not come, the wait times out and "30 C" is not sent.
    sim.muteAfterLines = 1;  // the interpreter takes the first line only
    AnswerNextDialog(source);
    form->OpenBASICfile1Click();

    EXPECT_EQ(sim.written, "10 A\r20 B\r");  // nothing after the unanswered line
    EXPECT_EQ(Listing(), "10 A\r\n");
    EXPECT_TRUE(engine.QCom->TimedOut());
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(engine.QCom->EndOfResponse(), "");
    EXPECT_FALSE(FileCommandRunning());
}

TEST_F(TerminalTest, TransferOfAMissingFileSendsNothingAndSaysSo) {
    // The dialog helper accepts the name unchecked, so it is the command itself that finds the
    // file missing.
    AnswerNextDialog(dir_ / "missing.Bas");
    form->OpenBASICfile1Click();
    EXPECT_EQ(sim.written, "");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("missing.Bas"), std::string::npos);
    EXPECT_TRUE(form->Timer1->isActive());
}

TEST_F(TerminalTest, TransferRefusesAFifoInsteadOfBlocking) {
    const fs::path fifo = dir_ / "pipe.Bas";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    AnswerNextDialog(fifo);
    form->OpenBASICfile1Click();  // no writer ever comes: a blocking open would hang here
    EXPECT_EQ(sim.written, "");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("pipe.Bas"), std::string::npos);
    EXPECT_NE(boxes[0].find("Not a regular file"), std::string::npos);
    EXPECT_TRUE(form->Timer1->isActive());
}

// A name whose bytes are not UTF-8 comes back from the dialog as a text that
// names nothing: the commands say that the name cannot be used, send nothing
// and make no file of another name.
TEST_F(TerminalTest, FileCommandsRefuseANameQtCannotCarry) {
    const fs::path name = dir_ / "caf\xe9.Bas";
    WriteFile(name, "10 A=1\r\n");
    AnswerNextDialog(name);  // Qt's text for it holds U+FFFD where the byte was
    form->OpenBASICfile1Click();
    AnswerNextDialog(name);
    form->SendLISTtointerpreterandsavebuffertoaBASICfile1Click();
    EXPECT_EQ(sim.written, "");
    ASSERT_EQ(boxes.size(), 2u);
    for (const std::string& box : boxes) {
        EXPECT_NE(box.find("The name cannot be used"), std::string::npos) << box;
    }
    EXPECT_EQ(ReadFile(name), "10 A=1\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
        << "no file of another name";
}

// A source file far larger than any program for the chip is refused before it
// is read: nothing is sent, and the process's memory stays far below the
// file's size (its peak, read before and after, grows by little).
TEST_F(TerminalTest, TransferRefusesASourceFarLargerThanAnyProgram) {
    for (const off_t size : {off_t{1} << 30, (off_t{1} << 20) + 1}) {
        SCOPED_TRACE(size);
        const fs::path source = dir_ / "huge.Bas";
        WriteFile(source, "10 A\n");
        ASSERT_EQ(truncate(source.c_str(), size), 0);  // sparse: no room taken
        boxes.clear();
        sim.written.clear();
        rusage before{};
        getrusage(RUSAGE_SELF, &before);
        AnswerNextDialog(source);
        form->OpenBASICfile1Click();
        rusage after{};
        getrusage(RUSAGE_SELF, &after);
        EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB";
        EXPECT_EQ(sim.written, "");
        EXPECT_EQ(boxes, std::vector<std::string>{
                             "The file is larger than 1 MiB, far more than a BASIC program for the "
                             "chip; nothing was sent:\r" +
                             source.string()});
        EXPECT_TRUE(form->Timer1->isActive());
        EXPECT_EQ(engine.QCom->EndOfResponse(), "");
    }
}

// While held, the text keeps only what the console could still show: once
// released, the console shows what it would have shown of the whole text,
// whatever the line ends, and what is kept is the chip's own text.
TEST_F(TerminalTest, HeldTextKeepsWhatTheConsoleCanShow) {
    struct Case {
        const char* name;
        std::function<std::string(int)> burst;  // about 400 kB
    };
    const Case cases[] = {
        {"CrLf",
         [](int burst) {
             std::string text;
             for (int i = 0; i < 4000; ++i) {
                 text += "line " + std::to_string(burst * 4000 + i) + std::string(90, '.') + "\r\n";
             }
             return text + std::string(300, 'w');  // a line that wraps over three rows
         }},
        {"LfOnly",
         [](int burst) {
             std::string text;
             for (int i = 0; i < 8000; ++i) {
                 const int n = burst * 8000 + i;
                 text += "line " + std::to_string(n) +
                         std::string(static_cast<size_t>(n % 70), '.') + "\n";
             }
             return text;
         }},
        {"CrOnly",
         [](int burst) {
             std::string text;
             for (int i = 0; i < 25000; ++i) {
                 const std::string n = std::to_string(burst * 25000 + i);
                 text += "progress " + std::string(8 - n.size(), ' ') + n + "\r";
             }
             return text;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form->Console1->Clear();
        form->PendingText.clear();
        const std::string before = "READY\r\n>";  // the cursor stands after the prompt
        sim.incoming = before;
        Ticks(1);
        std::string whole;
        form->Button3Click();
        for (int burst = 0; burst < 4; ++burst) {
            const std::string text = c.burst(burst);
            whole += text;
            sim.incoming = text;
            Ticks(1);
            EXPECT_LE(form->PendingText.size(),
                      HeldTextBoundBytes(form->Console1->Cols(), form->Console1->Rows()));
        }
        EXPECT_LT(form->PendingText.size(), whole.size() / 2);
        EXPECT_TRUE(LeftOutOf(form->PendingText, whole)) << "nothing is added";
        form->Button3Click();
        sim.incoming = "!";
        whole += "!";
        Ticks(1);

        platform::Console reference(form->Console1->Cols(), form->Console1->Rows());
        reference.Write(before + whole);
        EXPECT_EQ(form->Console1->LineCount(), reference.LineCount());
        EXPECT_EQ(form->Console1->CursorRow(), reference.CursorRow());
        EXPECT_EQ(form->Console1->CursorCol(), reference.CursorCol());
        EXPECT_EQ(ConsoleText(*form->Console1), ConsoleText(reference));
    }
}

TEST(HeldText, TrimsTheOldestRowsAndCoveredOverwritesAddingNothing) {
    struct Case {
        const char* name;
        std::string held;
        int startCol;
        std::string kept;
    };
    const std::string lines =
        "11\r\n22\r\n33\r\n44\r\n55\r\n66\r\n77\r\n88\r\n99\r\nAA\r\nBB\r\nCC\r\n";
    const Case cases[] = {
        {"WithinTheBoundStaysWhole", "a\r\nb\r\nc", 3, "a\r\nb\r\nc"},
        // 3 rows of 4 columns: the bound is 2 × 3 × 6 = 36 bytes. The three
        // rows the console keeps begin with the line feed after "AA".
        {"LineEndsFromColumnZero", lines, 0, "\nBB\r\nCC\r\n"},
        {"LineEndsFromAnotherColumn", lines, 2, "\r\nBB\r\nCC\r\n"},
        {"Wraps", std::string(40, 'x') + "yz", 0, std::string(12, 'x') + "yz"},
        {"OneRowOverwritten", std::string(20, 'x') + std::string(40, '\r'), 0,
         std::string(12, 'x') + "\r"},
    };
    for (const Case& c : cases) {
        std::string held = c.held;
        EXPECT_TRUE(TrimHeldText(held, 4, 3, c.startCol)) << c.name;
        EXPECT_EQ(held, c.kept) << c.name;
    }
}

// Against consoles fed the whole text: small consoles, random texts of the
// bytes that move the cursor, the held text released in whatever column the
// console stands.
TEST(HeldText, ReleasedIntoTheConsoleShowsAsTheWholeTextWould) {
    std::mt19937 random(16);
    auto text = [&random](size_t length) {
        static const char kBytes[] = "xxxxyyyy\r\r\n\n\b";
        std::string t;
        for (size_t i = 0; i < length; ++i) {
            t += kBytes[random() % (sizeof kBytes - 1)];
        }
        return t;
    };
    int trimmed = 0;
    for (int round = 0; round < 3000; ++round) {
        const int cols = 1 + static_cast<int>(random() % 6);
        const int rows = 1 + static_cast<int>(random() % 4);
        const size_t bound = HeldTextBoundBytes(cols, rows);
        const std::string before = text(random() % 12);
        const std::string held = text(bound + random() % (3 * bound));
        platform::Console whole(cols, rows);
        platform::Console released(cols, rows);
        whole.Write(before + held);
        released.Write(before);
        std::string kept = held;
        const bool exact = TrimHeldText(kept, cols, rows, released.CursorCol());
        SCOPED_TRACE(::testing::Message() << cols << "x" << rows << " " << before << "|" << held);
        EXPECT_LE(kept.size(), bound);
        EXPECT_TRUE(LeftOutOf(kept, held));
        released.Write(kept);
        if (exact) {
            ++trimmed;
            ASSERT_EQ(ConsoleText(released), ConsoleText(whole));
            ASSERT_EQ(released.CursorRow(), whole.CursorRow());
            ASSERT_EQ(released.CursorCol(), whole.CursorCol());
        }
    }
    EXPECT_GT(trimmed, 2000);  // only rows of bytes that show nothing are cut inexactly
}

// --- Listing capture -------------------------------------------------------

TEST(CleanListing, RemovesOnlyTheFramingThatIsThere) {
    struct Case {
        std::string captured;
        std::string saved;
    };
    // Three pieces can go: one echo "LIST\r\n", the banner "\r\nREADY\r\n" and the last ">". Each
    // is looked for separately, so a missing one does not stop the others. In "10 A>\r\n>" the
    // listing's own ">" survives because the prompt comes later; without a prompt it is the one
    // removed.
    const Case cases[] = {
        {"LIST\r\n10 A\r\n20 IF B>1 THEN 10\r\n\r\nREADY\r\n>", "10 A\r\n20 IF B>1 THEN 10\r\n"},
        {"10 A\r\n\r\nREADY\r\n>", "10 A\r\n"},  // no echo
        {"LIST\r\n10 A>\r\n>", "10 A>\r\n"},     // no banner
        {"LIST\r\n10 A>B\r\n", "10 AB\r\n"},     // no prompt: the last ">" goes
        {"", ""},
        {"xLIST\r\nLIST\r\n>", "xLIST\r\n"},  // only the first echo
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CleanListing(c.captured), c.saved) << c.captured;
    }
}

TEST_F(TerminalTest, CaptureSavesTheListingWithoutItsFraming) {
    Store("10 PRINT \"HI\"\r20 IF A>1 THEN 10\r");
    const fs::path target = dir_ / "listing.Bas";
    // Longer than the new listing, so a file that was overwritten without being cut short would
    // show leftover text at its end.
    WriteFile(target, "an older listing that is longer than the new one\r\n");
    engine.QCom->SetBreak(true);
    AnswerNextDialog(target);
    form->show();
    form->SendLISTtointerpreterandsavebuffertoaBASICfile1Click();

    EXPECT_EQ(sim.written, "LIST\r\n");
    EXPECT_FALSE(engine.QCom->Break());
    EXPECT_EQ(ReadFile(target), "10 PRINT \"HI\"\r\n20 IF A>1 THEN 10\r\n");
    // The console shows the reply as received, with echo, blank row, banner and prompt. Only the
    // saved file is stripped of them.
    EXPECT_EQ(ConsoleText(*form->Console1), "LIST|10 PRINT \"HI\"|20 IF A>1 THEN 10||READY|>|");
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(engine.QCom->EndOfResponse(), "");
    EXPECT_EQ(engine.QCom->GetResponseTime(), 30);
    EXPECT_TRUE(HasFocus(form->Console1));
    EXPECT_TRUE(boxes.empty());
}

// A chip that sends more than the bound: the capture keeps the lines that
// ended within it, saves them and says so; a ">" in a kept line stays.
TEST_F(TerminalTest, CaptureStopsAtItsBoundAtALineEnd) {
    Store("10 PRINT \"A>B\"\r20 PRINT \"C\"\r30 PRINT \"D\"\r");
    form->CaptureLimitBytes = 40;  // "LIST\r\n" and two lines (6 + 16 + 14 bytes)
    const fs::path target = dir_ / "long.Bas";
    AnswerNextDialog(target);
    form->SendLISTtointerpreterandsavebuffertoaBASICfile1Click();
    EXPECT_EQ(ReadFile(target), "10 PRINT \"A>B\"\r\n20 PRINT \"C\"\r\n");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("cut at 40 bytes"), std::string::npos);
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(engine.QCom->EndOfResponse(), "");

    EXPECT_EQ(CutAtLineEnd("ab\r\ncd\r\nef", 8), 8u);
    EXPECT_EQ(CutAtLineEnd("ab\r\ncd\r\nef", 7), 4u);
    EXPECT_EQ(CutAtLineEnd("abcdefgh", 4), 0u);  // no whole line: nothing is kept
    EXPECT_EQ(CutAtLineEnd("ab\r\n", 4), 4u);
}

// A capture that got nothing at all, not even the echo of LIST, or whose port
// was closed or failed, leaves the file as it was and says so; a chip without
// a program answers with its framing, and the file is replaced by the empty
// listing.
TEST_F(TerminalTest, CaptureThatReceivesNothingLeavesTheFileAsItWas) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool fileBefore;
        const char* box;  // null: the file is replaced
    };
    const std::string old("an older listing\0\xFF\r\n", 19);
    const Case cases[] = {
        {"SilentChip", [this] { sim.muteAfterLines = 0; }, true,
         "Nothing was received from the chip."},
        {"SilentChipNoFileYet", [this] { sim.muteAfterLines = 0; }, false,
         "Nothing was received from the chip."},
        {"ResetOnTxd", [this] { engine.Settings.Reset_Line = kLineTxd; }, true,
         "Nothing was received from the chip."},
        {"PortClosed", [this] { engine.QCom->Close(); }, true,
         "The serial port is not open, so nothing was captured."},
        {"PortFails", [this] { sim.fails = true; }, true,
         "The serial port failed during the capture."},
        {"NoProgram", [] {}, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim.muteAfterLines = SIZE_MAX;
        sim.fails = false;
        engine.Settings.Reset_Line = kLineDtr;
        if (!engine.QCom->GetOpened()) {
            ASSERT_TRUE(engine.QCom->Open());
        }
        boxes.clear();
        const fs::path target = dir_ / (std::string(c.name) + ".Bas");
        if (c.fileBefore) {
            WriteFile(target, old);
        }
        c.arrange();
        AnswerNextDialog(target);
        form->SendLISTtointerpreterandsavebuffertoaBASICfile1Click();
        if (c.box == nullptr) {
            EXPECT_EQ(ReadFile(target), "");
            EXPECT_TRUE(boxes.empty());
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0],
                      std::string(c.box) + " The file was left as it was:\r" + target.string());
            if (c.fileBefore) {
                EXPECT_EQ(ReadFile(target), old);
            } else {
                EXPECT_FALSE(fs::exists(target));
            }
        }
        EXPECT_TRUE(form->Timer1->isActive());
        EXPECT_EQ(engine.QCom->EndOfResponse(), "");
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 5)
        << "nothing beside the files";
}

TEST_F(TerminalTest, CancelSendsNothingAndTouchesNoFile) {
    // A value neither command uses: finding 150 and then 30 afterwards shows that each sets its
    // response time even when its dialog is cancelled.
    engine.QCom->SetResponseTime(1000);
    AnswerNextDialog({});
    form->OpenBASICfile1Click();
    EXPECT_EQ(engine.QCom->GetResponseTime(), 150);
    AnswerNextDialog({});
    form->SendLISTtointerpreterandsavebuffertoaBASICfile1Click();
    EXPECT_EQ(engine.QCom->GetResponseTime(), 30);
    EXPECT_EQ(sim.written, "");
    EXPECT_TRUE(fs::is_empty(dir_));
    EXPECT_TRUE(form->Timer1->isActive());
    EXPECT_EQ(engine.QCom->EndOfResponse(), "");
}

// --- Interlocks with jobs --------------------------------------------------

TEST_F(TerminalTest, FileCommandsAreRefusedWhileAJobRuns) {
    engine.Status.Busy.store(true);
    // Chip reset is the job the poll keeps running beside; the File commands are refused even
    // then.
    engine.Job.store(kJobChipReset);
    bool dialogShown = false;
    // Runs only if an event loop does. Should a command open its dialog after all, this closes it,
    // and the test fails instead of hanging.
    QTimer::singleShot(0, [&] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            dialogShown = true;
            qobject_cast<QDialog*>(modal)->reject();
        }
    });
    // SetUp stopped the timer. It has to be running here for the later check to show that a
    // refused command leaves the poll alone.
    form->Timer1->start();
    form->OpenBASICfile1Click();
    form->SendLISTtointerpreterandsavebuffertoaBASICfile1Click();
    // Lets the zero timer fire while `dialogShown`, which it captures by reference, still exists.
    QApplication::processEvents();
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(engine.QCom->EndOfResponse(), "");
    EXPECT_TRUE(form->Timer1->isActive());
    // The refusal is the guard: the menu itself stays usable during a job.
    Ticks(1);
    EXPECT_TRUE(form->OpenBASICfile1->isEnabled());
    EXPECT_TRUE(form->SendLISTtointerpreterandsavebuffertoaBASICfile1->isEnabled());
}

TEST(TerminalInterlock, JobsAreRefusedWhileAFileCommandRuns) {
    CalibrateDelay();
    setenv("ZELVANOR_COM1", "sim", 1);
    const fs::path dir = MakeTempDir("zelvanor-terminal");
    ASSERT_FALSE(dir.empty());
    sim::SimCommDriver driver;
    TMainForm::Options options;
    options.IniPath = (dir / "zelvanor.ini").string();
    options.Driver = &driver;
    options.TrayIcon = false;
    auto main = std::make_unique<TMainForm>(options);
    main->Settings.ResetDelay1 = 1;
    main->Settings.ResetDelay2 = 1;
    TDebugForm terminal(main->Engine);

    // Both flags start at the failing value, so the test also fails if the dialog callback does
    // not run.
    bool started = true;
    bool secondCommandRefused = false;
    AnswerNextDialog({}, [&] {
        started = main->StartJob(kJobChipReset);
        main->ReadCodeMemorytoBuffer1Click();
        // The other File command waits for this one: no second dialog.
        secondCommandRefused = true;
        // A second dialog would block inside the call below, so this timer is set first to close
        // it. If the command is refused, the timer fires in processEvents, finds the first dialog
        // on top and leaves the flag true.
        QTimer::singleShot(0, [&] {
            if (QApplication::activeModalWidget() == terminal.SaveDialog1) {
                secondCommandRefused = false;
                terminal.SaveDialog1->reject();
            }
        });
        terminal.SendLISTtointerpreterandsavebuffertoaBASICfile1Click();
        QApplication::processEvents();
    });
    terminal.OpenBASICfile1Click();
    EXPECT_FALSE(started);
    EXPECT_TRUE(secondCommandRefused);
    EXPECT_FALSE(main->Status.Busy.load());

    // Once the command has ended jobs start again.
    EXPECT_TRUE(main->StartJob(kJobIdle));
    // StartJob returns while the job may still be running; it must have ended before Busy is
    // checked and the main form is destroyed.
    TProgThread::WaitForRunningJob();
    EXPECT_FALSE(main->Status.Busy.load());
    main.reset();
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

// The main window with the Terminal as the program makes them, on a recording
// simulated target.
struct TerminalAndMainWindow {
    TerminalAndMainWindow() {
        CalibrateDelay();
        setenv("ZELVANOR_COM1", "sim", 1);
        dir = MakeTempDir("zelvanor-terminal");
        TMainForm::Options options;
        options.IniPath = (dir / "zelvanor.ini").string();
        options.Driver = &driver;
        options.TrayIcon = false;
        main = std::make_unique<TMainForm>(options);
        main->Engine.QCom->SetShowErrors(false);
        main->Engine.QCom->Open();
        terminal = std::make_unique<TDebugForm>(main->Engine);
        DebugForm = terminal.get();
        oldHandler = platform::SetMessageBoxHandler(
            [this](platform::BoxKind, const std::string& text, platform::BoxButtons) {
                boxes.push_back(text);
                return platform::BoxAnswer::Cancel;
            });
    }
    ~TerminalAndMainWindow() {
        platform::SetMessageBoxHandler(oldHandler);
        DebugForm = nullptr;
        terminal.reset();
        main.reset();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    fs::path dir;
    RecordingSim driver;
    std::unique_ptr<TMainForm> main;
    std::unique_ptr<TDebugForm> terminal;
    std::vector<std::string> boxes;
    platform::MessageBoxHandler oldHandler;
};

// Closing the main window during a wait ends the wait at once: a transfer
// sends no further line although the prompt then comes, and a capture leaves
// the old file as it was.
TEST(TerminalInterlock, ClosingTheMainWindowStopsAFileCommand) {
    using Clock = std::chrono::steady_clock;
    {
        TerminalAndMainWindow w;
        const fs::path source = w.dir / "three.Bas";
        WriteFile(source, "10 A\n20 B\n30 C\n");
        w.terminal->TransferResponseTimeMs = 20000;
        w.driver.muteAfterLines = 1;  // the second line waits for its prompt
        AnswerNextDialog(source, [&] {
            QTimer::singleShot(100, w.main.get(), [&] {
                w.main->close();
                w.driver.incoming = "20 B\r\n>";  // the prompt comes after the close
            });
        });
        const Clock::time_point start = Clock::now();
        w.terminal->OpenBASICfile1Click();
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(w.driver.written, "10 A\r20 B\r");
        EXPECT_FALSE(FileCommandRunning());
        EXPECT_TRUE(w.boxes.empty());
    }
    {
        TerminalAndMainWindow w;
        for (char c : std::string("10 A\r20 B\r")) {
            w.driver.Target().Basic().Receive(static_cast<uint8_t>(c));
        }
        const fs::path target = w.dir / "listing.Bas";
        WriteFile(target, "the old listing\r\n");
        w.terminal->CaptureResponseTimeMs = 20000;
        w.terminal->CapturePauseMs = 5;
        AnswerNextDialog(target, [&] {
            // The listing comes at once; the close falls into the read after it.
            QTimer::singleShot(100, w.main.get(), [&] { w.main->close(); });
        });
        const Clock::time_point start = Clock::now();
        w.terminal->SendLISTtointerpreterandsavebuffertoaBASICfile1Click();
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(w.driver.written, "LIST\r\n");
        EXPECT_EQ(ReadFile(target), "the old listing\r\n");
        for (const auto& entry : fs::directory_iterator(w.dir)) {
            EXPECT_TRUE(entry.path() == target || entry.path().filename() == "zelvanor.ini")
                << entry.path();  // nothing left beside the old listing
        }
        EXPECT_FALSE(FileCommandRunning());
    }
}

// While a File command runs, every device command says why it does nothing,
// before it asks, shows its dialog or reloads the buffer; so does Parameter,
// which would reopen the port under the file command.
TEST(TerminalInterlock, DeviceCommandsAreRefusedWithAWordWhileAFileCommandRuns) {
    TerminalAndMainWindow w;
    TComParaForm parameters;
    ComParaForm = &parameters;
    const int opens = w.driver.opens;
    const fs::path image = w.dir / "image.bin";
    WriteFile(image, std::string(16, '\x55'));
    w.main->Settings.LastFilename = image.string();
    w.main->Settings.LastFiletyp = "B";
    AnswerNextDialog({}, [&] {
        w.main->ChipErase1Click();
        w.main->WriteLockBits1Click();
        w.main->RedoButtonClick();
        w.main->ReadCodeMemorytoBuffer1Click();
        w.main->ProgramCodeMemoryfromBuffer1Click();
        w.main->Reset1Click();
        // Should the dialog open after all, it must not hold the test up.
        QTimer::singleShot(0, &parameters, [&parameters] {
            if (parameters.isVisible()) {
                parameters.reject();
            }
        });
        w.main->Parameter1Click();
    });
    w.terminal->OpenBASICfile1Click();
    ComParaForm = nullptr;
    EXPECT_EQ(w.driver.opens, opens) << "the port stayed open";
    EXPECT_EQ(w.boxes, std::vector<std::string>(7, "The Terminal is sending or receiving a file."));
    EXPECT_EQ(w.main->Buffer[0], 0);  // Redo loaded nothing
    EXPECT_FALSE(w.main->Status.Busy.load());
    EXPECT_TRUE(w.driver.written.empty());
}

TEST(TerminalWindow, HeightsOffTheLineGridAreRefused) {
    // The accepted heights are 53 plus a multiple of 15: 98 is 53 + 3 * 15 and 353 is 53 + 20 *
    // 15. 343 leaves 290, which 15 does not divide, so it is refused.
    for (int height : {53, 68, 83, 98, 323, 338, 353}) {
        EXPECT_TRUE(TerminalCanResize(446, height)) << height;
    }
    for (int height : {343, 70, 84, 0}) {
        EXPECT_FALSE(TerminalCanResize(446, height)) << height;
    }
}

}  // namespace
}  // namespace zelvanor
