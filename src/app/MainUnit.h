// The main window: the menus, the progress display, the one serial port
// component, the device buffer and the jobs that run on it.
//
// The window starts every device operation as a job (StartJob), keeps its
// menus in step with the job status through a 100 ms poll (Timer1Timer), and
// with a file named on the command line programs it into code memory and then
// closes itself (Closetimer).
//
// One class over three files: MainUnit.cpp (window, menus, start-up, poll,
// close), DeviceCommands.cpp (jobs and the Device menu, Redo, results) and
// BufferCommands.cpp (the Buffer menu and the settings and file calls).
#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/ExitStatus.h"
#include "app/core/FileResult.h"
#include "programming/ProgUnit.h"
#include "programming/SharedTypes.h"
#include "serial/QCCom32.h"

class QAction;
class QCloseEvent;
class QEvent;
class QFileDialog;
class QLabel;
class QMenu;
class QProgressBar;
class QPushButton;
class QShowEvent;
class QTimer;

namespace zelvanor {

namespace platform {
class CommDriver;
class IniFile;
class TrayIcon;
}  // namespace platform

// The caption's release date as eight digits, year, month, day, from the
// build's date ("dd.mm.yyyy" or already "yyyymmdd").
std::string ReleaseDateDigits(const std::string& buildDate);
// "Zelvanor Vers " and the release date.
std::string MainCaption();

// Texts of the device commands.
inline constexpr char kEraseQuestion[] = "Erase Data and Code memory\rAre you sure ?";
inline constexpr char kNoDeviceText[] = "Found no device on this serial port !";
inline constexpr char kDifferencesText[] = "Found differences during compare !";

class TMainForm : public QMainWindow {
    Q_OBJECT

  public:
    struct Options {
        // The command line without the program's own name; only the first
        // argument counts.
        std::vector<std::string> Arguments;
        // The settings file; empty: beside the program file, named after it.
        std::string IniPath;
        // Opens the ports; null: the system driver (ZELVANOR_COM<n>).
        platform::CommDriver* Driver = nullptr;
        // The tray icon; off in tests that must not depend on the desktop.
        bool TrayIcon = true;
        // Starts a job thread (throws when the system refuses one); null:
        // TProgThread::Start. Tests put a failing one in its place.
        std::function<void(EngineContext&, const JobHooks&)> StartThread;
    };

