// The Terminal window: the programmer's serial port as a plain text terminal
// to the BASIC interpreter on the chip. It has no port of its own; it uses the
// main window's port component at the terminal baud rate.
//
// A 50 ms poll runs from creation to the end of the program, also while the
// window is hidden: what the chip sends is written into the console, and the
// characters typed into the console go to the chip, one per tick. The poll
// stands aside while a device job runs, except during the chip-reset job.
//
// The File menu moves a BASIC program between a file and the interpreter: a
// source file is sent line by line, each line answered by the prompt ">", and
// the listing that "LIST" produces is captured into a file without the
// interpreter's framing. Neither starts while a job runs, and no job starts
// while one of them runs (FileCommandRunning).
//
// TXD is shared with the programming signals, so the Terminal sends only
// while RESET is not assigned to TXD, and releases the break before each
// write.
#pragma once

#include <QMainWindow>
#include <cstdint>
#include <string>

#include "programming/SharedTypes.h"

class QAction;
class QFileDialog;
class QMenu;
class QPushButton;
class QTimer;
class QWidget;

namespace zelvanor {

namespace platform {
class Console;
}

// True while a File command of the Terminal runs (from its start to its end
// step, dialogs included). The job starter refuses to start a job then: the
// command writes on TXD, which a job drives as a programming line.
bool FileCommandRunning();

// The captured listing without the interpreter's framing: the first echo of
// "LIST\r\n", then the first "\r\nREADY\r\n", then the last prompt ">" (not
// for a listing `cut` at the capture's bound, which ends before its prompt).
std::string CleanListing(std::string captured, bool cut = false);

// How much of a capture that has grown past `limitBytes` is kept: up to the
// last line end (LF) within the limit; the whole capture when within it.
size_t CutAtLineEnd(const std::string& captured, size_t limitBytes);

// Held text keeps only what a console of `cols` × `rows` can still show once
// it is released into it at cursor column `startCol`: the console then shows
// exactly what it would have shown after the whole text. It is trimmed when
// it exceeds HeldTextBoundBytes, only where the console would go on exactly
// as after the whole text, and nothing is added: the text before the rows
// the console keeps goes, and so do the overwrites of its last row (CR
// without LF) that later ones cover. False when that could not bring the text
// within the bound (rows of bytes that show nothing) and it was cut at the
// bound instead.
size_t HeldTextBoundBytes(int cols, int rows);
bool TrimHeldText(std::string& held, int cols, int rows, int startCol);

// Whether the window accepts a new outer height: the height less 83 must be a
// whole multiple of 15 (a console line), negative multiples included. The
// width is not looked at.
bool TerminalCanResize(int newWidthPx, int newHeightPx);

class TDebugForm : public QMainWindow {
    Q_OBJECT

  public:
    // `engine` holds the port component (QCom), the settings and the job
    // status; it outlives the window.
    explicit TDebugForm(EngineContext& engine, QWidget* parent = nullptr);
    ~TDebugForm() override;

    // Components.
    QWidget* Panel1;
    QPushButton* Button3;  // "Hold" / "Update"
    QPushButton* Button2;  // "&Clear History"
    QPushButton* Button1;  // "&Exit"
    platform::Console* Console1;
    QTimer* Timer1;
    QMenu* File1;
    QAction* OpenBASICfile1;
    QAction* SendLISTtointerpreterandsavebuffertoaBASICfile1;
    QFileDialog* OpenDialog1;
    QFileDialog* SaveDialog1;

    // While set, received text collects in PendingText instead of the console.
    bool Hold = false;
    // Received bytes not yet written to the console.
    std::string PendingText;

    // The waits of the File commands. The interpreter's pace sets them; tests
    // shorten them.
    int32_t TransferResponseTimeMs = 2000;
    int32_t CaptureResponseTimeMs = 100;
    int32_t CapturePauseMs = 50;
    // A capture stops once more than this has arrived, should the chip never
    // fall silent; the lines that ended within it are saved, and a box says so.
    size_t CaptureLimitBytes = size_t{1} << 20;

    // Ends a running File command at its next step: a waiting read returns
    // at once, no further line is sent, and a capture writes no file. The
    // main window asks for it when it closes.
    void StopFileCommand();

    // Handlers.
    void Timer1Timer();
    void Button3Click();
    void Button2Click();
    void Button1Click();
    void FormCreate();
    void FormShow();
    void OpenBASICfile1Click();
    void SendLISTtointerpreterandsavebuffertoaBASICfile1Click();

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    T_QCCom32* Com() const { return engine_.QCom; }
    // Sends by the TXD rule: only while RESET is not on TXD, break released
    // first. True when the text went out.
    bool SendByRule(const std::string& text);
    void WriteToConsole(const std::string& text);
    // Refuses a File command while a job runs or another command runs;
    // otherwise marks one as running.
    bool BeginFileCommand();
    // Poll on and the end text emptied, in one step; then the File items are
    // usable again.
    void EndFileCommand();
    void FocusConsoleIfVisible();
    void PrepareDialog(QFileDialog* dialog);

    EngineContext& engine_;
    bool stopRequested_ = false;
    // The last client size the resize rule accepted; the size from the form
    // definition counts as accepted.
    QSize acceptedSize_;
};

extern TDebugForm* DebugForm;

}  // namespace zelvanor
