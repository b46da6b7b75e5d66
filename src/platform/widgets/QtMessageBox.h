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
//
// Every box has an owner window (BoxOwner) and stands above the main window,
// which itself stays on top of all other windows: a box beneath it would hold
// the program modal out of sight.
#pragma once

#include <QString>

#include "platform/MessageBox.h"

class QWidget;

namespace zelvanor::platform {

// The main window: the owner of a box when no other window is visible.
void SetBoxMainWindow(QWidget* mainWindow);

// Names the window that asks for the boxes shown while it lives (on the GUI
// thread; nested guards stack). Boxes asked for from another thread do not
// see it.
class ScopedBoxOwner {
  public:
    explicit ScopedBoxOwner(QWidget* owner);
    ~ScopedBoxOwner();
    ScopedBoxOwner(const ScopedBoxOwner&) = delete;
    ScopedBoxOwner& operator=(const ScopedBoxOwner&) = delete;
};

// The owner of a box asked for now, on the GUI thread: the innermost
// ScopedBoxOwner's window, the open modal dialog, the active window, or the
// main window, the first of them that is visible; null when none is.
QWidget* BoxOwner();

// Keeps a dialog or box above the main window. A window owned by another
// window than the main one would otherwise open beneath the main window.
void KeepAboveMainWindow(QWidget* window);

// Installs the Qt handler. Needs a QApplication; boxes asked for from another
// thread are shown on the GUI thread while the asking thread waits.
void InstallQtMessageBoxHandler();

// Shows one box (on the calling thread, which must be the GUI thread), owned
// by BoxOwner(), and returns the button pressed; Closed when the box was
// closed without one.
BoxAnswer ShowQtMessageBox(BoxKind kind, const std::string& text, BoxButtons buttons);

// The application's title: the program file's name without its folder, cut
// before its first dot, every letter after the first in lower case.
QString ApplicationTitle(const QString& programPath);

// The text as the box shows it: "\r\n" and lone "\r" become line breaks.
QString BoxText(const std::string& text);

}  // namespace zelvanor::platform