    explicit TMainForm(Options options, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Everything the engine works on: settings, status, Buffer, its extent,
    // Job and LockByte. Owned here, handed to every job.
    EngineContext Engine;
    DeviceBuffer& Buffer = Engine.Buffer;
    ProgrammerSettings& Settings = Engine.Settings;
    JobStatus& Status = Engine.Status;
    // The hooks every job gets; the main block fills them (FillJobHooks).
    JobHooks Hooks;

    // Components, in the order in which they are created.
    QLabel* Label1;
    QProgressBar* ProgressBar1;
    QPushButton* RedoButton;
    QFileDialog* OpenDialog1;
    std::unique_ptr<T_QCCom32> QCom;
    QFileDialog* SaveDialog1;
    QTimer* Timer1;
    platform::TrayIcon* RxTrayIcon = nullptr;
    QTimer* Closetimer;

    // The menu bar, in order.
    QAction* Parameter1;
    QMenu* Buffer1;
    QMenu* LoadfromDisk1;
    QAction* AsaBinaryFile1;
    QAction* AsaIntelHexFile1;
    QAction* WritetoDisk1;
    QAction* Edit1;
    QAction* Clearto001;
    QAction* ClearwithFF1;
    QAction* ShowDifferences1;
    QMenu* Device1;
    QAction* ReadCodeMemorytoBuffer1;
    QAction* ReadDataMemorytoBuffer1;
    QAction* ProgramCodeMemoryfromBuffer1;
    QAction* ProgramDataMemoryfromBuffer1;
    QAction* CompareCodeMemorytoBuffer1;
    QAction* CompareDataMemorytoBuffer1;
    QAction* WriteLockBits1;
    QAction* ChipErase1;
    QAction* Reset1;
    QAction* Debug1;
    QAction* About1;
    QAction* Hide1;
    QAction* Help1;

    // Event handlers.
    void FormCreate();
    void FormShow();
    void Timer1Timer();
    void ClosetimerTimer();
    void RxTrayIconClick();

    // Commands of the menu bar and the Redo button.
    void Parameter1Click();
    void AsaBinaryFile1Click();
    void AsaIntelHexFile1Click();
    void WritetoDisk1Click();
    void Edit1Click();
    void Clearto001Click();
    void ClearwithFF1Click();
    void ShowDifferences1Click();
    void ReadCodeMemorytoBuffer1Click();
    void ReadDataMemorytoBuffer1Click();
    void ProgramCodeMemoryfromBuffer1Click();
    void ProgramDataMemoryfromBuffer1Click();
    void CompareCodeMemorytoBuffer1Click();
    void CompareDataMemorytoBuffer1Click();
    void WriteLockBits1Click();
    void ChipErase1Click();
    void Reset1Click();
    void RedoButtonClick();
    void Debug1Click();
    void About1Click();
    void Hide1Click();
    void Help1Click();

    // Starts the job `code` while the port is free (PortRule): sets Job and
    // Busy, then starts the self-freeing job thread. The job's other inputs
    // are in place before the call. With idleLinesFirst (the Device-menu
    // commands, the command-line write) the thread first puts the lines into
    // their idle state. False when anything held the port, or when no thread
    // could be started (said in a box); then no job runs.
    bool StartJob(JobCode code, bool idleLinesFirst = false);
    // Starts the idle-lines job unless one is running, after letting waiting
    // messages run (a command among them takes precedence).
    void StartIdleJob();
    // The termination handler: the result boxes of the job that ended (none
    // for a job that was stopped).
    void JobTerminated(JobCode job, bool deviceFound, bool differencesFound);
    // The window's close: stops everything that runs (the job), so the program
    // can end within moments whatever the delays.
    void StopRunningWork();
    // OnShowElapsed: the elapsed-time text beside the progress bar.
    void ShowElapsed(const std::string& text);

    // The settings, through the INI object.
    void ReadSettings();
    bool WriteSettings();
    // Reads the settings and reopens the port with them, while the port is
    // free (PortRule); false, doing nothing, while anything holds it.
    bool ApplyPortSettings();
    // The buffer files. The loaders also reload an open buffer editor; the
    // callers report a failure.
    FileResult LoadBinary(const std::string& path, bool quiet);
    FileResult LoadHex(const std::string& path, bool quiet);
    FileResult SaveBinary(const std::string& path);
    void FillBuffer(uint8_t value);
    // Reloads an open buffer editor from the buffer.
    void RefreshEditor();

    platform::IniFile& Ini() { return *ini_; }
    const std::string& CommandLineFile() const { return commandLineFile_; }
    // The process's exit status once the window has closed (ExitStatus): 0
    // after a run without a command-line file.
    int ExitCode() const;
    // Whether Hide made the window invisible (true) or minimised it (no tray).
    bool HidesToTray() const;

  signals:
    // The window has closed: the program ends (the main block quits the
    // message loop).
    void Closed();

  protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateMenus();
    void FocusHandBack();
    // True while anything holds the port (PortRule): a device command, Redo
    // or Parameter then does nothing else. A running file command is said in
    // a box; the focus is handed back unless the program is ending.
    bool DeviceCommandRefused();
    void RunDeviceJob(JobCode code, bool wholeBuffer);
    void LoadFromDialog(bool hex);
    FileResult LoadBinaryQuietly(const std::string& path);
    FileResult LoadHexQuietly(const std::string& path);
    std::string StartFolder() const;
    // Shows why a file could not be read or written; `forTheChip` adds that
    // nothing reached the chip.
    void ReportFileError(const std::string& error, bool forTheChip);
    // Starts the job thread for the job that StartJob has set up; false, with
    // Busy cleared and the reason in a box, when the system gives no thread.
    bool LaunchThread();
    // The command-line run's settings could not be read or written back.
    void EndRunWithoutSettings(const std::string& error);

    Options options_;
    std::unique_ptr<platform::IniFile> ini_;
    std::string commandLineFile_;
    // The filter entry chosen when each dialog was last confirmed.
    qsizetype openFilterIndex_ = 0;
    qsizetype saveFilterIndex_ = 0;
    bool shownBefore_ = false;
    // The command-line run: the result of its write job, once it has ended.
    bool commandLineJobPending_ = false;
    int commandLineExit_ = 0;
    // Hide minimised the window (no tray); the restore counts as a show.
    bool minimisedByHide_ = false;
    // A job waits until the previous job thread has finished its end steps.
    QTimer* pendingStart_;
};

extern TMainForm* MainForm;

// The seven windows of the program, created hidden in this order: MainForm,
// ComParaForm, EditForm, LockBitForm, AboutForm, DebugForm, CompDifForm. Each
// is held by its global variable and lives until DestroyWindows.
void CreateWindows(TMainForm::Options options);
void DestroyWindows();
// Fills MainForm->Hooks: the result boxes, the editor reload, the differences
// list and the elapsed time. Before the first job.
void FillJobHooks();

}  // namespace zelvanor
