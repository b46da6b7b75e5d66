// The high-resolution counter (a steady clock with a fixed rate) and the thread
// sleep. Both are replaceable, so tests can drive time by hand.
#pragma once

#include <cstdint>

namespace zelvanor::platform {

class HighResCounter {
  public:
    virtual ~HighResCounter() = default;
    // Ticks per second; false when there is no high-resolution counter.
    virtual bool Frequency(int64_t& ticksPerSecond) = 0;
    // The counter's present value, rising at Frequency().
    virtual int64_t Counter() = 0;
};

// The steady clock in nanoseconds (1e9 ticks per second).
HighResCounter& SteadyCounter();

// The counter in use: SteadyCounter() unless a test has put another in place.
HighResCounter& Counter();
// Replaces the counter in use; null restores the steady clock. Not thread-safe:
// call it while nothing else uses the counter.
void SetCounter(HighResCounter* counter);

// A thread sleep of whole milliseconds.
using Sleeper = void (*)(int32_t ms);
void SleepMs(int32_t ms);
// Replaces the sleep (null restores the real one); same rules as SetCounter.
void SetSleeper(Sleeper sleeper);

}  // namespace zelvanor::platform
