#include "PortRule.h"

#include "terminal/DebugUnit.h"

namespace zelvanor {

PortHolder PortHeldBy(const EngineContext& engine) {
    if (engine.Status.Ending.load()) {
        return PortHolder::Ending;
    }
    if (FileCommandRunning()) {
        return PortHolder::FileCommand;
    }
    if (engine.Status.Busy.load()) {
        return PortHolder::Job;
    }
    return PortHolder::Nobody;
}

}  // namespace zelvanor
