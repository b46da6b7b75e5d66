// Message boxes as the core asks for them. The core never shows a window
// itself: it calls ShowMessageBox, and the application (or a test) decides how
// the box is shown and which button is answered.
#pragma once

#include <functional>
#include <string>

namespace zelvanor::platform {

enum class BoxKind { Plain, Information, Warning, Error, Confirmation };
enum class BoxButtons { Ok, AbortRetry, YesNo, OkCancel };
enum class BoxAnswer { Ok, Cancel, Abort, Retry, Yes, No, Closed };

using MessageBoxHandler =
    std::function<BoxAnswer(BoxKind kind, const std::string& text, BoxButtons buttons)>;

// Shows a box through the installed handler and returns the answer. Without a
// handler the box is not shown and the answer is the button that ends or
// refuses (Ok, Abort, No or Cancel).
BoxAnswer ShowMessageBox(BoxKind kind, const std::string& text, BoxButtons buttons);

// The answer of a box that is not shown: the button that ends or refuses.
BoxAnswer DefaultAnswer(BoxButtons buttons);

// Installs the handler (an empty one restores the default); returns the old one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace zelvanor::platform
