// The main window's device commands: starting jobs and their end, the
// Device menu, Redo, the result messages and the command-line run's status.
#include "MainUnit.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <string>

#include "app/CompDifUnit.h"
#include "app/EditUnit.h"
#include "app/LockBitUnit.h"
#include "app/MainUnitShared.h"
#include "app/core/BufferFiles.h"
#include "platform/MessageBox.h"
#include "platform/widgets/Beep.h"
#include "platform/widgets/QtMessageBox.h"
#include "terminal/DebugUnit.h"
#include "terminal/PortRule.h"

namespace zelvanor {

using platform::BoxAnswer;
using platform::BoxButtons;
using platform::BoxKind;
using namespace mainunit;

// --- Jobs ------------------------------------------------------------------

bool TMainForm::StartJob(JobCode code, bool idleLinesFirst) {
    // One job at a time; a Terminal file command writes on TXD, which the job
    // would drive; once the window has closed the program only waits for the
    // last job, and a dialog that the close ended must not start another.
    if (!PortIsFree(Engine)) {
        return false;
    }
    Engine.Job.store(code);
    Engine.IdleLinesFirst.store(idleLinesFirst);
    Status.Busy.store(true);
    if (TProgThread::Running()) {
        // The previous job has dropped Busy but its thread still runs its
        // last synchronised steps; two threads must never share the port.
        pendingStart_->start();
        return true;
    }
    return LaunchThread();
}

bool TMainForm::LaunchThread() {
    try {
        if (options_.StartThread) {
            options_.StartThread(Engine, Hooks);
        } else {
            TProgThread::Start(Engine, Hooks);
        }
        return true;
    } catch (const std::exception& error) {
        // No thread: nothing will end this job, so nothing may wait for it.
        Status.Busy.store(false);
        std::string text = std::string("The job could not be started: ") + error.what();
        if (commandLineJobPending_) {
            commandLineJobPending_ = false;
            commandLineExit_ = kExitJobNotStarted;
            Status.CloseRequested.store(true);
            text += "\rNothing was written to the chip.";
        }
        platform::ShowMessageBox(BoxKind::Error, text, BoxButtons::Ok);
        return false;
    }
}

void TMainForm::StartIdleJob() {
    if (!PortIsFree(Engine)) {
        return;
    }
    Engine.Job.store(kJobIdle);
    QCoreApplication::processEvents();
    StartJob(kJobIdle);
}

void TMainForm::JobTerminated(JobCode job, bool deviceFound, bool differencesFound) {
    // A stopped job did not finish its work: it has no result to show.
    const bool stopped = Status.Stopped.load();
    if (commandLineJobPending_ && job == kJobWriteCode) {
        commandLineJobPending_ = false;
        commandLineExit_ = stopped ? kExitStopped : deviceFound ? kExitWritten : kExitNoDevice;
    }
    if (job == kJobChipReset || job == kJobIdle || stopped) {
        return;
    }
    if (Status.Ending.load()) {
        return;  // the windows are gone; the program only waited for the job
    }
    // The result boxes are this window's, whichever window has the focus.
    const platform::ScopedBoxOwner owner(this);
    if (!deviceFound) {
        // A port that did not open says why on a second line; a chip that
        // does not answer on an open port keeps the single line.
        std::string text = kNoDeviceText;
        if (!QCom->GetOpened() && !QCom->LastError().empty()) {
            text += "\r" + QCom->LastError();
        }
        platform::Beep();
        platform::ShowMessageBox(BoxKind::Error, text, BoxButtons::Ok);
    }
    if (differencesFound) {
        platform::Beep();
        platform::ShowMessageBox(BoxKind::Information, kDifferencesText, BoxButtons::Ok);
    }
}

void TMainForm::ShowElapsed(const std::string& text) {
    Label1->setText(QString::fromStdString(text));
    // A long job's time ("12275.6 s" with slow delays) can need more room than
    // the label has before the Redo button: the button and the window's right
    // edge then move aside, so the time is never cut.
    const int neededPx = Label1->fontMetrics().horizontalAdvance(Label1->text()) + 2;
    if (neededPx <= Label1->width()) {
        return;
    }
    Label1->resize(neededPx, Label1->height());
    RedoButton->move(Label1->x() + neededPx + 2, RedoButton->y());
    QWidget* client = centralWidget();
    const int clientWidthPx = std::max(client->width(), RedoButton->x() + RedoButton->width() + 4);
    client->setFixedSize(clientWidthPx, client->height());
    setFixedSize(std::max(width(), clientWidthPx), height());
}

bool TMainForm::DeviceCommandRefused() {
    // Before the command asks or loads anything. A running job is shown by
    // the menus; a Terminal file command, which writes on TXD that a device
    // job drives, is said with a word; an ending program asks for nothing.
    switch (PortHeldBy(Engine)) {
        case PortHolder::Nobody:
            return false;
        case PortHolder::Ending:
            return true;
        case PortHolder::FileCommand:
            platform::ShowMessageBox(BoxKind::Information, kFileCommandRunningText, BoxButtons::Ok);
            break;
        case PortHolder::Job:
            break;
    }
    FocusHandBack();
    return true;
}

void TMainForm::RunDeviceJob(JobCode code, bool wholeBuffer) {
    if (DeviceCommandRefused()) {
        return;
    }
    if (wholeBuffer) {
        Engine.Extent.WholeBuffer.store(true);
    }
    StartJob(code, true);
    FocusHandBack();
}

void TMainForm::ReadCodeMemorytoBuffer1Click() {
    RunDeviceJob(kJobReadCode, true);
}
void TMainForm::ReadDataMemorytoBuffer1Click() {
    RunDeviceJob(kJobReadData, true);
}
void TMainForm::ProgramCodeMemoryfromBuffer1Click() {
    RunDeviceJob(kJobWriteCode, false);
}
void TMainForm::ProgramDataMemoryfromBuffer1Click() {
    RunDeviceJob(kJobWriteData, false);
}
void TMainForm::CompareCodeMemorytoBuffer1Click() {
    RunDeviceJob(kJobCompareCode, true);
}
void TMainForm::CompareDataMemorytoBuffer1Click() {
    RunDeviceJob(kJobCompareData, true);
}

void TMainForm::WriteLockBits1Click() {
    if (DeviceCommandRefused()) {
        return;
    }
    KeepAbove(LockBitForm, this);
    if (LockBitForm->ShowModal() == mrOk && PortIsFree(Engine)) {
        Engine.LockByte.store(LockBitForm->LockByte());
        StartJob(kJobLockBits, true);
    }
    FocusHandBack();
}

void TMainForm::ChipErase1Click() {
    if (DeviceCommandRefused()) {
        return;
    }
    const BoxAnswer answer =
        platform::ShowMessageBox(BoxKind::Confirmation, kEraseQuestion, BoxButtons::OkCancel);
    if (answer == BoxAnswer::Ok && PortIsFree(Engine)) {
        StartJob(kJobChipErase, true);
    }
    FocusHandBack();
}

void TMainForm::Reset1Click() {
    if (DeviceCommandRefused()) {
        return;
    }
    // No idle step first: the pulse itself is the whole job.
    StartJob(kJobChipReset);
    FocusHandBack();
}

void TMainForm::RedoButtonClick() {
    if (DeviceCommandRefused()) {
        return;
    }
    if (!Settings.LastFilename.empty()) {
        const std::string& path = Settings.LastFilename;
        const FileResult loaded =
            Settings.LastFiletyp == "B" ? LoadBinaryQuietly(path) : LoadHexQuietly(path);
        if (!loaded.ok) {
            ReportFileError(loaded.error, true);
        } else if (Engine.Extent.LastLoadedIndex.load() < 0) {
            ReportFileError(NoDataText(path), true);
        } else {
            Engine.Extent.WholeBuffer.store(false);
            StartJob(kJobWriteCode);
        }
    }
    FocusHandBack();
}

int TMainForm::ExitCode() const {
    return Status.AutoClose.load() ? commandLineExit_ : 0;
}

}  // namespace zelvanor
