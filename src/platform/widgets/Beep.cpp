#include "Beep.h"

#include <QApplication>

namespace zelvanor::platform {

void Beep() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
        QApplication::beep();
    }
}

}  // namespace zelvanor::platform
