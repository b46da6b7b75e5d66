// The exit statuses of a command-line run, each with one meaning (the README
// and the help document list them). After signal n the program exits with
// 128 + n, the shell's convention.
#pragma once

namespace zelvanor {

enum ExitStatus : int {
    kExitWritten = 0,           // the chip answered and the file was sent (not verified)
    kExitNoDevice = 1,          // no chip answered, or the port failed under the job
    kExitFileUnreadable = 2,    // the file could not be read, or held no data for this chip
    kExitAlreadyRunning = 3,    // another instance is running
    kExitStopped = 4,           // the write was stopped before its end (window closed)
    kExitChipFileNotSaved = 5,  // the simulated target's chip file could not be saved
    kExitSettingsUnusable = 6,  // the settings could not be read or written back; nothing written
    kExitJobNotStarted = 7,     // the write job could not be started (no thread); nothing written
};

inline constexpr int kExitSignalBase = 128;

}  // namespace zelvanor
