// A comm driver for tests that records every call with its arguments, so that
// the order of driver calls can be asserted directly ("exactly one open, then
// SETDTR, then CLRRTS"). Its ports answer from scripted values, or pass every
// call on to a port of another driver (the simulated target) and answer with
// its results.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/CommDriver.h"

namespace zelvanor::testing {

struct CommCall {
    std::string name;  // "Open", "Close", "GetState", "SetState", "Escape", "GetModemStatus",
                       // "GetQueueCounts", "GetInQueue", "GetOutQueue", "Read",
                       // "Write"
    std::string arg;   // e.g. "SETDTR", the port number, the written bytes
    bool operator==(const CommCall&) const = default;
};

// What the fake's ports do; tests change it at any time.
struct FakeLine {
    bool openSucceeds = true;
    bool getStateSucceeds = true;
    bool modemStatusSucceeds = true;
    bool queueCountsSucceed = true;  // every queue count call
    bool outQueueSucceeds = true;    // the output queue's call alone
    bool readSucceeds = true;        // a failed read delivers nothing and leaves the input queued
    uint32_t modemStatus = 0;
    platform::LineSettings state;
    std::string input;             // bytes waiting to be read
    uint32_t outQueue = 0;         // bytes reported as not yet sent
    size_t writeLimit = SIZE_MAX;  // a write writes at most this many bytes
    std::string written;           // everything written
    // Once this many calls are recorded, every line switch and status read
    // fails (does nothing, answers false), as on an unplugged USB adapter.
    size_t failAfterCalls = SIZE_MAX;
};

class RecordingComm final : public platform::CommDriver {
  public:
    // With `inner`, each port opens one of inner's ports and passes every call
    // on to it; `line` then only adds the failures it scripts.
    explicit RecordingComm(platform::CommDriver* inner = nullptr) : inner_(inner) {}
    std::unique_ptr<platform::CommPort> Open(int32_t portNumber, std::string& error) override;

    std::vector<CommCall> calls;
    FakeLine line;
    int openPorts = 0;

    // The names of the calls in order, e.g. {"Open", "GetState", ...}.
    std::vector<std::string> Names() const;
    // Only the escape functions, e.g. {"SETDTR", "CLRRTS"}.
    std::vector<std::string> Escapes() const;
    void Clear() { calls.clear(); }

  private:
    platform::CommDriver* inner_;
};

const char* EscapeName(platform::Escape e);

}  // namespace zelvanor::testing
