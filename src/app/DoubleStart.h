// The program's single-instance guard. Only one copy of the program runs at a
// time; copies of the program file under the same file name exclude each
// other wherever they lie, a copy under another name starts beside the first.
#pragma once

#include <string>

namespace zelvanor {

inline constexpr char kDoubleStartText[] = "This program can only be started once....";

// Takes the guard named after the program file (`programPath`, usually
// argv[0]) and holds it until the process ends. When another instance holds
// it: beeps, shows kDoubleStartText in a plain message box with an OK button,
// waits until it is closed and returns false; the caller then ends the process
// at once, before it creates any window. A guard that cannot be set up at all
// lets the program run unguarded (returns true).
//
// Call it after the QApplication exists and the message-box handler is
// installed, before the first window is created. `lockFolder` empty means
// the runtime folder (tests pass their own).
bool DoubleStart(const std::string& programPath, const std::string& lockFolder = {});

// Releases the guard (the end of the process does the same).
void EndDoubleStart();

}  // namespace zelvanor
