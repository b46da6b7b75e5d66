// What the main window's translation units (MainUnit, DeviceCommands,
// BufferCommands) share besides the class itself. Nothing else includes it.
#pragma once

#include <string>

class QWidget;

namespace zelvanor::mainunit {

// The report of a file that was read but stored nothing for this chip.
std::string NoDataText(const std::string& path);

// True for a path that names an existing regular file.
bool IsExistingFile(const std::string& path);

// Keeps a window that is shown from the main window above it: the main window
// stays on top of other windows, and without this the window manager could
// put a dialog underneath it.
void KeepAbove(QWidget* window, QWidget* owner);

}  // namespace zelvanor::mainunit
