// The system's beep, played before the program's result and start-up messages.
#pragma once

namespace zelvanor::platform {

// Plays the desktop's bell. Does nothing while no QApplication exists.
void Beep();

}  // namespace zelvanor::platform
