#include "DebugUnit.h"

#include <QAction>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/WholeFile.h"
#include "platform/widgets/Console.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/FileDialogs.h"
#include "platform/widgets/FileFilters.h"
#include "platform/widgets/FileNames.h"
#include "platform/widgets/QtMessageBox.h"
#include "serial/QCCom32.h"
#include "terminal/PortRule.h"

namespace zelvanor {

TDebugForm* DebugForm = nullptr;

namespace {

constexpr int kPollIntervalMs = 50;
constexpr int kOuterWidthPx = 446;
constexpr int kOuterHeightPx = 343;
constexpr int kPanelHeightPx = 38;
constexpr int kButtonHeightPx = 25;
constexpr int kConsoleCols = 120;
constexpr int kConsoleRows = 5000;
// Heights on the grid are 83 plus whole console lines of 15 pixels.
constexpr int kResizeBaseHeightPx = 83;
constexpr int kResizeStepPx = 15;

// The interpreter's prompt: it is ready for the next input.
constexpr char kPrompt[] = ">";
constexpr char kListCommand[] = "LIST\r\n";
constexpr char kReadyBanner[] = "\r\nREADY\r\n";
// Ends a text file, as on the systems BASIC sources come from.
constexpr int kCtrlZ = 26;
// A BASIC program for the chip is a few kilobytes: a larger source file is
// not one, and is refused before it is read.
constexpr size_t kSourceLimitBytes = size_t{1} << 20;

constexpr char kFilter[] = "BASIC Files *.Bas|*.Bas|All Files *.*|*.*";
constexpr char kProposedName[] = "Default.Bas";
constexpr char kDefaultExtension[] = "Bas";

std::atomic<bool> g_fileCommandRunning{false};

void ShowTerminalBox(platform::BoxKind kind, const std::string& text) {
    // The Terminal's box, also when its file dialog has just closed and no
    // window is active yet.
    const platform::ScopedBoxOwner owner(DebugForm);
    platform::ShowMessageBox(kind, text, platform::BoxButtons::Ok);
}

void ReportFileError(const std::string& text) {
    ShowTerminalBox(platform::BoxKind::Error, text);
}

// A BASIC source file's lines: a line ends at LF (a CR before it, and any lone
// CR, is dropped), and a last line without a line end still counts. A Ctrl+Z
// ends the file exactly as its real end does: what follows it is not part of
// the file.
class BasicSource {
  public:
    explicit BasicSource(std::string text) : text_(std::move(text)) {
        if (const size_t end = text_.find(static_cast<char>(kCtrlZ)); end != std::string::npos) {
            text_.resize(end);
        }
    }

    // The next line; false at the end of the file.
    bool Next(std::string& line) {
        line.clear();
        if (pos_ >= text_.size()) {
            return false;
        }
        size_t end = text_.find('\n', pos_);
        if (end == std::string::npos) {
            end = text_.size();
        }
        for (size_t i = pos_; i < end; ++i) {
            if (text_[i] != '\r') {
                line += text_[i];
            }
        }
        pos_ = end + 1;
        return true;
    }

