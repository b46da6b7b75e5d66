#include "MainUnit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcutEvent>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>
#include <functional>
#include <system_error>

#include "app/AboutUnit.h"
#include "app/ComParaUnit.h"
#include "app/CompDifUnit.h"
#include "app/EditUnit.h"
#include "app/LockBitUnit.h"
#include "app/MainUnitShared.h"
#include "app/core/BufferFiles.h"
#include "app/core/Settings.h"
#include "platform/Clock.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFile.h"
#include "platform/widgets/Beep.h"
#include "platform/widgets/ChipArt.h"
#include "platform/widgets/Console.h"
#include "platform/widgets/FileDialogs.h"
#include "platform/widgets/FileFilters.h"
#include "platform/widgets/HelpWindow.h"
#include "platform/widgets/QtMessageBox.h"
#include "platform/widgets/TrayIcon.h"
#include "terminal/DebugUnit.h"
#include "terminal/PortRule.h"

#ifndef ZELVANOR_RELEASE_DATE
#define ZELVANOR_RELEASE_DATE "00000000"
#endif

namespace zelvanor {

TMainForm* MainForm = nullptr;

namespace {

using platform::BoxAnswer;
using platform::BoxButtons;
using platform::BoxKind;

// The window's client area below the menu bar, and its controls, in pixels.
constexpr int kClientWidthPx = 322;
constexpr int kClientHeightPx = 30;

// The help document as the Help command names it.
constexpr char kHelpFile[] = "ZELVANOR.HLP";

// A pause before the command-line file is read: the window is up and the
// lines are settled before the file and the write take the GUI thread.
constexpr int kCommandLineLoadPauseMs = 100;

// How often a job that waits for the previous job thread's end looks again.
constexpr int kPendingStartPollMs = 5;

// The text after the last dot of the file's name (folders not counted);
// empty when the name has no dot.
std::string Extension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// Whether a command-line argument names an existing file: a path that exists
// and is not a folder. The type comes from the path's status alone, so a FIFO
// is never opened here.
bool NamesAFile(const std::string& path) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    return !path.empty() && std::filesystem::exists(status) &&
           !std::filesystem::is_directory(status);
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// "&Device" and "Hi&de" share the access key D. Qt would hand Alt+D to each
// in turn, so every second press would hide the window: the key opens the
// Device menu every time, and Hide runs only when picked (a click, or Enter
// on it in the menu bar).
class DeviceAccessKey final : public QObject {
  public:
    DeviceAccessKey(QMenuBar* bar, QMenu* device) : QObject(bar), bar_(bar), device_(device) {
        bar->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != bar_) {
            return false;
        }
        const QKeySequence key = QKeySequence::mnemonic(device_->title());
        if (event->type() == QEvent::Shortcut &&
            static_cast<QShortcutEvent*>(event)->key() == key) {
            OpenDevice();
            return true;
        }
        if (event->type() == QEvent::KeyPress) {
            // The bar in keyboard mode (after Alt): the letter alone.
            const auto* press = static_cast<QKeyEvent*>(event);
            if (QKeySequence(press->key() | press->modifiers()) == key ||
                (press->modifiers() == Qt::NoModifier && press->key() == key[0].key())) {
                OpenDevice();
                return true;
            }
        }
        return false;
    }

  private:
    void OpenDevice() {
        QAction* action = device_->menuAction();
        if (!action->isEnabled() || !action->isVisible()) {
            return;  // the menu is held back: the key does nothing
        }
        bar_->setActiveAction(action);
        // As a menu opened from the keyboard: its first usable entry lit.
        for (QAction* item : device_->actions()) {
            if (item->isEnabled() && !item->isSeparator()) {
                device_->setActiveAction(item);
                break;
            }
        }
    }

    QMenuBar* bar_;
    QMenu* device_;
};

// Runs `handBack` once `window` has been activated: a window manager
// activates a window it has just shown only after the command that showed it
// has returned, and would take the focus from a hand-back made before. If the
// activation does not come (a window manager that keeps the focus where it
// is), the hand-back runs after a while anyway.
class AfterActivation final : public QObject {
  public:
    static constexpr int kLongestWaitMs = 1000;

