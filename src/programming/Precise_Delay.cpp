#include "programming/Precise_Delay.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "platform/Clock.h"

namespace zelvanor {
namespace {

// Set once by the calibration at start-up and only read afterwards, on both
// threads; atomics keep those reads well defined without a lock.
std::atomic<int64_t> gFrequency{0};
std::atomic<double> gOverheadTicks{0.0};

// The stopwatch serves one job at a time, but successive jobs run on
// different threads.
std::atomic<int64_t> gStartTicks{0};
std::atomic<double> gElapsedSeconds{0.0};

constexpr int kCalibrationRounds = 10000;

// The stop of the waits that nothing can stop.
const std::atomic<bool> kNeverStop{false};

}  // namespace

int64_t DelayTicks(double ms) {
    if (std::isnan(ms)) {
        return 0;
    }
    // Kept in exactly this order (divide, multiply, subtract) so the overhead's
    // fraction counts before the rounding.
    const double ticks =
        ms / 1000.0 * static_cast<double>(gFrequency.load(std::memory_order_relaxed)) -
        gOverheadTicks.load(std::memory_order_relaxed);
    // 2^63 is exactly representable; anything at or beyond it cannot be held.
    constexpr double kLimit = 9223372036854775808.0;
    if (ticks >= kLimit) {
        return std::numeric_limits<int64_t>::max();
    }
    if (ticks <= -kLimit) {
        return std::numeric_limits<int64_t>::min();
    }
    // The default rounding mode is to nearest with ties to even.
    return static_cast<int64_t>(std::nearbyint(ticks));
}

void PreciseDelay(double ms, const std::atomic<bool>& stop) {
    PreciseDelay(ms, stop, 0.0);
}

void PreciseDelay(double ms, const std::atomic<bool>& stop, double msAfterStop) {
    // A zero delay (ClockDelay 0 makes two per bit) must cost no counter read.
    if (ms == 0.0 || std::isnan(ms)) {
        return;
    }
    // What a stop leaves of the wait; none for a plain stop.
    const bool boundedAfterStop = msAfterStop > 0.0;
    if (!boundedAfterStop && stop.load(std::memory_order_relaxed)) {
        return;
    }
    const int64_t ticks = DelayTicks(ms);
    const int64_t ticksAfterStop = boundedAfterStop ? DelayTicks(std::min(ms, msAfterStop)) : 0;
    platform::HighResCounter& counter = platform::Counter();
    const int64_t start = counter.Counter();
    for (;;) {
        const int64_t now = counter.Counter();
        // A counter that went backwards ends the wait rather than hanging it.
        if (now < start || ticks <= 0) {
            return;
        }
        // now >= start here, so the unsigned difference is the true distance.
        const uint64_t passed = static_cast<uint64_t>(now) - static_cast<uint64_t>(start);
        if (passed >= static_cast<uint64_t>(ticks)) {
            return;
        }
        // One relaxed load per pass: it costs next to nothing beside the
        // counter read, so the wait keeps its accuracy.
        if (stop.load(std::memory_order_relaxed) &&
            (ticksAfterStop <= 0 || passed >= static_cast<uint64_t>(ticksAfterStop))) {
            return;
        }
    }
}

void PreciseDelay(double ms) {
    PreciseDelay(ms, kNeverStop);
}

void CalibrateDelay() {
    gOverheadTicks.store(0.0);
    platform::HighResCounter& counter = platform::Counter();
    int64_t frequency = 0;
    if (!counter.Frequency(frequency) || frequency <= 0) {
        gFrequency.store(0);
        return;
    }
    gFrequency.store(frequency);
    // The mean cost of a call and return plus one counter read: the fixed part
    // that every nonzero delay spends around its own waiting.
    int64_t sum = 0;
    for (int i = 0; i < kCalibrationRounds; ++i) {
        const int64_t t0 = counter.Counter();
        PreciseDelay(0.0, kNeverStop);
        const int64_t t1 = counter.Counter();
        sum += t1 - t0;
    }
    gOverheadTicks.store(static_cast<double>(sum) / kCalibrationRounds);
}

int64_t DelayFrequency() {
    return gFrequency.load();
}

double DelayOverheadTicks() {
    return gOverheadTicks.load();
}

void SetDelayCalibration(int64_t ticksPerSecond, double overheadTicks) {
    gFrequency.store(ticksPerSecond);
    gOverheadTicks.store(overheadTicks);
}

void StartTiming() {
    gStartTicks.store(platform::Counter().Counter());
}

void StopTiming() {
    const int64_t stop = platform::Counter().Counter();
    const int64_t frequency = gFrequency.load();
    // Without a counter there is no rate to divide by; the label shows 0.0 s.
    if (frequency == 0) {
        gElapsedSeconds.store(0.0);
        return;
    }
    gElapsedSeconds.store(static_cast<double>(stop - gStartTicks.load()) /
                          static_cast<double>(frequency));
}

double ElapsedSeconds() {
    return gElapsedSeconds.load();
}

}  // namespace zelvanor
