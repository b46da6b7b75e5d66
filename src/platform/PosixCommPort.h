// The POSIX backend of the comm driver interface on a real tty (or a
// pseudo-terminal): exclusive open, raw mode, one ioctl per line switch and per
// status read.
#pragma once

#include <termios.h>

#include <memory>
#include <string>

#include "CommDriver.h"

namespace zelvanor::platform {

// Opens `path` exclusively (TIOCEXCL and flock, so a second open of the same
// device fails) with O_NOCTTY, in raw mode. Null with `error` on failure:
// "Cannot open <path>: " and the system's reason, after the open itself with
// the call that failed (e.g. ioctl("TIOCEXCL") for a path that is no tty).
std::unique_ptr<CommPort> OpenPosixCommPort(const std::string& path, std::string& error);

// The mapping between line settings and a termios record that GetState and
// SetState use. ApplyLineSettings changes only speed, size, parity, stop bits
// and (with flowControlOff) the flow-control and input-check flags; false,
// with `tio` untouched, for a rate or byte size the tty cannot take.
LineSettings LineSettingsOf(const termios& tio);
bool ApplyLineSettings(const LineSettings& settings, termios& tio);

}  // namespace zelvanor::platform