    AfterActivation(QWidget* window, std::function<void()> handBack)
        : QObject(window), handBack_(std::move(handBack)) {
        window->installEventFilter(this);
        QTimer::singleShot(kLongestWaitMs, this, [this] { Run(); });
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate) {
            // After the activation has been dealt with.
            QTimer::singleShot(0, this, [this] { Run(); });
        }
        return false;
    }

  private:
    void Run() {
        if (done_) {
            return;
        }
        done_ = true;
        handBack_();
        deleteLater();
    }

    std::function<void()> handBack_;
    bool done_ = false;
};

}  // namespace

namespace mainunit {

std::string NoDataText(const std::string& path) {
    return "The file \"" + path + "\" holds no data for this chip.";
}

bool IsExistingFile(const std::string& path) {
    std::error_code error;
    return !path.empty() && std::filesystem::is_regular_file(path, error);
}

void KeepAbove(QWidget* window, QWidget* owner) {
    if (window == nullptr || owner == nullptr || owner->windowHandle() == nullptr) {
        return;
    }
    window->winId();  // creates the native window, so it has a handle
    if (QWindow* handle = window->windowHandle()) {
        handle->setTransientParent(owner->windowHandle());
    }
}

}  // namespace mainunit

using namespace mainunit;

std::string ReleaseDateDigits(const std::string& buildDate) {
    std::string digits;
    for (char c : buildDate) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digits += c;
        }
    }
    // "dd.mm.yyyy": day and month first.
    if (digits.size() == 8 && buildDate.size() == 10 && buildDate[2] == '.' &&
        buildDate[5] == '.') {
        return digits.substr(4, 4) + digits.substr(2, 2) + digits.substr(0, 2);
    }
    return digits;
}

std::string MainCaption() {
    return "Zelvanor Vers " + ReleaseDateDigits(ZELVANOR_RELEASE_DATE);
}

TMainForm::TMainForm(Options options, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint |
                              Qt::WindowStaysOnTopHint),
      options_(std::move(options)) {
    setWindowTitle(QString::fromStdString(MainCaption()));
    setWindowIcon(platform::ProgramIcon());
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(11);
    setFont(font);

    auto* client = new QWidget(this);
    client->setFixedSize(kClientWidthPx, kClientHeightPx);
    setCentralWidget(client);

    Label1 = new QLabel(QStringLiteral("0.0 s"), client);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->move(232, 8);
    // Room up to the Redo button, so longer times are not cut.
    Label1->resize(274 - 232 - 2, 16);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    ProgressBar1 = new QProgressBar(client);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(8, 6, 217, 16);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    RedoButton = new QPushButton(QStringLiteral("&Redo"), client);
    RedoButton->setObjectName(QStringLiteral("RedoButton"));
    RedoButton->setGeometry(274, 4, 44, 20);
    RedoButton->setAutoDefault(false);
    connect(RedoButton, &QPushButton::clicked, this, &TMainForm::RedoButtonClick);

    CreateMenus();

    // A typed name need not exist: the load reports a file it cannot read.
    OpenDialog1 = platform::NewFileDialog(this, QFileDialog::AcceptOpen);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));

    QCom = std::make_unique<T_QCCom32>(options_.Driver);
    QCom->SetResponseTime(1000);
    QCom->SetRts(false);
    QCom->SetDtr(false);
    QCom->SetBreak(false);
    QCom->SetBaud(9600);
    QCom->SetParity('N');
    QCom->SetDatabits(8);
    QCom->SetStopbits(1);
    QCom->SetPort(1);
    QCom->SetShowErrors(true);
    Engine.QCom = QCom.get();

    SaveDialog1 = platform::NewFileDialog(this, QFileDialog::AcceptSave);
    SaveDialog1->setObjectName(QStringLiteral("SaveDialog1"));
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite);
    // The boxes and file dialogs stand above this window, which stays on top.
    platform::SetBoxMainWindow(this);

    Timer1 = new QTimer(this);
    Timer1->setInterval(100);
    connect(Timer1, &QTimer::timeout, this, &TMainForm::Timer1Timer);
    Timer1->start();

    if (options_.TrayIcon) {
        RxTrayIcon = new platform::TrayIcon(platform::ProgramIcon(), this);
        connect(RxTrayIcon, &platform::TrayIcon::Clicked, this, &TMainForm::RxTrayIconClick);
    }

    Closetimer = new QTimer(this);
    Closetimer->setInterval(1000);
    connect(Closetimer, &QTimer::timeout, this, &TMainForm::ClosetimerTimer);

    pendingStart_ = new QTimer(this);
    pendingStart_->setInterval(kPendingStartPollMs);
    connect(pendingStart_, &QTimer::timeout, this, [this] {
        if (!TProgThread::Running()) {
            pendingStart_->stop();
            LaunchThread();
        }
    });

    // Fixed size: the client area, or the menu bar's width where the
    // captions need more room than the client area gives them.
    const int width = std::max(kClientWidthPx, menuBar()->sizeHint().width());
    client->setFixedWidth(width);
    setFixedSize(width, menuBar()->sizeHint().height() + kClientHeightPx);

    FormCreate();
}

