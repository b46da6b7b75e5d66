#include "RecordingComm.h"

#include <algorithm>
#include <cstring>

namespace zelvanor::testing {

const char* EscapeName(platform::Escape e) {
    switch (e) {
        case platform::Escape::SetRts:
            return "SETRTS";
        case platform::Escape::ClrRts:
            return "CLRRTS";
        case platform::Escape::SetDtr:
            return "SETDTR";
        case platform::Escape::ClrDtr:
            return "CLRDTR";
        case platform::Escape::SetBreak:
            return "SETBREAK";
        case platform::Escape::ClrBreak:
            return "CLRBREAK";
    }
    // Reached only by a value outside the enumerators above.
    return "?";
}

namespace {

class Port final : public platform::CommPort {
  public:
    Port(RecordingComm& owner, std::unique_ptr<platform::CommPort> inner)
        : owner_(owner), inner_(std::move(inner)) {
        ++owner_.openPorts;
    }
    ~Port() override {
        inner_.reset();
        owner_.calls.push_back({"Close", ""});
        --owner_.openPorts;
    }
    bool GetState(platform::LineSettings& s) override {
        owner_.calls.push_back({"GetState", ""});
        if (inner_) {
            return inner_->GetState(s);
        }
        s = owner_.line.state;
        return owner_.line.getStateSucceeds;
    }
    bool SetState(const platform::LineSettings& s) override {
        owner_.calls.push_back({"SetState", std::to_string(s.baud) + "," +
                                                std::to_string(s.byteSize) + "," +
                                                std::to_string(static_cast<int>(s.parity)) + "," +
                                                std::to_string(static_cast<int>(s.stopBits)) + "," +
                                                (s.flowControlOff ? "raw" : "driver")});
        owner_.line.state = s;
        return inner_ ? inner_->SetState(s) : true;
    }
    bool EscapeFunction(platform::Escape f) override {
        const bool failing = Failing();
        owner_.calls.push_back({"Escape", EscapeName(f)});
        if (failing) {
            return false;
        }
        return inner_ ? inner_->EscapeFunction(f) : true;
    }
    bool GetModemStatus(uint32_t& status) override {
        const bool failing = Failing();
        owner_.calls.push_back({"GetModemStatus", ""});
        if (failing) {
            status = 0;
            return false;
        }
        if (inner_) {
            return inner_->GetModemStatus(status);
        }
        status = owner_.line.modemStatus;
        return owner_.line.modemStatusSucceeds;
    }
    bool GetQueueCounts(uint32_t& in, uint32_t& out) override {
        owner_.calls.push_back({"GetQueueCounts", ""});
        if (inner_) {
            return inner_->GetQueueCounts(in, out);
        }
        in = static_cast<uint32_t>(owner_.line.input.size());
        out = owner_.line.outQueue;
        // Both counts in one call: it fails when either queue's call would.
        return owner_.line.queueCountsSucceed && owner_.line.outQueueSucceeds;
    }
    bool GetInQueue(uint32_t& in) override {
        owner_.calls.push_back({"GetInQueue", ""});
        if (inner_) {
            return inner_->GetInQueue(in);
        }
        in = static_cast<uint32_t>(owner_.line.input.size());
        return owner_.line.queueCountsSucceed;
    }
    bool GetOutQueue(uint32_t& out) override {
        owner_.calls.push_back({"GetOutQueue", ""});
        if (inner_) {
            return inner_->GetOutQueue(out);
        }
        out = owner_.line.outQueue;
        return owner_.line.queueCountsSucceed && owner_.line.outQueueSucceeds;
    }
    bool Read(void* buffer, size_t count, size_t& read) override {
        owner_.calls.push_back({"Read", std::to_string(count)});
        if (inner_) {
            return inner_->Read(buffer, count, read);
        }
        if (!owner_.line.readSucceeds) {
            read = 0;
            return false;
        }
        read = std::min(count, owner_.line.input.size());
        std::memcpy(buffer, owner_.line.input.data(), read);
        owner_.line.input.erase(0, read);
        return true;
    }
    bool Write(const void* data, size_t count, size_t& written) override {
        if (inner_) {
            const bool ok = inner_->Write(data, count, written);
            owner_.calls.push_back({"Write", std::string(static_cast<const char*>(data), written)});
            return ok;
        }
        written = std::min(count, owner_.line.writeLimit);
        const std::string bytes(static_cast<const char*>(data), written);
        owner_.calls.push_back({"Write", bytes});
        owner_.line.written += bytes;
        return written == count;
    }

  private:
    bool Failing() const { return owner_.calls.size() >= owner_.line.failAfterCalls; }

    RecordingComm& owner_;
    std::unique_ptr<platform::CommPort> inner_;
};

}  // namespace

std::unique_ptr<platform::CommPort> RecordingComm::Open(int32_t portNumber, std::string& error) {
    calls.push_back({"Open", std::to_string(portNumber)});
    if (!line.openSucceeds) {
        error = "no such device";
        return nullptr;
    }
    std::unique_ptr<platform::CommPort> inner;
    if (inner_ != nullptr) {
        inner = inner_->Open(portNumber, error);
        if (!inner) {
            return nullptr;
        }
    }
    return std::make_unique<Port>(*this, std::move(inner));
}

std::vector<std::string> RecordingComm::Names() const {
    std::vector<std::string> names;
    for (const auto& c : calls) {
        names.push_back(c.name);
    }
    return names;
}

std::vector<std::string> RecordingComm::Escapes() const {
    std::vector<std::string> names;
    for (const auto& c : calls) {
        if (c.name == "Escape") {
            names.push_back(c.arg);
        }
    }
    return names;
}

}  // namespace zelvanor::testing
