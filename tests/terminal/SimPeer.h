// The simulated target behind ports of a test's own, for the Terminal's
// tests: each such port passes on every call it does not change, and the
// driver counts the opens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "platform/CommDriver.h"
#include "sim/SimTarget.h"

namespace zelvanor::testing {

// Passes every call on to `inner`. It has no descriptor to wait on, so the
// Terminal's reads go through the calls a test changes.
class ForwardingPort : public platform::CommPort {
  public:
    explicit ForwardingPort(std::unique_ptr<platform::CommPort> inner) : inner_(std::move(inner)) {}
    bool GetState(platform::LineSettings& s) override { return inner_->GetState(s); }
    bool SetState(const platform::LineSettings& s) override { return inner_->SetState(s); }
    bool EscapeFunction(platform::Escape f) override { return inner_->EscapeFunction(f); }
    bool GetModemStatus(uint32_t& s) override { return inner_->GetModemStatus(s); }
    bool GetQueueCounts(uint32_t& in, uint32_t& out) override {
        return inner_->GetQueueCounts(in, out);
    }
    bool GetInQueue(uint32_t& in) override { return inner_->GetInQueue(in); }
    bool GetOutQueue(uint32_t& out) override { return inner_->GetOutQueue(out); }
    bool Read(void* buffer, size_t count, size_t& read) override {
        return inner_->Read(buffer, count, read);
    }
    bool Write(const void* data, size_t count, size_t& written) override {
        return inner_->Write(data, count, written);
    }

  protected:
    std::unique_ptr<platform::CommPort> inner_;
};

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
