// The program's file dialogs: Qt's own dialog, the same on every desktop,
// owned by the window that asks and standing above the main window. Each
// window makes its dialogs once and runs them again at each command.
#pragma once

#include <QFileDialog>

class QWidget;

namespace zelvanor::platform {

// A dialog in `mode` that takes any typed name (whether a file of that name
// exists is for the command to find out). Its name field's completion list
// lives no longer than each run of the dialog.
QFileDialog* NewFileDialog(QWidget* owner, QFileDialog::AcceptMode mode);

}  // namespace zelvanor::platform