  private:
    std::string text_;
    size_t pos_ = 0;
};

// "1 MiB" for the Terminal's bound, the exact count for any other.
std::string SizeText(size_t bytes) {
    constexpr size_t kMiB = size_t{1} << 20;
    return bytes % kMiB == 0 && bytes > 0 ? std::to_string(bytes / kMiB) + " MiB"
                                          : std::to_string(bytes) + " bytes";
}

// The bytes of the name the dialog gave back; false, with the reason in
// `error`, for a name that Qt could not carry (its bytes are not UTF-8).
bool ChosenPath(QFileDialog* dialog, const char* action, std::string& path, std::string& error) {
    const QStringList files = dialog->selectedFiles();
    static const platform::CarriedFolder kNothingCarried;
    return kNothingCarried.ChosenPath(files.isEmpty() ? QString() : files.front(), action, path,
                                      error);
}

}  // namespace

bool FileCommandRunning() {
    return g_fileCommandRunning.load();
}

std::string CleanListing(std::string captured, bool cut) {
    if (const size_t at = captured.find(kListCommand); at != std::string::npos) {
        captured.erase(at, sizeof(kListCommand) - 1);
    }
    if (const size_t at = captured.find(kReadyBanner); at != std::string::npos) {
        captured.erase(at, sizeof(kReadyBanner) - 1);
    }
    // Only the prompt after the banner goes; a ">" inside a program line stays.
    // A cut listing ends inside the program, before its prompt: its last ">"
    // is part of a program line.
    if (const size_t at = captured.rfind(kPrompt); at != std::string::npos && !cut) {
        captured.erase(at, 1);
    }
    return captured;
}

size_t CutAtLineEnd(const std::string& captured, size_t limitBytes) {
    if (captured.size() <= limitBytes) {
        return captured.size();
    }
    if (limitBytes == 0) {
        return 0;
    }
    const size_t lf = captured.rfind('\n', limitBytes - 1);
    return lf == std::string::npos ? 0 : lf + 1;
}

size_t HeldTextBoundBytes(int cols, int rows) {
    // Twice a full history of full lines ended by CR LF.
    return 2 * static_cast<size_t>(std::max(1, rows)) *
           (static_cast<size_t>(std::max(1, cols)) + 2);
}

namespace {

// One byte's effect on the console's cursor column (as Console::PutByte has
// it); true when the byte begins a new row: a line feed, which keeps the
// column, or a character in the last column, which wraps to column 0.
bool CursorStep(uint8_t c, int cols, int& col) {
    if (c == '\n') {
        return true;
    }
    if (c == '\r') {
        col = 0;
    } else if (c == '\b') {
        col = std::max(0, col - 1);
    } else if (c >= 32 && ++col == cols) {
        col = 0;
        return true;
    }
    return false;
}

}  // namespace

bool TrimHeldText(std::string& held, int cols, int rows, int startCol) {
    const size_t bound = HeldTextBoundBytes(cols, rows);
    if (held.size() <= bound) {
        return true;
    }
    cols = std::max(1, cols);
    const auto keptRows = static_cast<size_t>(std::max(1, rows));
    startCol = std::clamp(startCol, 0, cols - 1);
    auto byteAt = [&held](size_t i) { return static_cast<uint8_t>(held[i]); };

    // The bytes that begin the last `rows` rows, in a ring, and the column
    // the cursor stands in once the last of them has begun its row.
    std::vector<size_t> rowBytes(keptRows);
    size_t rowCount = 0;
    int col = startCol;
    int tailCol = startCol;
    for (size_t i = 0; i < held.size(); ++i) {
        if (CursorStep(byteAt(i), cols, col)) {
            rowBytes[rowCount++ % keptRows] = i;
            tailCol = col;
        }
    }
    const size_t tailStart = rowCount > 0 ? rowBytes[(rowCount - 1) % keptRows] + 1 : 0;

    // The console keeps `rows` rows: whatever comes before the byte that
    // begins the first of the last `rows` rows is never seen. The text may be
    // cut before that byte where the console, in whatever column it now
    // stands, goes on exactly as it would after the whole text: at a CR,
    // which returns to column 0 whatever came before, or where the cursor
    // would stand in the console's own column. The latest such place is
    // taken.
    size_t from = 0;
    if (rowCount >= keptRows) {
        const size_t firstSeen = rowBytes[rowCount % keptRows];
        col = startCol;
        for (size_t i = 0; i <= firstSeen; ++i) {
            if (byteAt(i) == '\r' || col == startCol) {
                from = i;
            }
            CursorStep(byteAt(i), cols, col);
        }
    }

    // After the last row has begun, the text may overwrite that row over and
    // over (CR without LF). Each overwrite from a CR writes every cell from
    // column 0 to the furthest it reaches, so one that a later overwrite
    // reaches as far or further shows nothing of its own: only the
    // overwrites that reach further than every later one are kept (at most
    // one per column), the first (from the cursor's column) among them.
    struct Overwrite {
        size_t start;
        size_t end;
        int furthestCell;  // -1: wrote no cell
    };
    std::vector<Overwrite> shown;
    Overwrite current{tailStart, tailStart, -1};
    col = tailCol;
    auto close = [&](size_t end) {
        current.end = end;
        while (!shown.empty() && shown.back().furthestCell <= current.furthestCell) {
            shown.pop_back();
        }
        shown.push_back(current);
    };
    for (size_t i = tailStart; i < held.size(); ++i) {
        const uint8_t c = byteAt(i);
        if (c == '\r') {
            close(i);
            current = Overwrite{i, i, -1};
            col = 0;
        } else if (c == '\b' && col > 0) {
            current.furthestCell = std::max(current.furthestCell, --col);
        } else if (c >= 32) {
            current.furthestCell = std::max(current.furthestCell, col++);
        }
    }
    close(held.size());

    std::string kept = held.substr(from, tailStart - from);
    for (const Overwrite& part : shown) {
        kept.append(held, part.start, part.end - part.start);
    }
    bool exact = true;
    if (kept.size() > bound) {
        // Rows full of bytes that show nothing: the bound holds, and the text
        // kept begins at a CR where there is one, so that at least the
        // column is right.
        size_t cut = kept.size() - bound / 2;
        if (const size_t cr = kept.find('\r', cut); cr != std::string::npos) {
            cut = cr;
        }
        kept.erase(0, cut);
        exact = false;
    }
    held = std::move(kept);
    return exact;
}

bool TerminalCanResize(int /*newWidthPx*/, int newHeightPx) {
    return (newHeightPx - kResizeBaseHeightPx) % kResizeStepPx == 0;
}

TDebugForm::TDebugForm(EngineContext& engine, QWidget* parent)
    : QMainWindow(parent, Qt::Window), engine_(engine) {
    setObjectName(QStringLiteral("DebugForm"));
    setWindowTitle(QStringLiteral("Terminal"));
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    setFont(font);

    File1 = menuBar()->addMenu(QStringLiteral("&File"));
    OpenBASICfile1 = File1->addAction(
        QStringLiteral("&Open BASIC file and transfer it's contents to interpreter"));
    connect(OpenBASICfile1, &QAction::triggered, this, &TDebugForm::OpenBASICfile1Click);
    SendLISTtointerpreterandsavebuffertoaBASICfile1 = File1->addAction(
        QStringLiteral("&Send \"LIST\" to interpreter and save buffer to a BASIC file"));
    connect(SendLISTtointerpreterandsavebuffertoaBASICfile1, &QAction::triggered, this,
            &TDebugForm::SendLISTtointerpreterandsavebuffertoaBASICfile1Click);

    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Console1 = new platform::Console(kConsoleCols, kConsoleRows, client);
    Console1->setObjectName(QStringLiteral("Console1"));
    QFont consoleFont(QStringLiteral("Fixedsys"));
    consoleFont.setPixelSize(12);
    consoleFont.setStyleHint(QFont::TypeWriter);
    Console1->setFont(consoleFont);
    layout->addWidget(Console1, 1);

    Panel1 = new QWidget(client);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(kPanelHeightPx);
    auto* buttons = new QHBoxLayout(Panel1);
    buttons->setContentsMargins(4, 0, 8, 6);
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto makeButton = [this](const char* caption, int widthPx, void (TDebugForm::*handler)()) {
        auto* button =
            platform::PanelButton(QString::fromUtf8(caption), widthPx, kButtonHeightPx, Panel1);
        connect(button, &QPushButton::clicked, this, handler);
        return button;
    };
    Button3 = makeButton("Hold", 83, &TDebugForm::Button3Click);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button2 = makeButton("&Clear History", 83, &TDebugForm::Button2Click);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button1 = makeButton("&Exit", 41, &TDebugForm::Button1Click);
    Button1->setObjectName(QStringLiteral("Button1"));
    buttons->addWidget(Button3, 0, Qt::AlignBottom);
    buttons->addWidget(Button2, 0, Qt::AlignBottom);
    buttons->addWidget(Button1, 0, Qt::AlignBottom);
    layout->addWidget(Panel1);
    setCentralWidget(client);
    setTabOrder(Console1, Button1);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Button3);

