// The program's main block: calibrate the delay, make sure only one copy
// runs, create the seven windows, fill in the job hooks and run the message
// loop. With a file named on the command line the program writes it into the
// chip's code memory and closes itself about a second after the job.
//
// SIGINT, SIGTERM and SIGHUP close the main window like its close button (the
// running job is stopped, the chip leaves programming mode, the port closes);
// the program then exits with 128 + the signal's number. A second signal
// during that cleanup ends it at once.
//
// A command-line run also prints each of its message boxes on standard error,
// one line each as below. Once the program has begun to end (its main window
// closed, by the user, the command-line run or a signal), nothing waits for
// an answer: a box asked for then goes to standard error only.
//
// Testing aids (environment variables; the program reads them at start-up):
//   ZELVANOR_MESSAGES=stderr   message boxes are written to standard error
//                              (one line each, line breaks as " / ") and
//                              answered at once as if closed with their
//                              refusing button (Ok, Cancel), instead of being
//                              shown and waited for.
//   ZELVANOR_QUIT_AFTER_MS=<n> the main window closes <n> ms after start-up,
//                              as if its close button had been pressed.
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/DoubleStart.h"
#include "app/MainUnit.h"
#include "app/core/ExitStatus.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFile.h"
#include "platform/ShutdownSignals.h"
#include "platform/widgets/QtMessageBox.h"
#include "programming/Precise_Delay.h"
#include "programming/ProgUnit.h"
#include "sim/SimTarget.h"

namespace {

using zelvanor::platform::BoxAnswer;
using zelvanor::platform::BoxButtons;
using zelvanor::platform::BoxKind;

const char* KindName(BoxKind kind) {
    switch (kind) {
        case BoxKind::Plain:
            return "Message";
        case BoxKind::Information:
            return "Note";
        case BoxKind::Warning:
            return "Warning";
        case BoxKind::Error:
            return "Error";
        case BoxKind::Confirmation:
            return "Attention";
    }
    return "Message";
}

void PrintBoxLine(BoxKind kind, const std::string& text) {
    std::string line = text;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\r' || line[i] == '\n') {
            const size_t end = line.find_first_not_of("\r\n", i);
            line.replace(i, (end == std::string::npos ? line.size() : end) - i, " / ");
        }
    }
    std::fprintf(stderr, "%s: %s\n", KindName(kind), line.c_str());
    std::fflush(stderr);
}

BoxAnswer PrintBox(BoxKind kind, const std::string& text, BoxButtons buttons) {
    PrintBoxLine(kind, text);
    return zelvanor::platform::DefaultAnswer(buttons);
}

// Set once the main window has closed: boxes no longer wait for anybody.
std::atomic<bool> Ending{false};
// The boxes on the screen, and whether each is also printed (a command-line
// run, so that a script sees why it failed).
zelvanor::platform::MessageBoxHandler ScreenBoxes;
bool EchoBoxes = false;

BoxAnswer ProgramBox(BoxKind kind, const std::string& text, BoxButtons buttons) {
    if (Ending.load() || !ScreenBoxes) {
        return PrintBox(kind, text, buttons);
    }
    if (EchoBoxes) {
        PrintBoxLine(kind, text);
    }
    return ScreenBoxes(kind, text, buttons);
}

void InstallMessageBoxes(bool commandLine) {
    const char* mode = std::getenv("ZELVANOR_MESSAGES");
    if (mode != nullptr && std::strcmp(mode, "stderr") == 0) {
        zelvanor::platform::SetMessageBoxHandler(&PrintBox);
        return;
    }
    zelvanor::platform::InstallQtMessageBoxHandler();
    EchoBoxes = commandLine;
    ScreenBoxes = zelvanor::platform::SetMessageBoxHandler(&ProgramBox);
}

