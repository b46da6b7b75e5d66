// The engine's waits, shared by the pin layer, the instructions and the jobs:
// every protocol delay and every fixed pause ends early once a stop is asked
// for. Internal to the engine; the rest of the program includes ProgUnit.h.
#pragma once

#include <cstdint>

#include "programming/SharedTypes.h"

namespace zelvanor {

// Every protocol delay of a job: the calibrated wait, ended by a stop.
void Delay(EngineContext& ctx, double ms);

// A fixed pause in thread sleeps of at most 10 ms, skipped from the first look
// that finds a stop.
void Pause(EngineContext& ctx, int32_t ms);

}  // namespace zelvanor
