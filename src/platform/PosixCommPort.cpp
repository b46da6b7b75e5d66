#include "PosixCommPort.h"

namespace zelvanor::platform {

std::unique_ptr<CommPort> OpenPosixCommPort(const std::string& path, std::string& error) {
    error = "cannot open " + path;
    return nullptr;
}

}  // namespace zelvanor::platform
