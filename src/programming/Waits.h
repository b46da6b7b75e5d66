// The engine's waits, shared by the pin layer, the instructions and the jobs:
// every protocol delay and every fixed pause ends early once a stop is asked
// for, except where the chip needs it: the delay after a byte write, and the
// waits of a change to the chip that must be undone (ChipChange), which a stop
// only shortens. Internal to the engine; the rest of the program includes
// ProgUnit.h.
#pragma once

#include <cstdint>

#include "programming/SharedTypes.h"

namespace zelvanor {

// The reset delays and the clock half-periods: the calibrated wait, ended by a
// stop. Inside a ChipChange a stop shortens it to at most kStoppedClockHalfMs
// instead, so the instructions still reach the chip whole.
void Delay(EngineContext& ctx, double ms);

// The delay after a byte write: the chip's write cycle runs, so a stop
// shortens it to at most kStoppedWriteWaitMs instead of ending it, and RESET
// never drops in the middle of the cycle.
void WriteCycleWait(EngineContext& ctx, double ms);

// A fixed pause in thread sleeps of at most 10 ms, skipped from the first look
// that finds a stop; inside a ChipChange a stop shortens it to at most
// kStoppedWriteWaitMs instead.
void Pause(EngineContext& ctx, int32_t ms);
// The same, but a stop ends it only once `afterStopMs` of it have passed
// (counted from its start): for the self-timed cycle that follows a chip erase
// or a lock-bit write, which RESET must not cut short.
void Pause(EngineContext& ctx, int32_t ms, int32_t afterStopMs);

// The steps between a change to the chip and its undoing (the device check's
// test writes and the write-back of the old byte): while one lives, a stop
// shortens the waits but skips none, so the steps run to their end.
class ChipChange {
  public:
    explicit ChipChange(EngineContext& ctx) : ctx_(ctx) { ctx_.InChipChange = true; }
    ~ChipChange() { ctx_.InChipChange = false; }
    ChipChange(const ChipChange&) = delete;
    ChipChange& operator=(const ChipChange&) = delete;

  private:
    EngineContext& ctx_;
};

}  // namespace zelvanor