    // Owned by this window, and above the main window, which stays on top.
    // A typed name need not exist: the transfer reports a file it cannot open.
    OpenDialog1 = platform::NewFileDialog(this, QFileDialog::AcceptOpen);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    SaveDialog1 = platform::NewFileDialog(this, QFileDialog::AcceptSave);  // asks before replacing
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));

    resize(kOuterWidthPx, kOuterHeightPx);
    acceptedSize_ = size();

    // The poll runs from creation on, also while the window is hidden, so
    // between jobs it takes every byte that arrives.
    Timer1 = new QTimer(this);
    Timer1->setInterval(kPollIntervalMs);
    connect(Timer1, &QTimer::timeout, this, &TDebugForm::Timer1Timer);
    Timer1->start();

    FormCreate();
}

TDebugForm::~TDebugForm() {
    Timer1->stop();
}

// --- The poll ------------------------------------------------------------

void TDebugForm::Timer1Timer() {
    Button3->setText(Hold ? QStringLiteral("Update") : QStringLiteral("Hold"));
    // A job drives the lines; only the chip-reset job lets the terminal go on,
    // so what the chip sends after its reset is shown.
    if (engine_.Status.Busy.load() && engine_.Job.load() != kJobChipReset) {
        return;
    }
    T_QCCom32* com = Com();
    if (com == nullptr) {
        return;
    }
    if (com->GetInCount() > 0) {
        std::string received;
        com->ReadResponse(received);  // returns at once: no end text is set
        PendingText += received;
        if (Hold) {
            // The console is not written while Hold is set: its cursor stands
            // where the held text will begin.
            TrimHeldText(PendingText, Console1->Cols(), Console1->Rows(), Console1->CursorCol());
        } else {
            WriteToConsole(PendingText);
            PendingText.clear();
        }
    }
    // Nothing is echoed locally: the console shows only what the chip sends.
    if (Console1->KeyPressed() && engine_.Settings.Reset_Line != kLineTxd) {
        com->SetBreak(false);
        com->SendString(std::string(1, static_cast<char>(Console1->ReadKey())));
    }
}

