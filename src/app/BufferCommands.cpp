// The main window's Buffer menu (loads, Write to Disk, fills) and its
// settings and buffer-file calls.
#include "MainUnit.h"

#include <QFileDialog>
#include <algorithm>
#include <filesystem>
#include <string>

#include "app/EditUnit.h"
#include "app/MainUnitShared.h"
#include "app/core/BufferFiles.h"
#include "app/core/Settings.h"
#include "platform/IniFile.h"
#include "platform/MessageBox.h"
#include "platform/ProgramFile.h"
#include "platform/WholeFile.h"
#include "platform/widgets/Beep.h"
#include "platform/widgets/FileFilters.h"
#include "platform/widgets/FileNames.h"
#include "platform/widgets/QtMessageBox.h"
#include "terminal/DebugUnit.h"
#include "terminal/PortRule.h"

namespace zelvanor {

using platform::BoxAnswer;
using platform::BoxButtons;
using platform::BoxKind;
using namespace mainunit;

// --- Buffer menu -----------------------------------------------------------

namespace {

// The start folder of the dialog that runs now; one runs at a time.
platform::CarriedFolder& DialogStart() {
    static platform::CarriedFolder folder;
    return folder;
}

}  // namespace

std::string TMainForm::StartFolder() const {
    if (IsExistingFile(Settings.LastFilename)) {
        return std::filesystem::path(Settings.LastFilename).parent_path().string();
    }
    return platform::FolderOf(platform::ProgramFile());
}

void TMainForm::LoadFromDialog(bool hex) {
    const char* filter = hex ? "Intel-Hex Files *.Hex|*.Hex|All Files *.*|*.*"
                             : "Binary Files *.Bin *.Dat *.Com|*.Bin;*.Dat;*.Com|All Files *.*|*.*";
    const QStringList filters = platform::NameFilters(QString::fromLatin1(filter));
    OpenDialog1->setDirectory(DialogStart().Carry(StartFolder()));
    OpenDialog1->setNameFilters(filters);
    OpenDialog1->selectNameFilter(
        filters.value(std::min<qsizetype>(openFilterIndex_, filters.size() - 1)));
    OpenDialog1->setDefaultSuffix(hex ? QStringLiteral("Hex") : QStringLiteral("Bin"));
    OpenDialog1->selectFile(hex ? QStringLiteral("Default.Hex") : QStringLiteral("Default.Bin"));
    if (OpenDialog1->exec() != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty()) {
        return;
    }
    openFilterIndex_ = std::max<qsizetype>(0, filters.indexOf(OpenDialog1->selectedNameFilter()));
    std::string path;
    std::string unusable;
    if (!DialogStart().ChosenPath(OpenDialog1->selectedFiles().front(), "open", path, unusable)) {
        // Nothing to load and nothing Redo could find again.
        ReportFileError(unusable, false);
        return;
    }
    if (path.find_first_of("\r\n") != std::string::npos) {
        // The settings file keeps a name on one line: Redo would load another file.
        ReportFileError("Cannot open file \"" + path +
                            "\": The name cannot be used: the settings cannot keep a line break",
                        false);
        return;
    }
    const FileResult loaded = hex ? LoadHex(path, false) : LoadBinary(path, false);
    // The load is recorded whatever it achieved: the buffer holds what was
    // read and the extent counts it, so Redo and the write jobs stay in step
    // with the buffer. A failure is said as well, so that nobody takes a
    // half-loaded buffer for the file.
    Settings.LastFilename = path;
    // One letter; assigning a literal trips a GCC 12 -O3 false -Wrestrict.
    Settings.LastFiletyp.assign(1, hex ? 'H' : 'B');
    Engine.Extent.WholeBuffer.store(false);
    const FileResult written = zelvanor::WriteSettings(*ini_, Settings);
    if (written.ok) {
        platform::Beep();
    }
    // Both failures are said, the load's own first.
    if (!loaded.ok) {
        ReportFileError(loaded.error, false);
    }
    if (!written.ok) {
        platform::ShowMessageBox(BoxKind::Error, written.error, BoxButtons::Ok);
    }
}

void TMainForm::AsaBinaryFile1Click() {
    if (!Status.Busy.load()) {
        LoadFromDialog(false);
    }
    FocusHandBack();
}

void TMainForm::AsaIntelHexFile1Click() {
    if (!Status.Busy.load()) {
        LoadFromDialog(true);
    }
    FocusHandBack();
}

void TMainForm::WritetoDisk1Click() {
    if (!Status.Busy.load()) {
        const QStringList filters = platform::NameFilters(QStringLiteral("Binary Files|*.Bin"));
        SaveDialog1->setDirectory(DialogStart().Carry(StartFolder()));
        SaveDialog1->setNameFilters(filters);
        SaveDialog1->selectNameFilter(
            filters.value(std::min<qsizetype>(saveFilterIndex_, filters.size() - 1)));
        SaveDialog1->setDefaultSuffix(QStringLiteral("Bin"));
        SaveDialog1->selectFile(QStringLiteral("Default.Bin"));
        if (SaveDialog1->exec() == QDialog::Accepted && !SaveDialog1->selectedFiles().isEmpty()) {
            saveFilterIndex_ =
                std::max<qsizetype>(0, filters.indexOf(SaveDialog1->selectedNameFilter()));
            std::string path;
            std::string error;
            if (!DialogStart().ChosenPath(SaveDialog1->selectedFiles().front(), "create", path,
                                          error)) {
                ReportFileError(error, false);
            } else if (const FileResult saved = SaveBinary(path); !saved.ok) {
                ReportFileError(saved.error, false);
            }
        }
    }
    FocusHandBack();
}

void TMainForm::Clearto001Click() {
    if (!Status.Busy.load()) {
        FillBuffer(0x00);
        Engine.Extent.WholeBuffer.store(true);
        RefreshEditor();
    }
    FocusHandBack();
}

void TMainForm::ClearwithFF1Click() {
    if (!Status.Busy.load()) {
        FillBuffer(0xFF);
        Engine.Extent.WholeBuffer.store(true);
        RefreshEditor();
    }
    FocusHandBack();
}

// --- Settings and buffer files ---------------------------------------------

void TMainForm::ReadSettings() {
    zelvanor::ReadSettings(*ini_, Settings);
}

bool TMainForm::WriteSettings() {
    const FileResult written = zelvanor::WriteSettings(*ini_, Settings);
    if (!written.ok) {
        platform::ShowMessageBox(BoxKind::Error, written.error, BoxButtons::Ok);
    }
    return written.ok;
}

bool TMainForm::ApplyPortSettings() {
    // Every reopen of the port asks the one rule first: a job or a Terminal
    // file command would be cut off their port, and an ending program must
    // not touch it again.
    if (!PortIsFree(Engine)) {
        return false;
    }
    zelvanor::ApplyPortSettings(*ini_, Settings, *QCom);
    return true;
}

FileResult TMainForm::LoadBinary(const std::string& path, bool quiet) {
    return zelvanor::LoadBinary(Buffer, Engine.Extent, Settings.Device, path, quiet,
                                [this] { RefreshEditor(); });
}

FileResult TMainForm::LoadHex(const std::string& path, bool quiet) {
    return zelvanor::LoadHex(Buffer, Engine.Extent, Settings.Device, path, quiet,
                             [this] { RefreshEditor(); });
}

FileResult TMainForm::LoadBinaryQuietly(const std::string& path) {
    return LoadBinary(path, true);
}
FileResult TMainForm::LoadHexQuietly(const std::string& path) {
    return LoadHex(path, true);
}

FileResult TMainForm::SaveBinary(const std::string& path) {
    return zelvanor::SaveBinary(Buffer, Settings.Device, path);
}

void TMainForm::FillBuffer(uint8_t value) {
    zelvanor::FillBuffer(Buffer, Settings.Device, value);
}

void TMainForm::RefreshEditor() {
    if (EditForm != nullptr) {
        EditForm->Refresh();
    }
}

void TMainForm::ReportFileError(const std::string& error, bool forTheChip) {
    std::string text = error;
    if (forTheChip) {
        text += "\rNothing was written to the chip.";
    }
    platform::ShowMessageBox(BoxKind::Error, text, BoxButtons::Ok);
}

}  // namespace zelvanor
