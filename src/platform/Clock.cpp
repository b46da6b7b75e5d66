#include "Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace zelvanor::platform {
namespace {

class Steady final : public HighResCounter {
  public:
    bool Frequency(int64_t& ticksPerSecond) override {
        ticksPerSecond = 1'000'000'000;
        return true;
    }
    int64_t Counter() override {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

void RealSleep(int32_t ms) {
    if (ms > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
}

std::atomic<HighResCounter*> gCounter{nullptr};
std::atomic<Sleeper> gSleeper{&RealSleep};

}  // namespace

HighResCounter& SteadyCounter() {
    static Steady steady;
    return steady;
}

HighResCounter& Counter() {
    HighResCounter* c = gCounter.load(std::memory_order_acquire);
    return c ? *c : SteadyCounter();
}

void SetCounter(HighResCounter* counter) {
    gCounter.store(counter, std::memory_order_release);
}

void SleepMs(int32_t ms) {
    gSleeper.load(std::memory_order_acquire)(ms);
}

void SetSleeper(Sleeper sleeper) {
    gSleeper.store(sleeper ? sleeper : &RealSleep, std::memory_order_release);
}

}  // namespace zelvanor::platform