// --- Buttons and window events ---------------------------------------------

void TDebugForm::Button3Click() {
    Hold = !Hold;
}

void TDebugForm::Button2Click() {
    Console1->Clear();
    Console1->setFocus(Qt::OtherFocusReason);
}

void TDebugForm::Button1Click() {
    close();  // hides the window; the poll goes on
}

void TDebugForm::FormCreate() {
    Hold = false;
}

void TDebugForm::FormShow() {
    Console1->setFocus(Qt::OtherFocusReason);
    Hold = false;
}

void TDebugForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) {
        FormShow();
    }
}

void TDebugForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // The window manager's frame is added to the client size for the rule,
    // which speaks of the outer height.
    const QSize frame = frameGeometry().size() - geometry().size();
    const QSize outer = event->size() + frame;
    if (!isVisible() || event->size() == acceptedSize_ ||
        TerminalCanResize(outer.width(), outer.height())) {
        acceptedSize_ = event->size();
        return;
    }
    // Off the line grid: the window keeps its size, width included.
    const QSize keep = acceptedSize_;
    QTimer::singleShot(0, this, [this, keep] { resize(keep); });
}

// --- Sending and showing ---------------------------------------------------

bool TDebugForm::SendByRule(const std::string& text) {
    // With RESET on TXD, a character's start bit would reset the chip.
    if (engine_.Settings.Reset_Line == kLineTxd) {
        return false;
    }
    // TXD may still be held in break by the programming lines' idle state.
    Com()->SetBreak(false);
    return Com()->SendString(text);
}

void TDebugForm::WriteToConsole(const std::string& text) {
    Console1->Write(text);  // byte by byte into the grid, one repaint
}

void TDebugForm::FocusConsoleIfVisible() {
    if (isVisible()) {
        activateWindow();
        Console1->setFocus(Qt::OtherFocusReason);
    }
}

void TDebugForm::PrepareDialog(QFileDialog* dialog) {
    dialog->setNameFilters(platform::NameFilters(QString::fromLatin1(kFilter)));
    dialog->selectFile(QString::fromLatin1(kProposedName));
    dialog->setDefaultSuffix(QString::fromLatin1(kDefaultExtension));
}

// --- File commands -----------------------------------------------------------

bool TDebugForm::BeginFileCommand() {
    // A job drives TXD as a programming line while the command writes on it;
    // a second command would share the running one's reads and settings; and
    // nothing starts once the program is ending.
    if (Com() == nullptr || !PortIsFree(engine_)) {
        return false;
    }
    g_fileCommandRunning.store(true);
    stopRequested_ = false;
    return true;
}

void TDebugForm::StopFileCommand() {
    if (!g_fileCommandRunning.load()) {
        return;
    }
    stopRequested_ = true;
    for (QFileDialog* dialog : {OpenDialog1, SaveDialog1}) {
        if (dialog->isVisible()) {
            dialog->reject();
        }
    }
    // A waiting read ends as if its time had run out.
    if (Com() != nullptr && Com()->InUse()) {
        Com()->ResponseTimerTick();
    }
}

void TDebugForm::EndFileCommand() {
    Timer1->start();
    Com()->SetEndOfResponse("");
    g_fileCommandRunning.store(false);
}

