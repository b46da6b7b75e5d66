#include "programming/Waits.h"

#include <algorithm>
#include <atomic>

#include "platform/Clock.h"
#include "programming/Precise_Delay.h"
#include "programming/ProgUnit.h"
#include "serial/QCCom32.h"

namespace zelvanor {

void Delay(EngineContext& ctx, double ms) {
    PreciseDelay(ms, ctx.Status.StopRequested, ctx.InChipChange ? kStoppedClockHalfMs : 0.0);
}

void WriteCycleWait(EngineContext& ctx, double ms) {
    PreciseDelay(ms, ctx.Status.StopRequested, kStoppedWriteWaitMs);
}

namespace {

// The longest stretch of a fixed pause between two looks at the stop.
constexpr int32_t kStopCheckMs = 10;

}  // namespace

void Pause(EngineContext& ctx, int32_t ms) {
    Pause(ctx, ms, ctx.InChipChange ? static_cast<int32_t>(kStoppedWriteWaitMs) : 0);
}

void Pause(EngineContext& ctx, int32_t ms, int32_t afterStopMs) {
    int32_t slept = 0;
    while (slept < ms) {
        int32_t step = std::min(ms - slept, kStopCheckMs);
        if (ctx.Status.StopRequested.load(std::memory_order_relaxed)) {
            if (slept >= afterStopMs) {
                return;
            }
            step = std::min(step, afterStopMs - slept);
        }
        platform::SleepMs(step);
        slept += step;
    }
}

bool JobMustEnd(const EngineContext& ctx) {
    return ctx.Status.StopRequested.load(std::memory_order_relaxed) ||
           (ctx.QCom != nullptr && ctx.QCom->DriverFailed());
}

}  // namespace zelvanor
