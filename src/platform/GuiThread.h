// Which thread is the GUI thread: the one that owns the QCoreApplication and
// runs its event loop, the windows and the timers. QtCore only.
#pragma once

namespace zelvanor::platform {

// What OnGuiThread answers where no QCoreApplication exists (before main makes
// it, after it is gone, in a tool or a test without one). Each caller names
// what it needs there:
// - GuiThread: the caller itself is the only thread that can do the work, so
//   it does it at once (the engine's synchronised calls run directly, as
//   there is no event loop to carry them).
// - OtherThread: nothing that needs the event loop may happen (the port's read
//   takes only what is queued and shows no box; no box owner is recorded).
enum class WithoutApplication { GuiThread, OtherThread };

// True on the thread that owns the QCoreApplication; `none` where there is no
// application object.
bool OnGuiThread(WithoutApplication none);

}  // namespace zelvanor::platform