void TDebugForm::OpenBASICfile1Click() {
    if (!BeginFileCommand()) {
        return;
    }
    PrepareDialog(OpenDialog1);
    T_QCCom32* com = Com();
    com->SetResponseTime(TransferResponseTimeMs);
    com->SetEndOfResponse(kPrompt);
    Timer1->stop();

    if (OpenDialog1->exec() == QDialog::Accepted && !stopRequested_) {
        // Read whole before the first line goes: a FIFO or a device is
        // refused at once instead of blocking the window, and so is a file
        // far larger than any program the chip can hold, before it is read.
        std::string path;
        std::string text;
        std::string error;
        if (!ChosenPath(OpenDialog1, "open", path, error)) {
            ReportFileError(error);
        } else if (const int code =
                       platform::ReadWholeFileCode(path, text, error, kSourceLimitBytes);
                   code == EFBIG) {
            ReportFileError("The file is larger than " + SizeText(kSourceLimitBytes) +
                            ", far more than a BASIC program for the chip; nothing was sent:\r" +
                            path);
        } else if (code != 0) {
            ReportFileError(error);
        } else {
            BasicSource source(std::move(text));
            std::string line;
            while (source.Next(line)) {
                line += '\r';
                SendByRule(line);
                // Returns once a ">" has come (also one in the line's own
                // echo), after the response time, or at once on a closed port.
                std::string reply;
                com->ReadResponse(reply);
                WriteToConsole(reply);  // whatever Hold says
                if (stopRequested_) {
                    break;  // the program ends: no further line goes out
                }
                if (reply.find(kPrompt) == std::string::npos) {
                    // No prompt: the interpreter did not take the line, so the
                    // rest of the file is not sent. The focus stays where it is.
                    EndFileCommand();
                    return;
                }
            }
        }
    }
    EndFileCommand();
    if (!stopRequested_) {
        FocusConsoleIfVisible();
    }
}

void TDebugForm::SendLISTtointerpreterandsavebuffertoaBASICfile1Click() {
    if (!BeginFileCommand()) {
        return;
    }
    PrepareDialog(SaveDialog1);
    T_QCCom32* com = Com();
    Timer1->stop();
    com->SetEndOfResponse(kPrompt);
    com->SetResponseTime(CaptureResponseTimeMs);
    std::string captured;

    std::string path;
    std::string unusable;
    const bool chosen = SaveDialog1->exec() == QDialog::Accepted && !stopRequested_;
    if (chosen && !ChosenPath(SaveDialog1, "create", path, unusable)) {
        ReportFileError(unusable);  // nothing is sent for a file that cannot be named
    } else if (chosen) {
        // A port that fails under the capture (an unplugged USB adapter)
        // refuses the break switch and the write.
        const bool opened = com->GetOpened();
        com->ClearDriverFailed();
        const bool sent = SendByRule(kListCommand);
        const bool sendRefused = !sent && engine_.Settings.Reset_Line != kLineTxd;
        // The listing has ended once the chip stays silent for a pause and
        // a whole read after it.
        std::string reply;
        bool cut = false;
        do {
            com->ReadResponse(reply);
            captured += reply;
            WriteToConsole(reply);  // whatever Hold says
            if (captured.size() > CaptureLimitBytes) {
                // A chip that never falls silent: keep whole lines only, so
                // that the saved part can be sent back as it stands.
                captured.resize(CutAtLineEnd(captured, CaptureLimitBytes));
                cut = true;
                break;
            }
            if (stopRequested_) {
                break;
            }
            platform::SleepMs(CapturePauseMs);
        } while (!reply.empty());
        // A stopped capture leaves the file as it was, and so does one that
        // got nothing at all, not even the echo of the command, or whose port
        // was closed or failed: the user's file must not be emptied for a chip
        // that did not answer. Otherwise the file is replaced whole, or stays
        // as it was when that fails.
        if (!stopRequested_) {
            const char* notSaved = nullptr;
            if (!opened || !com->GetOpened()) {
                notSaved = "The serial port is not open, so nothing was captured.";
            } else if (sendRefused || com->DriverFailed()) {
                notSaved = "The serial port failed during the capture.";
            } else if (captured.empty()) {
                notSaved = "Nothing was received from the chip.";
            }
            std::string error;
            if (notSaved != nullptr) {
                ShowTerminalBox(platform::BoxKind::Warning,
                                std::string(notSaved) + " The file was left as it was:\r" + path);
            } else if (!platform::ReplaceWholeFile(path, CleanListing(std::move(captured), cut),
                                                   error)) {
                ReportFileError(error);
            } else if (cut) {
                platform::ShowMessageBox(platform::BoxKind::Warning,
                                         "The listing was cut at " + SizeText(CaptureLimitBytes) +
                                             ": only the lines before that point were saved to\r" +
                                             path,
                                         platform::BoxButtons::Ok);
            }
        }
    }
    EndFileCommand();
    if (!stopRequested_) {
        FocusConsoleIfVisible();
    }
}

}  // namespace zelvanor