TMainForm::~TMainForm() {
    // The job holds Engine and QCom: it must have ended before they go.
    TProgThread::WaitForRunningJob();
    Engine.QCom = nullptr;
}

void TMainForm::CreateMenus() {
    QMenuBar* bar = menuBar();
    auto item = [this](QMenu* menu, const char* caption, void (TMainForm::*handler)()) {
        QAction* action = menu->addAction(QString::fromUtf8(caption));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    auto barItem = [this, bar](const char* caption, void (TMainForm::*handler)()) {
        QAction* action = bar->addAction(QString::fromUtf8(caption));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };

    Parameter1 = barItem("&Parameter", &TMainForm::Parameter1Click);
    Buffer1 = bar->addMenu(QStringLiteral("&Buffer"));
    LoadfromDisk1 = Buffer1->addMenu(QStringLiteral("&Load from Disk"));
    AsaBinaryFile1 = item(LoadfromDisk1, "As a &Binary File", &TMainForm::AsaBinaryFile1Click);
    AsaIntelHexFile1 =
        item(LoadfromDisk1, "As a &Intel-Hex File", &TMainForm::AsaIntelHexFile1Click);
    WritetoDisk1 = item(Buffer1, "&Write to Disk", &TMainForm::WritetoDisk1Click);
    Edit1 = item(Buffer1, "&Edit", &TMainForm::Edit1Click);
    Clearto001 = item(Buffer1, "Fill with $&00", &TMainForm::Clearto001Click);
    ClearwithFF1 = item(Buffer1, "Fill with $&FF", &TMainForm::ClearwithFF1Click);
    ShowDifferences1 = item(Buffer1, "Show Differences", &TMainForm::ShowDifferences1Click);

    Device1 = bar->addMenu(QStringLiteral("&Device"));
    ReadCodeMemorytoBuffer1 =
        item(Device1, "Read Code Memory to Buffer", &TMainForm::ReadCodeMemorytoBuffer1Click);
    ReadDataMemorytoBuffer1 =
        item(Device1, "Read Data Memory to Buffer", &TMainForm::ReadDataMemorytoBuffer1Click);
    ProgramCodeMemoryfromBuffer1 =
        item(Device1, "Write Buffer to Code Memory", &TMainForm::ProgramCodeMemoryfromBuffer1Click);
    ProgramDataMemoryfromBuffer1 =
        item(Device1, "Write Buffer to Data Memory", &TMainForm::ProgramDataMemoryfromBuffer1Click);
    CompareCodeMemorytoBuffer1 =
        item(Device1, "Compare Code Memory to Buffer", &TMainForm::CompareCodeMemorytoBuffer1Click);
    CompareDataMemorytoBuffer1 =
        item(Device1, "Compare Data Memory to Buffer", &TMainForm::CompareDataMemorytoBuffer1Click);
    WriteLockBits1 = item(Device1, "Write Lock Bits", &TMainForm::WriteLockBits1Click);
    ChipErase1 = item(Device1, "Chip Erase", &TMainForm::ChipErase1Click);
    Reset1 = item(Device1, "Chip Reset ", &TMainForm::Reset1Click);

    Debug1 = barItem("&Terminal", &TMainForm::Debug1Click);
    About1 = barItem("&About", &TMainForm::About1Click);
    Hide1 = barItem("Hi&de", &TMainForm::Hide1Click);
    Help1 = barItem("&Help", &TMainForm::Help1Click);
    new DeviceAccessKey(bar, Device1);
}

// --- Start-up, show and the status poll ------------------------------------

void TMainForm::FormCreate() {
    const std::string path = options_.IniPath.empty()
                                 ? SettingsPathForProgram(platform::ProgramFile())
                                 : options_.IniPath;
    ini_ = std::make_unique<platform::IniFile>(path);
    Parameter1->setEnabled(!Settings.Secure);
}

void TMainForm::FormShow() {
    // While a job or a Terminal file command holds the port, once the program
    // is ending (a show that was still queued when the window closed), and
    // once the command-line run has started, a show is only a show: the
    // settings and the port must not change under them.
    if (Status.AutoClose.load() || !ApplyPortSettings()) {
        return;
    }
    // A named path that exists and is not a folder starts the command-line
    // run; a FIFO or a pipe among them is refused by the load, never waited on.
    const bool commandLineRun =
        !options_.Arguments.empty() && NamesAFile(options_.Arguments.front());
    const FileResult written = zelvanor::WriteSettings(*ini_, Settings);
    if (!written.ok) {
        if (commandLineRun) {
            EndRunWithoutSettings(written.error);
        } else {
            platform::ShowMessageBox(BoxKind::Error, written.error, BoxButtons::Ok);
        }
        return;
    }
    Status.Progress.store(0);
    QCoreApplication::processEvents();
    if (!PortIsFree(Engine)) {
        return;  // a command that waited among those messages started a job
    }
    if (!options_.Arguments.empty()) {
        commandLineFile_ = options_.Arguments.front();
    }
    if (!commandLineRun) {
        StartIdleJob();
        Engine.Extent.WholeBuffer.store(true);
        return;
    }

    // The command-line run: load the file, write it into code memory, close.
    platform::SleepMs(kCommandLineLoadPauseMs);
    const bool hex = EqualsIgnoringCase(Extension(commandLineFile_), "HEX");
    const FileResult loaded =
        hex ? LoadHexQuietly(commandLineFile_) : LoadBinaryQuietly(commandLineFile_);
    Engine.Extent.WholeBuffer.store(false);
    Status.AutoClose.store(true);
    // Nothing of a file that could not be read reaches the chip, nor buffer
    // cells that no file gave (a file that stored nothing for this chip); the
    // run closes as any command-line run does, also while the box is open.
    if (!loaded.ok || Engine.Extent.LastLoadedIndex.load() < 0) {
        commandLineExit_ = kExitFileUnreadable;
        Status.CloseRequested.store(true);
        ReportFileError(loaded.ok ? NoDataText(commandLineFile_) : loaded.error, true);
        return;
    }
    commandLineExit_ = kExitNoDevice;  // until the write reports the chip
    commandLineJobPending_ = true;
    // The lines go idle first, on the job thread, as before the Device
    // menu's write: the port's open may have clocked a stray bit into a chip
    // that RESET holds in programming mode (RESET on an inverted line, SCL on
    // RTS or DTR, both of which the open raises), and only a RESET edge
    // clears it.
    if (!StartJob(kJobWriteCode, true)) {
        if (commandLineJobPending_) {
            commandLineJobPending_ = false;
            commandLineExit_ = Status.Ending.load() ? kExitStopped : kExitJobNotStarted;
        }
        Status.CloseRequested.store(true);
    }
}

void TMainForm::EndRunWithoutSettings(const std::string& error) {
    // The settings in memory are not the user's: a write with them could
    // drive the wrong lines. Nothing reaches the chip, and the run closes as
    // any command-line run does, also while the box is open.
    commandLineFile_ = options_.Arguments.front();
    Status.AutoClose.store(true);
    commandLineExit_ = kExitSettingsUnusable;
    Status.CloseRequested.store(true);
    platform::ShowMessageBox(BoxKind::Error, error + "\rNothing was written to the chip.",
                             BoxButtons::Ok);
}

void TMainForm::Timer1Timer() {
    const bool busy = Status.Busy.load();
    ProgressBar1->setValue(std::clamp(Status.Progress.load(), 0, 100));
    Parameter1->setEnabled(!busy && !Settings.Secure);
    Buffer1->menuAction()->setEnabled(!busy);
    const bool editorOpen = EditForm != nullptr && EditForm->isVisible();
    Device1->menuAction()->setEnabled(!editorOpen && !busy);
    RedoButton->setEnabled(!busy);
    const bool dataMemory = Settings.Device == kAT89S8252;
    ReadDataMemorytoBuffer1->setEnabled(dataMemory);
    ProgramDataMemoryfromBuffer1->setEnabled(dataMemory);
    CompareDataMemorytoBuffer1->setEnabled(dataMemory);
    // Starting it again on later ticks would restart its interval.
    if (Status.CloseRequested.load() && !Closetimer->isActive()) {
        Closetimer->start();
    }
}

void TMainForm::ClosetimerTimer() {
    close();
}

void TMainForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (event->spontaneous()) {
        return;
    }
    if (!shownBefore_) {
        // Centred at the first show; afterwards where the user left it.
        shownBefore_ = true;
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    // The show handler runs right after the window is up, so that the
    // messages it lets through find the window visible.
    QTimer::singleShot(0, this, &TMainForm::FormShow);
}

void TMainForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && minimisedByHide_ &&
        !(windowState() & Qt::WindowMinimized)) {
        // Brought back after Hide minimised it: the same as a show from the
        // tray icon.
        minimisedByHide_ = false;
        QTimer::singleShot(0, this, &TMainForm::FormShow);
    }
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // The program ends with this window. A running job is stopped, and the
    // main block waits for its end steps before the port and the windows go;
    // from here on nothing reopens the port or starts a job (PortRule).
    Status.Ending.store(true);
    Timer1->stop();
    Closetimer->stop();
    StopRunningWork();
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window != this) {
            window->hide();
        }
    }
    event->accept();
    emit Closed();
}

