// The simulated target behind ports of a test's own, for the Terminal's
// tests: each such port passes on every call it does not change, and the
// driver counts the opens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/CommDriver.h"
#include "sim/SimTarget.h"
#include "support/ForwardingPort.h"

namespace zelvanor::testing {

// Opens the simulated target's ports and hands each to `Wrap`.
class SimPeerDriver : public platform::CommDriver {
  public:
    std::unique_ptr<platform::CommPort> Open(int32_t portNumber, std::string& error) override {
        ++opens;
        auto port = sim_.Open(portNumber, error);
        return port ? Wrap(std::move(port)) : nullptr;
    }
    sim::SimTarget& Target() { return sim_.Target(); }

    int opens = 0;

  protected:
    virtual std::unique_ptr<platform::CommPort> Wrap(std::unique_ptr<platform::CommPort> port) = 0;

  private:
    sim::SimCommDriver sim_;
};

}  // namespace zelvanor::testing
