#include "MessageBox.h"

#include <mutex>

namespace zelvanor::platform {
namespace {

std::mutex gMutex;
MessageBoxHandler gHandler;

}  // namespace

BoxAnswer DefaultAnswer(BoxButtons buttons) {
    switch (buttons) {
        case BoxButtons::Ok:
            return BoxAnswer::Ok;
        case BoxButtons::AbortRetry:
            return BoxAnswer::Abort;
        case BoxButtons::YesNo:
            return BoxAnswer::No;
        case BoxButtons::OkCancel:
            return BoxAnswer::Cancel;
    }
    return BoxAnswer::Closed;
}

BoxAnswer ShowMessageBox(BoxKind kind, const std::string& text, BoxButtons buttons) {
    MessageBoxHandler handler;
    {
        std::lock_guard lock(gMutex);
        handler = gHandler;
    }
    return handler ? handler(kind, text, buttons) : DefaultAnswer(buttons);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard lock(gMutex);
    MessageBoxHandler old = std::move(gHandler);
    gHandler = std::move(handler);
    return old;
}

}  // namespace zelvanor::platform
