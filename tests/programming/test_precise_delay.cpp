#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/Clock.h"
#include "programming/Precise_Delay.h"

namespace zelvanor {
namespace {

// A counter driven by hand: every read advances it by `step` ticks, and a
// scripted list can replace the values read.
class FakeCounter final : public platform::HighResCounter {
  public:
    bool Frequency(int64_t& ticksPerSecond) override {
        ticksPerSecond = frequency;
        return hasCounter;
    }
    int64_t Counter() override {
        ++reads;
        if (stopAfter != nullptr && reads == stopAfterReads) {
            stopAfter->store(true);
        }
        if (!script.empty()) {
            const int64_t v = script.front();
            script.erase(script.begin());
            return v;
        }
        value += step;
        return value - step;
    }

    bool hasCounter = true;
    int64_t frequency = 1000;
    int64_t value = 0;
    int64_t step = 1;
    std::vector<int64_t> script;
    int reads = 0;
    // Set after the read with this number (1 is the first), when given.
    std::atomic<bool>* stopAfter = nullptr;
    int stopAfterReads = 0;
};

class PreciseDelayTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::SetCounter(&counter); }
    void TearDown() override {
        platform::SetCounter(nullptr);
        SetDelayCalibration(0, 0.0);
    }
    FakeCounter counter;
};

TEST_F(PreciseDelayTest, ZeroAndNanReturnWithoutReadingTheCounter) {
    SetDelayCalibration(1000, 0.0);
    for (double ms : {0.0, -0.0, std::nan("")}) {
        PreciseDelay(ms);
    }
    EXPECT_EQ(counter.reads, 0);
}

TEST_F(PreciseDelayTest, NothingToWaitReturnsAtTheFirstLoopReading) {
    SetDelayCalibration(1000, 0.6);
    // Negative, and small enough to round to 0 or below after the overhead.
    for (double ms : {-5.0, 0.0001, 0.5}) {
        counter.reads = 0;
        PreciseDelay(ms);
        EXPECT_EQ(counter.reads, 2) << ms;
    }
}

TEST_F(PreciseDelayTest, TicksRoundHalfToEvenAfterTheOverhead) {
    struct Case {
        double ms;
        double overhead;
        int64_t ticks;
    };
    const Case cases[] = {
        {3.0, 0.6, 2},                 // 2.4
        {3.0, 0.4, 3},                 // 2.6
        {2.5, 0.0, 2},                 // a half goes to the even neighbour
        {3.5, 0.0, 4}, {3.0, 0.5, 2},  // 2.5: the overhead's fraction counts before rounding
    };
    for (const Case& c : cases) {
        SetDelayCalibration(1000, c.overhead);
        EXPECT_EQ(DelayTicks(c.ms), c.ticks) << c.ms << " " << c.overhead;
        // One tick per read: the start reading, then one reading per tick.
        counter.reads = 0;
        PreciseDelay(c.ms);
        EXPECT_EQ(counter.reads, c.ticks + 1) << c.ms << " " << c.overhead;
    }
}

TEST_F(PreciseDelayTest, HugeDelaysSaturateInsteadOfOverflowing) {
    SetDelayCalibration(1'000'000'000, 0.0);
    EXPECT_EQ(DelayTicks(1e300), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(DelayTicks(-1e300), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(DelayTicks(std::numeric_limits<double>::infinity()),
              std::numeric_limits<int64_t>::max());
}

TEST_F(PreciseDelayTest, CounterGoingBackwardsEndsTheWait) {
    SetDelayCalibration(1000, 0.0);
    counter.script = {100, 101, 102, 50, 200};
    PreciseDelay(10.0);
    EXPECT_EQ(counter.reads, 4);
}

// The stop is looked at on every pass, right after the counter reading: a
// stop ends even a wait of 1e300 ms (which saturates and would never end) at
// the next reading, and a stop already set costs no reading at all.
TEST_F(PreciseDelayTest, AStopEndsTheWaitAtTheNextPass) {
    SetDelayCalibration(1'000'000'000, 0.0);
    std::atomic<bool> stop{false};
    counter.stopAfter = &stop;
    counter.stopAfterReads = 50;
    PreciseDelay(1e300, stop);
    EXPECT_EQ(counter.reads, 50);
    counter.reads = 0;
    PreciseDelay(1e300, stop);
    EXPECT_EQ(counter.reads, 0);
}

// A wait that the chip needs even after a stop: the stop ends it only once
// the bound has passed since its start (at the next pass when it already has),
// and a wait shorter than the bound keeps its own length.
TEST_F(PreciseDelayTest, ABoundedWaitOutlastsAStopUpToItsBound) {
    SetDelayCalibration(1000, 0.0);  // one tick a millisecond, one tick a read
    std::atomic<bool> stop{true};
    PreciseDelay(1e300, stop, 10.0);
    EXPECT_EQ(counter.reads, 11);
    counter.reads = 0;
    PreciseDelay(5.0, stop, 10.0);
    EXPECT_EQ(counter.reads, 6);
    stop = false;
    counter.reads = 0;
    counter.stopAfter = &stop;
    counter.stopAfterReads = 50;
    PreciseDelay(1e300, stop, 10.0);
    EXPECT_EQ(counter.reads, 50);
}

TEST_F(PreciseDelayTest, CalibrationMeasuresTheMeanCallCost) {
    counter.frequency = 3'000'000;
    counter.step = 3;  // each round spans one read to the next
    CalibrateDelay();
    EXPECT_EQ(DelayFrequency(), 3'000'000);
    EXPECT_DOUBLE_EQ(DelayOverheadTicks(), 3.0);
    // A zero delay inside the loop reads no counter: two reads per round.
    EXPECT_EQ(counter.reads, 20000);
}

TEST_F(PreciseDelayTest, WithoutACounterDelaysShrinkAndTheStopwatchGivesZero) {
    SetDelayCalibration(1000, 5.0);
    counter.hasCounter = false;
    CalibrateDelay();
    EXPECT_EQ(DelayFrequency(), 0);
    EXPECT_EQ(DelayOverheadTicks(), 0.0);
    EXPECT_EQ(counter.reads, 0);
    PreciseDelay(1000.0);
    EXPECT_EQ(counter.reads, 2);
    StartTiming();
    counter.value += 5000;
    StopTiming();
    EXPECT_EQ(ElapsedSeconds(), 0.0);
}

TEST_F(PreciseDelayTest, StopwatchDividesTicksByTheFrequency) {
    SetDelayCalibration(1000, 0.0);
    counter.script = {2000, 3500};
    StartTiming();
    StopTiming();
    EXPECT_DOUBLE_EQ(ElapsedSeconds(), 1.5);
}

TEST(PreciseDelaySteady, WaitsAtLeastTheRequestedTime) {
    CalibrateDelay();
    auto& c = platform::SteadyCounter();
    const int64_t t0 = c.Counter();
    PreciseDelay(2.0);
    const int64_t t1 = c.Counter();
    // Shortened only by the calibrated call cost, a few hundred ns at most.
    EXPECT_GE(t1 - t0, 2'000'000 - 1'000);
    SetDelayCalibration(0, 0.0);
}

}  // namespace
}  // namespace zelvanor
