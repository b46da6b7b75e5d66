#include "DoubleStart.h"

#include "platform/MessageBox.h"
#include "platform/SingleInstance.h"
#include "platform/widgets/Beep.h"

namespace zelvanor {

namespace {

// Held from the start to the end of the process.
platform::SingleInstanceGuard InstanceGuard;

}  // namespace

bool DoubleStart(const std::string& programPath, const std::string& lockFolder) {
    const platform::InstanceGuardState state = InstanceGuard.Acquire(programPath, lockFolder);
    if (state != platform::InstanceGuardState::HeldElsewhere) {
        // Failed: no guard can be set up here; the program runs without one.
        return true;
    }
    platform::Beep();
    platform::ShowMessageBox(platform::BoxKind::Plain, kDoubleStartText, platform::BoxButtons::Ok);
    return false;
}

void EndDoubleStart() {
    InstanceGuard.Release();
}

}  // namespace zelvanor