void ScheduleTestQuit() {
    const char* value = std::getenv("ZELVANOR_QUIT_AFTER_MS");
    if (value == nullptr || *value == '\0') {
        return;
    }
    char* end = nullptr;
    const long ms = std::strtol(value, &end, 10);
    if (*end != '\0' || ms < 0) {
        return;
    }
    QTimer::singleShot(static_cast<int>(ms), zelvanor::MainForm, [] {
        if (zelvanor::MainForm != nullptr) {
            zelvanor::MainForm->close();
        }
    });
}

// The simulated target's chip file could not be saved at a port's close:
// said in a message box (after the call that closed the port, not inside it;
// on standard error once the program is ending), and a command-line run that
// wrote the chip ends with kExitChipFileNotSaved.
bool ChipFileNotSaved = false;
std::vector<std::string> UnreportedSaveFailures;

void ReportSaveFailures() {
    while (!UnreportedSaveFailures.empty()) {
        const std::string error = UnreportedSaveFailures.front();
        UnreportedSaveFailures.erase(UnreportedSaveFailures.begin());
        zelvanor::platform::ShowMessageBox(BoxKind::Error, error, BoxButtons::Ok);
    }
}

void WatchChipFileSaves() {
    zelvanor::sim::SetSaveFailureHandler([](const std::string& error) {
        ChipFileNotSaved = true;
        UnreportedSaveFailures.push_back(error);
        QTimer::singleShot(0, qApp, &ReportSaveFailures);
    });
}

// The signal handlers only write into a pipe; its notifier turns a signal into
// a close of the main window on the event loop.
void WatchShutdownSignals() {
    const int fd = zelvanor::platform::InstallShutdownSignals();
    if (fd < 0) {
        return;
    }
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, zelvanor::MainForm);
    QObject::connect(notifier, &QSocketNotifier::activated, zelvanor::MainForm, [notifier] {
        if (zelvanor::platform::TakeShutdownSignal() == 0) {
            return;
        }
        notifier->setEnabled(false);
        if (zelvanor::MainForm != nullptr) {
            zelvanor::MainForm->close();
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    zelvanor::CalibrateDelay();

    QApplication app(argc, argv);
    // The main window alone ends the program; closing the last of the other
    // windows while it is hidden must not.
    QApplication::setQuitOnLastWindowClosed(false);
    zelvanor::sim::RegisterSimScheme();
    InstallMessageBoxes(argc > 1);
    WatchChipFileSaves();

    if (!zelvanor::DoubleStart(zelvanor::platform::ProgramFile())) {
        return zelvanor::kExitAlreadyRunning;  // another copy runs; none of our windows exists
    }

    zelvanor::TMainForm::Options options;
    for (int i = 1; i < argc; ++i) {
        options.Arguments.emplace_back(argv[i]);
    }
    zelvanor::CreateWindows(std::move(options));
    zelvanor::FillJobHooks();
    WatchShutdownSignals();
    QObject::connect(zelvanor::MainForm, &zelvanor::TMainForm::Closed, &app,
                     [] { Ending.store(true); });
    QObject::connect(zelvanor::MainForm, &zelvanor::TMainForm::Closed, &app,
                     &QCoreApplication::quit, Qt::QueuedConnection);
    ScheduleTestQuit();

    // The loop shows the main window first, which runs its show handler.
    QTimer::singleShot(0, zelvanor::MainForm, [] { zelvanor::MainForm->show(); });
    app.exec();

    // The close has asked a running job to stop; its end steps take the chip
    // out of programming mode, and the port closes only after them.
    zelvanor::TProgThread::WaitForRunningJob();
    int exitCode = zelvanor::MainForm->ExitCode();
    const bool commandLineRun = zelvanor::MainForm->Status.AutoClose.load();
    zelvanor::DestroyWindows();  // closes the port: the last save of a chip file
    ReportSaveFailures();
    if (commandLineRun && ChipFileNotSaved && exitCode == zelvanor::kExitWritten) {
        exitCode = zelvanor::kExitChipFileNotSaved;
    }
    zelvanor::EndDoubleStart();
    if (const int signal = zelvanor::platform::TakeShutdownSignal(); signal != 0) {
        return zelvanor::kExitSignalBase + signal;
    }
    return exitCode;
}
