// A port for tests that wraps another driver's port (the simulated target's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "platform/CommDriver.h"

namespace zelvanor::testing {

// Passes every call on to `inner`; a test's port overrides the calls it
// changes or records. It has no descriptor to wait on, so every read goes
// through its calls.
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

}  // namespace zelvanor::testing
