// Who holds the serial port: the one rule that every path asks before it
// reopens the port (the settings' apply at the main window's show and after
// Parameter) or starts work on it (a device job, Redo, the idle-lines job, the
// command-line write, a Terminal file command).
//
// The port has one user at a time. A device job drives its lines from start
// to end on one open handle; a Terminal file command writes on TXD and waits
// for the chip's answers between its lines, and while it waits the window's
// messages run, so any command of the program can be asked for in the middle
// of it. Once the program has begun to end (its main window closed, by the
// user, the command-line run or a signal) nothing takes the port again.
#pragma once

#include "programming/SharedTypes.h"

namespace zelvanor {

enum class PortHolder {
    Nobody,       // the port is free: the path may go on
    Job,          // a device job runs (Busy)
    FileCommand,  // a Terminal file command runs (FileCommandRunning)
    Ending,       // the program is ending (Status.Ending): nothing starts again
};

// What holds the port now. The program's end counts first, then a file
// command, then a job.
PortHolder PortHeldBy(const EngineContext& engine);

inline bool PortIsFree(const EngineContext& engine) {
    return PortHeldBy(engine) == PortHolder::Nobody;
}

// The word a refused command gives while a Terminal file command runs.
inline constexpr char kFileCommandRunningText[] = "The Terminal is sending or receiving a file.";

}  // namespace zelvanor
