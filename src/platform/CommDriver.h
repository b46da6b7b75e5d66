// The serial driver as the port component sees it: a numbered port opened
// exclusively, its line settings, the three outputs (DTR, RTS, break), the four
// modem status inputs, the queue counts and plain byte reads and writes.
//
// Every call reports success or failure through its result and never throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zelvanor::platform {

enum class Parity : uint8_t { None = 0, Odd = 1, Even = 2 };
enum class StopBits : uint8_t { One = 0, Two = 2 };

// The part of the driver's line settings that the port component changes.
// `flowControlOff` false means "the driver's own flags"; the component always
// sets it true (no flow control of any kind, no parity check, nothing replaced
// or discarded).
struct LineSettings {
    int32_t baud = 9600;
    uint8_t byteSize = 8;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
    bool flowControlOff = false;
};

// One switch of an output line.
enum class Escape : uint8_t {
    SetRts = 3,
    ClrRts = 4,
    SetDtr = 5,
    ClrDtr = 6,
    SetBreak = 8,
    ClrBreak = 9,
};

// Modem status bits as the component reads them.
inline constexpr uint32_t kStatusCts = 0x10;
inline constexpr uint32_t kStatusDsr = 0x20;
inline constexpr uint32_t kStatusRing = 0x40;
inline constexpr uint32_t kStatusRlsd = 0x80;

// An open port. Destroying it closes it.
class CommPort {
  public:
    virtual ~CommPort() = default;

    virtual bool GetState(LineSettings& settings) = 0;
    virtual bool SetState(const LineSettings& settings) = 0;
    // One line switch: exactly one driver call, no read-modify-write.
    virtual bool EscapeFunction(Escape function) = 0;
    // One status read: exactly one driver call, nothing cached.
    virtual bool GetModemStatus(uint32_t& status) = 0;
    // Bytes received and not yet read, bytes not yet sent. Also clears a
    // pending line error.
    virtual bool GetQueueCounts(uint32_t& inQueue, uint32_t& outQueue) = 0;
    // Each count alone, with the driver's call for that queue only, so that a
    // driver refusing one of them still reports the other. A port without
    // separate calls asks for both.
    virtual bool GetInQueue(uint32_t& inQueue) {
        uint32_t outQueue = 0;
        return GetQueueCounts(inQueue, outQueue);
    }
    virtual bool GetOutQueue(uint32_t& outQueue) {
        uint32_t inQueue = 0;
        return GetQueueCounts(inQueue, outQueue);
    }
    // Reads at most `count` bytes that have already arrived; never waits for more.
    virtual bool Read(void* buffer, size_t count, size_t& read) = 0;
    virtual bool Write(const void* data, size_t count, size_t& written) = 0;
    // A descriptor that polls readable while received bytes wait, so that a
    // waiting reader can sleep until they come; -1 when the port has none.
    virtual int ReadableDescriptor() const { return -1; }
};

// Opens numbered ports. The program uses the system driver; tests put their
// own in its place.
class CommDriver {
  public:
    virtual ~CommDriver() = default;
    // Returns the open port, or null with `error` set to a readable reason.
    virtual std::unique_ptr<CommPort> Open(int32_t portNumber, std::string& error) = 0;
};

}  // namespace zelvanor::platform
