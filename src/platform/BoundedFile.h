// Reading a file that is never large (the settings file) without ever
// holding more of it than such a file can be.
#pragma once

#include <cstddef>
#include <string>

namespace zelvanor::platform {

// ReadWholeFileCode (WholeFile.h) for a file of at most `maxBytes`: a larger
// one is refused with EFBIG ("File too large") before anything is read, and
// no more than `maxBytes` + 1 bytes are ever held, should it grow while it is
// read. A FIFO or a device is refused at once, as there.
int ReadBoundedFileCode(const std::string& path, size_t maxBytes, std::string& bytes,
                        std::string& error);

}  // namespace zelvanor::platform
