// Port naming of the program: COM port n opens the device named by the
// environment variable ZELVANOR_COM<n> when it is set, otherwise /dev/ttyS<n-1>.
// A value that starts with a registered scheme name ("sim", "sim:<options>")
// goes to that scheme's opener instead of a tty.
#pragma once

#include <functional>
#include <string>

#include "CommDriver.h"

namespace zelvanor::platform {

// Opens a port for a scheme value; the argument is the text after "<scheme>:"
// (empty for the bare scheme name).
using SchemeOpener =
    std::function<std::unique_ptr<CommPort>(const std::string& options, std::string& error)>;

// Registers `opener` for values "<scheme>" and "<scheme>:...". Call at start-up,
// before the first open.
void RegisterCommScheme(const std::string& scheme, SchemeOpener opener);

// The device text for a port number: the environment value or /dev/ttyS<n-1>.
std::string PortDeviceName(int32_t portNumber);

// The driver that resolves port numbers as described above and opens ttys
// with the POSIX backend.
CommDriver& SystemCommDriver();

}  // namespace zelvanor::platform