void TMainForm::StopRunningWork() {
    // The one place where the close stops what runs.
    if (DebugForm != nullptr) {
        DebugForm->StopFileCommand();  // no further line, no capture file
    }
    if (pendingStart_->isActive()) {
        // A job that was still waiting for the previous thread's last steps
        // never starts once the window has gone.
        pendingStart_->stop();
        Status.Busy.store(false);
        if (commandLineJobPending_) {
            commandLineJobPending_ = false;
            commandLineExit_ = kExitStopped;
        }
    }
    // The job skips its remaining waits and bytes within milliseconds, still
    // takes the chip out of programming mode, and reports itself stopped.
    TProgThread::RequestStop(Engine);
}

// --- Small commands --------------------------------------------------------

void TMainForm::FocusHandBack() {
    if (DebugForm != nullptr && DebugForm->isVisible()) {
        DebugForm->activateWindow();
        DebugForm->Console1->setFocus(Qt::OtherFocusReason);
    }
}

void TMainForm::Edit1Click() {
    EditForm->show();
    EditForm->raise();
    EditForm->activateWindow();
}

void TMainForm::ShowDifferences1Click() {
    CompDifForm->show();
    CompDifForm->raise();
    CompDifForm->activateWindow();
}

void TMainForm::About1Click() {
    const bool active = AboutForm->isActiveWindow();
    AboutForm->show();
    AboutForm->raise();
    AboutForm->activateWindow();
    if (active || DebugForm == nullptr || !DebugForm->isVisible()) {
        FocusHandBack();
        return;
    }
    new AfterActivation(AboutForm, [this] { FocusHandBack(); });
}

