// Helpers for the engine tests: a T_QCCom32 on the recording fake, a counter
// and a sleep that log into the same call list (so waits show up between the
// line switches), and a decoder that turns the logged line switches back into
// the bytes shifted on MOSI.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "programming/Precise_Delay.h"
#include "programming/SharedTypes.h"
#include "serial/QCCom32.h"
#include "support/RecordingComm.h"

namespace zelvanor::testing {

// Logs "Counter" for every read and "Sleep <ms>" for every sleep into the
// recording fake that is current; one tick per counter read at 1000 ticks/s.
class LoggingClock final : public platform::HighResCounter {
  public:
    explicit LoggingClock(RecordingComm& comm);
    ~LoggingClock() override;
    bool Frequency(int64_t& ticksPerSecond) override;
    int64_t Counter() override;

  private:
    RecordingComm& comm_;
    int64_t value_ = 0;
};

// A port on the recording fake, opened, with the open's own calls cleared.
struct RecordedPort {
    RecordedPort();
    RecordingComm comm;
    T_QCCom32 qcom{&comm};
};

// The port's activity in order: escape names, "status" for a modem status
// read, "wait <n>" for a run of n counter reads, "Sleep <ms>".
std::vector<std::string> Trace(const std::vector<CommCall>& calls);
inline std::vector<std::string> Trace(const RecordingComm& comm) {
    return Trace(comm.calls);
}

// One shifted byte: the logical MOSI bits sampled at the SCL rising edges, and
// whether MISO was read during it (a received byte).
struct ShiftedByte {
    uint8_t mosi = 0;
    bool received = false;
    size_t firstCall = 0;  // index of the call with the byte's first rising edge
    bool operator==(const ShiftedByte& o) const { return mosi == o.mosi && received == o.received; }
};
// Decodes the fake's escapes with the wiring of `s` (SCL and MOSI on distinct
// real lines). Trailing bits that do not make a byte are dropped.
std::vector<ShiftedByte> ShiftedBytes(const std::vector<CommCall>& calls,
                                      const ProgrammerSettings& s);
inline std::vector<ShiftedByte> ShiftedBytes(const RecordingComm& comm,
                                             const ProgrammerSettings& s) {
    return ShiftedBytes(comm.calls, s);
}

// Passes every call through to another driver's port and logs the line
// switches and status reads (as the recording fake names them).
class LoggingDriver final : public platform::CommDriver {
  public:
    explicit LoggingDriver(platform::CommDriver& inner) : inner_(inner) {}
    std::unique_ptr<platform::CommPort> Open(int32_t portNumber, std::string& error) override;

    std::vector<CommCall> calls;
    // Runs before each logged call, with that call's index.
    std::function<void(size_t index)> onCall;

  private:
    platform::CommDriver& inner_;
};

// Shorthands for expectations.
inline ShiftedByte Tx(uint8_t b) {
    return {b, false};
}
inline ShiftedByte Rx() {
    return {0x00, true};
}

}  // namespace zelvanor::testing
