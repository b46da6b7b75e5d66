#include "platform/GuiThread.h"

#include <QCoreApplication>
#include <QThread>

namespace zelvanor::platform {

bool OnGuiThread(WithoutApplication none) {
    const QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return none == WithoutApplication::GuiThread;
    }
    return QThread::currentThread() == app->thread();
}

}  // namespace zelvanor::platform
