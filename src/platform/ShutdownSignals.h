// The signals that ask the program to end (SIGINT, SIGTERM, SIGHUP) as an
// ordinary event: their handler writes the signal's number into a self-pipe and
// does nothing else, and the application watches the pipe's read end in its
// event loop, so the ending runs as a normal close with its cleanup.
//
// The handler also puts the default action back for all three, so a second
// signal, while the cleanup of the first runs, ends the program at once.
#pragma once

namespace zelvanor::platform {

// Installs the handlers (once per process; a second call returns the same
// descriptor). A signal that is ignored at the call (nohup ignores SIGHUP)
// stays ignored. Returns the pipe's read end (non-blocking, close-on-exec), or -1
// when the pipe or a handler could not be set up (the signals then keep their
// default action).
int InstallShutdownSignals();

// The number of the first signal that arrived, taken from the pipe: 0 while
// none has. Once one is taken it is returned on every later call.
int TakeShutdownSignal();

}  // namespace zelvanor::platform
