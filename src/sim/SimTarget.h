// The simulated target as a serial port: a port with an adapter on it, a chip
// behind the adapter, and a BASIC interpreter on the chip's UART. The program
// selects it like any port (ZELVANOR_COM<n>=sim or sim:<options>), so the port
// component, the engine and the Terminal run on it unchanged.
//
// Options, separated by commas:
//   <path>                  the first item without "=": the chip's memories and
//                           lock bits live in that file between runs (loaded at
//                           open, saved at close; a missing file is an erased chip)
//   chip=AT89S8252|AT89S53  the chip (AT89S8252)
//   adapter=<name>|default  an adapter wiring by name: Pellorin, Vashtel, Trevalk,
//                           Morvik, PonyProg (the default wiring)
//   timing=on|off           the chip's self-timed write cycle (off)
//   state=<path>            at each close of the port, the chip's pins as the
//                           program left them are written to that file, one
//                           "name=0|1" line each for reset, scl and mosi
//                           (logical levels at the chip; reset=1: held in
//                           reset, in programming mode when enabled)
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/CommDriver.h"
#include "sim/SimAdapter.h"
#include "sim/SimBasic.h"
#include "sim/SimChip.h"

namespace zelvanor::sim {

struct SimOptions {
    std::string filePath;  // empty: no file, the chip starts erased
    ChipKind chip = ChipKind::AT89S8252;
    AdapterWiring adapter;
    bool timing = false;
    std::string statePath;  // empty: the pins' state is not recorded
    double writeCycleMs = kDefaultWriteCycleMs;
};

// Reads an option text as above. Fails with `error` set on an unknown option
// or value; `options` then holds what was read so far.
bool ParseSimOptions(std::string_view text, SimOptions& options, std::string& error);

// The adapter, chip and interpreter behind a simulated port. It outlives the
// ports opened on it, so the chip keeps its memories while the program closes
// and reopens the port; one port at a time may be open on it.
class SimTarget {
  public:
    explicit SimTarget(SimOptions options);

    const SimOptions& Options() const { return options_; }
    // The chip and the interpreter, for a look inside. Not synchronised with an
    // open port: use them while no other thread drives the port.
    SimChip& Chip() { return chip_; }
    SimBasic& Basic() { return basic_; }
    // Why the last save of the chip file at a port's close failed; empty when
    // it succeeded (a destructor has no other way to tell).
    std::string LastSaveError();

  private:
    friend class SimCommPort;

    std::mutex mutex_;
    const SimOptions options_;
    SimChip chip_;
    SimBasic basic_;
    bool open_ = false;
    std::string saveError_;
};

class SimCommPort final : public platform::CommPort {
  public:
    // Opens a port on `target`: loads the chip file when there is one. Null
    // with `error` set when a port is already open on the target or the file
    // cannot be used.
    static std::unique_ptr<SimCommPort> Open(std::shared_ptr<SimTarget> target, std::string& error);
    // Closing records the pins in the state file when there is one, then drops
    // every output line, as closing a real port does, and saves the chip file
    // when there is one.
    ~SimCommPort() override;

    bool GetState(platform::LineSettings& settings) override;
    bool SetState(const platform::LineSettings& settings) override;
    bool EscapeFunction(platform::Escape function) override;
    bool GetModemStatus(uint32_t& status) override;
    bool GetQueueCounts(uint32_t& inQueue, uint32_t& outQueue) override;
    bool GetInQueue(uint32_t& inQueue) override;
    bool GetOutQueue(uint32_t& outQueue) override;
    bool Read(void* buffer, size_t count, size_t& read) override;
    // A written byte reaches the chip's UART at once; what the interpreter
    // answers is queued for Read. Bytes sent while the chip is held in reset
    // are lost.
    bool Write(const void* data, size_t count, size_t& written) override;

    SimTarget& Target() { return *target_; }

  private:
    explicit SimCommPort(std::shared_ptr<SimTarget> target);
    void DriveChip();   // under the target's lock
    void RecordPins();  // under the target's lock

    std::shared_ptr<SimTarget> target_;
    platform::LineSettings settings_;
    OutputStates outputs_;
    std::deque<uint8_t> input_;
};

// Called whenever saving a chip file at a port's close fails, with the error
// text (as LastSaveError gives it), on the thread that closed the port and
// outside every lock. The program reports it; empty: nothing is called.
using SaveFailureHandler = std::function<void(const std::string& error)>;
SaveFailureHandler SetSaveFailureHandler(SaveFailureHandler handler);

// A port on a target of its own, for tests and tools.
std::unique_ptr<SimCommPort> OpenSim(const SimOptions& options, std::string& error);

// A driver whose every port number opens a port on one target, so a test can
// hand it to the port component and look at the chip afterwards.
class SimCommDriver final : public platform::CommDriver {
  public:
    explicit SimCommDriver(SimOptions options = {});
    std::unique_ptr<platform::CommPort> Open(int32_t portNumber, std::string& error) override;

    SimTarget& Target() { return *target_; }
    SimChip& Chip() { return target_->Chip(); }

  private:
    std::shared_ptr<SimTarget> target_;
};

// Registers the "sim" scheme of the port naming. Ports opened with the same
// option text share one target for the life of the program. A failed open
// (an unknown option, a chip file that cannot be used) also writes its reason,
// a line that starts with "sim:", to standard error: the port component stays
// silent about ports that do not open.
void RegisterSimScheme();

}  // namespace zelvanor::sim
