#include "programming/Waits.h"

#include <algorithm>
#include <atomic>

#include "platform/Clock.h"
#include "programming/Precise_Delay.h"
#include "programming/ProgUnit.h"
#include "serial/QCCom32.h"

namespace zelvanor {

void Delay(EngineContext& ctx, double ms) {
    PreciseDelay(ms, ctx.Status.StopRequested);
}

namespace {

// The longest stretch of a fixed pause between two looks at the stop.
constexpr int32_t kStopCheckMs = 10;

}  // namespace

void Pause(EngineContext& ctx, int32_t ms) {
    for (int32_t left = ms; left > 0; left -= kStopCheckMs) {
        if (ctx.Status.StopRequested.load(std::memory_order_relaxed)) {
            return;
        }
        platform::SleepMs(std::min(left, kStopCheckMs));
    }
}

bool JobMustEnd(const EngineContext& ctx) {
    return ctx.Status.StopRequested.load(std::memory_order_relaxed) ||
           (ctx.QCom != nullptr && ctx.QCom->DriverFailed());
}

}  // namespace zelvanor
