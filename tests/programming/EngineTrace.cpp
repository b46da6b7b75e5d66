#include "EngineTrace.h"

#include <map>

#include "support/ForwardingPort.h"

namespace zelvanor::testing {
namespace {

RecordingComm* gLogTarget = nullptr;

void LoggingSleep(int32_t ms) {
    if (gLogTarget != nullptr) {
        gLogTarget->calls.push_back({"Sleep", std::to_string(ms)});
    }
}

// The escape that puts output line `line` into `state`.
std::string EscapeFor(int32_t line, bool state) {
    static const char* const names[3][2] = {
        {"CLRBREAK", "SETBREAK"}, {"CLRRTS", "SETRTS"}, {"CLRDTR", "SETDTR"}};
    return names[line][state ? 1 : 0];
}

}  // namespace

LoggingClock::LoggingClock(RecordingComm& comm) : comm_(comm) {
    gLogTarget = &comm;
    platform::SetCounter(this);
    platform::SetSleeper(&LoggingSleep);
    SetDelayCalibration(1000, 0.0);
}

LoggingClock::~LoggingClock() {
    platform::SetCounter(nullptr);
    platform::SetSleeper(nullptr);
    SetDelayCalibration(0, 0.0);
    gLogTarget = nullptr;
}

bool LoggingClock::Frequency(int64_t& ticksPerSecond) {
    ticksPerSecond = 1000;
    return true;
}

int64_t LoggingClock::Counter() {
    comm_.calls.push_back({"Counter", ""});
    return value_++;
}

RecordedPort::RecordedPort() {
    qcom.SetShowErrors(false);
    qcom.Open();
    comm.Clear();
}

std::vector<std::string> Trace(const std::vector<CommCall>& calls) {
    std::vector<std::string> out;
    int counterRun = 0;
    auto flush = [&] {
        if (counterRun > 0) {
            out.push_back("wait " + std::to_string(counterRun));
            counterRun = 0;
        }
    };
    for (const CommCall& c : calls) {
        if (c.name == "Counter") {
            ++counterRun;
            continue;
        }
        flush();
        if (c.name == "Escape") {
            out.push_back(c.arg);
        } else if (c.name == "GetModemStatus") {
            out.push_back("status");
        } else if (c.name == "Sleep") {
            out.push_back("Sleep " + c.arg);
        } else {
            out.push_back(c.name);
        }
    }
    flush();
    return out;
}

std::vector<ShiftedByte> ShiftedBytes(const std::vector<CommCall>& calls,
                                      const ProgrammerSettings& s) {
    const std::string sclUp = EscapeFor(s.Scl_Line, LineLevel(true, s.SCLInvert));
    const std::string mosiOne = EscapeFor(s.Mosi_Line, LineLevel(true, s.MOSIInvert));
    const std::string mosiZero = EscapeFor(s.Mosi_Line, LineLevel(false, s.MOSIInvert));
    std::vector<ShiftedByte> bytes;
    bool mosi = false;
    int bits = 0;
    ShiftedByte current;
    for (size_t index = 0; index < calls.size(); ++index) {
        const CommCall& c = calls[index];
        if (c.name == "GetModemStatus") {
            // MISO is sampled after the rising edge: the last bit's sample
            // follows the edge that completed its byte.
            if (bits == 0 && !bytes.empty()) {
                bytes.back().received = true;
            } else {
                current.received = true;
            }
        }
        if (c.name != "Escape") {
            continue;
        }
        if (c.arg == mosiOne) {
            mosi = true;
        } else if (c.arg == mosiZero) {
            mosi = false;
        } else if (c.arg == sclUp) {
            if (bits == 0) {
                current.firstCall = index;
            }
            current.mosi = static_cast<uint8_t>((current.mosi << 1) | (mosi ? 1 : 0));
            if (++bits == 8) {
                bytes.push_back(current);
                current = {};
                bits = 0;
            }
        }
    }
    return bytes;
}

namespace {

class LoggingPort final : public ForwardingPort {
  public:
    LoggingPort(LoggingDriver& owner, std::unique_ptr<platform::CommPort> inner)
        : ForwardingPort(std::move(inner)), owner_(owner) {}
    bool EscapeFunction(platform::Escape f) override {
        Note();
        owner_.calls.push_back({"Escape", EscapeName(f)});
        return inner_->EscapeFunction(f);
    }
    bool GetModemStatus(uint32_t& status) override {
        Note();
        owner_.calls.push_back({"GetModemStatus", ""});
        return inner_->GetModemStatus(status);
    }

  private:
    void Note() {
        if (owner_.onCall) {
            owner_.onCall(owner_.calls.size());
        }
    }
    LoggingDriver& owner_;
};

}  // namespace

std::unique_ptr<platform::CommPort> LoggingDriver::Open(int32_t portNumber, std::string& error) {
    auto port = inner_.Open(portNumber, error);
    if (port == nullptr) {
        return nullptr;
    }
    return std::make_unique<LoggingPort>(*this, std::move(port));
}

}  // namespace zelvanor::testing
