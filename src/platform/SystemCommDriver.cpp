#include "SystemCommDriver.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "PosixCommPort.h"

namespace zelvanor::platform {
namespace {

std::mutex gMutex;
std::map<std::string, SchemeOpener>& Schemes() {
    static std::map<std::string, SchemeOpener> schemes;
    return schemes;
}

class System final : public CommDriver {
  public:
    std::unique_ptr<CommPort> Open(int32_t portNumber, std::string& error) override {
        const std::string device = PortDeviceName(portNumber);
        SchemeOpener opener;
        std::string options;
        {
            std::lock_guard lock(gMutex);
            for (const auto& [scheme, open] : Schemes()) {
                if (device == scheme) {
                    opener = open;
                    break;
                }
                if (device.size() > scheme.size() &&
                    device.compare(0, scheme.size(), scheme) == 0 && device[scheme.size()] == ':') {
                    opener = open;
                    options = device.substr(scheme.size() + 1);
                    break;
                }
            }
        }
        if (opener) {
            return opener(options, error);
        }
        return OpenPosixCommPort(device, error);
    }
};

}  // namespace

void RegisterCommScheme(const std::string& scheme, SchemeOpener opener) {
    std::lock_guard lock(gMutex);
    Schemes()[scheme] = std::move(opener);
}

std::string PortDeviceName(int32_t portNumber) {
    const std::string variable = "ZELVANOR_COM" + std::to_string(portNumber);
    if (const char* value = std::getenv(variable.c_str()); value != nullptr && *value != '\0') {
        return value;
    }
    return "/dev/ttyS" + std::to_string(static_cast<int64_t>(portNumber) - 1);
}

CommDriver& SystemCommDriver() {
    static System driver;
    return driver;
}

}  // namespace zelvanor::platform
