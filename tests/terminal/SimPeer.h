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

// Opens the simulated target's ports, each inside a `Peer::Port` made with
// the peer and that port (the peer names this driver a friend).
template <class Peer>
class SimPeerDriver : public platform::CommDriver {
  public:
    std::unique_ptr<platform::CommPort> Open(int32_t portNumber, std::string& error) override {
        ++opens;
        auto port = sim_.Open(portNumber, error);
        if (port == nullptr) {
            return nullptr;
        }
        return std::make_unique<typename Peer::Port>(static_cast<Peer&>(*this), std::move(port));
    }
    sim::SimTarget& Target() { return sim_.Target(); }

    int opens = 0;

  private:
    sim::SimCommDriver sim_;
};

}  // namespace zelvanor::testing
