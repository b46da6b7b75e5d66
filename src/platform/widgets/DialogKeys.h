// Keys of a dialog that marks no default and no cancel button: Esc does not
// close it, and Enter presses only the button that has the focus.
#pragma once

class QKeyEvent;
class QWidget;

namespace zelvanor::platform {

// Handles Esc and Enter for `dialog` as above; false for every other key,
// which the dialog then passes on as usual.
bool HandleKeyWithoutDefaultButtons(QWidget* dialog, QKeyEvent* event);

}  // namespace zelvanor::platform
