// The message boxes of the program on Qt: the handler behind
// platform::ShowMessageBox.
//
// The kind of a box decides its caption and icon, as the program uses them:
//   Plain         the application's title, no icon (the single-instance message)
//   Information   "Note", no icon (compare differences, file notes)
//   Warning       the application's title, warning icon (port open failure)
//   Error         "Error", no icon (no device found)
//   Confirmation  "Attention", question icon (chip erase)
// A "\r" in a text breaks the line, as "\n" does.
#pragma once

#include <QString>

#include "platform/MessageBox.h"

namespace zelvanor::platform {

// Installs the Qt handler. Needs a QApplication; boxes asked for from another
// thread are shown on the GUI thread while the asking thread waits.
void InstallQtMessageBoxHandler();

// Shows one box (on the calling thread, which must be the GUI thread) and
// returns the button pressed; Closed when the box was closed without one.
BoxAnswer ShowQtMessageBox(BoxKind kind, const std::string& text, BoxButtons buttons);

// The application's title: the program file's name without its folder, cut
// before its first dot, every letter after the first in lower case.
QString ApplicationTitle(const QString& programPath);

// The text as the box shows it: "\r\n" and lone "\r" become line breaks.
QString BoxText(const std::string& text);

}  // namespace zelvanor::platform