void TMainForm::Debug1Click() {
    DebugForm->show();
    DebugForm->raise();
    DebugForm->activateWindow();
    DebugForm->Console1->setFocus(Qt::OtherFocusReason);
}

void TMainForm::Hide1Click() {
    if (HidesToTray()) {
        hide();
        return;
    }
    // Without a tray nothing could bring a hidden window back.
    minimisedByHide_ = true;
    showMinimized();
}

bool TMainForm::HidesToTray() const {
    return RxTrayIcon != nullptr && RxTrayIcon->IsShown();
}

void TMainForm::RxTrayIconClick() {
    // Back from wherever it was put: hidden by Hide, minimised (window
    // managers may draw a minimise button the window asks not to have), or
    // behind other windows. Showing a hidden window runs the show handler.
    if (!isVisible()) {
        show();
    }
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

void TMainForm::Help1Click() {
    platform::ShowHelp(QString::fromLatin1(kHelpFile));
}

void TMainForm::Parameter1Click() {
    // Either button reopens the port, which would cut a job or a Terminal
    // file command off it: refused like the device commands.
    if (DeviceCommandRefused()) {
        return;
    }
    ComParaForm->Fill(Settings);
    KeepAbove(ComParaForm, this);
    const bool ok = ComParaForm->ShowModal() == 1;
    if (Status.Ending.load()) {
        return;  // a close or a signal ended the dialog: the port stays closed
    }
    if (ok) {
        ComParaForm->CopyBack(Settings);
        if (!WriteSettings()) {
            FocusHandBack();
            return;  // reported; the port stays as it is
        }
    }
    if (ApplyPortSettings()) {
        StartIdleJob();
    }
    FocusHandBack();
}

// --- The seven windows -----------------------------------------------------

void CreateWindows(TMainForm::Options options) {
    MainForm = new TMainForm(std::move(options));
    ComParaForm = new TComParaForm();
    EditForm = new TEditForm(MainForm->Engine);
    LockBitForm = new TLockBitForm();
    AboutForm = new TAboutForm();
    DebugForm = new TDebugForm(MainForm->Engine);
    CompDifForm = new TCompDifForm();
}

void DestroyWindows() {
    // A job reaches the windows through its hooks until it has ended.
    TProgThread::WaitForRunningJob();
    delete CompDifForm;
    CompDifForm = nullptr;
    delete DebugForm;
    DebugForm = nullptr;
    delete AboutForm;
    AboutForm = nullptr;
    delete LockBitForm;
    LockBitForm = nullptr;
    delete EditForm;
    EditForm = nullptr;
    delete ComParaForm;
    ComParaForm = nullptr;
    delete MainForm;
    MainForm = nullptr;
}

void FillJobHooks() {
    JobHooks& hooks = MainForm->Hooks;
    hooks.OnJobTerminated = [](JobCode job, bool deviceFound, bool differencesFound) {
        if (MainForm != nullptr) {
            MainForm->JobTerminated(job, deviceFound, differencesFound);
        }
    };
    hooks.OnShowElapsed = [](const std::string& text) {
        if (MainForm != nullptr) {
            MainForm->ShowElapsed(text);
        }
    };
    hooks.OnReloadEditor = [] {
        if (EditForm != nullptr) {
            EditForm->Refresh();
        }
    };
    hooks.OnClearDifferences = [] {
        if (CompDifForm != nullptr) {
            CompDifForm->ClearDifferences();
        }
    };
    hooks.OnAddDifference = [](const std::string& line) {
        if (CompDifForm != nullptr) {
            CompDifForm->AddDifference(line);
        }
    };
}

}  // namespace zelvanor
