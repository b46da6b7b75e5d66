// The program's icon in the desktop's notification area (system tray).
//
// Not every desktop has a tray: TrayAvailable() tells, and where it is false
// the caller minimises its window instead of hiding it, so it can always be
// brought back.
#pragma once

#include <QIcon>
#include <QObject>

class QSystemTrayIcon;

namespace zelvanor::platform {

class TrayIcon : public QObject {
    Q_OBJECT

  public:
    // Shows the icon from creation on, without a tool tip or menu, when the
    // desktop has a tray.
    explicit TrayIcon(const QIcon& icon, QObject* parent = nullptr);
    ~TrayIcon() override;

    static bool TrayAvailable();
    bool IsShown() const;

  signals:
    // A click on the icon with the left or the right mouse button.
    void Clicked();

  private:
    QSystemTrayIcon* tray_ = nullptr;
};

}  // namespace zelvanor::platform
