#include "EngineTrace.h"

#include <map>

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

std::vector<std::string> Trace(const RecordingComm& comm) {
    std::vector<std::string> out;
    int counterRun = 0;
    auto flush = [&] {
        if (counterRun > 0) {
            out.push_back("wait " + std::to_string(counterRun));
            counterRun = 0;
        }
    };
    for (const CommCall& c : comm.calls) {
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

std::vector<ShiftedByte> ShiftedBytes(const RecordingComm& comm, const ProgrammerSettings& s) {
    const std::string sclUp = EscapeFor(s.Scl_Line, LineLevel(true, s.SCLInvert));
    const std::string mosiOne = EscapeFor(s.Mosi_Line, LineLevel(true, s.MOSIInvert));
    const std::string mosiZero = EscapeFor(s.Mosi_Line, LineLevel(false, s.MOSIInvert));
    std::vector<ShiftedByte> bytes;
    bool mosi = false;
    int bits = 0;
    ShiftedByte current;
    for (const CommCall& c : comm.calls) {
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

}  // namespace zelvanor::testing
