#include "TrayIcon.h"

#include <QSystemTrayIcon>

namespace zelvanor::platform {

TrayIcon::TrayIcon(const QIcon& icon, QObject* parent) : QObject(parent) {
    if (!TrayAvailable())
        return;
    tray_ = new QSystemTrayIcon(icon, this);
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Left click (Trigger, DoubleClick) or right click (Context).
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context ||
                    reason == QSystemTrayIcon::DoubleClick) {
                    emit Clicked();
                }
            });
    tray_->show();
}

TrayIcon::~TrayIcon() = default;

bool TrayIcon::TrayAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool TrayIcon::IsShown() const {
    return tray_ != nullptr && tray_->isVisible();
}

}  // namespace zelvanor::platform
