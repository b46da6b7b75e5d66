// The buffer editor: the working size of the device buffer as a hex dump with
// a character column. The user overwrites bytes; Ok copies the bytes that
// differ back into the buffer, Exit drops them. Shown without being modal.
#pragma once

#include <QWidget>

#include "programming/SharedTypes.h"

class QPushButton;
class QHideEvent;
class QShowEvent;
class QTimer;

namespace zelvanor {

namespace platform {
class HexView;
}

class TEditForm : public QWidget {
    Q_OBJECT

  public:
    // The editor works on `context.Buffer`, sizes it by `context.Settings.Device`,
    // sets `context.Extent.WholeBuffer` when Ok stores a change, and keeps Ok
    // disabled while `context.Status.Busy` is set (a job reads or writes the
    // buffer then).
    explicit TEditForm(EngineContext& context, QWidget* parent = nullptr);

    platform::HexView* HexEd;
    QWidget* Panel1;
    QPushButton* Button1;  // "&Ok"
    QPushButton* Button2;  // "&Exit"
    QPushButton* Button3;  // "&Undo"
    QPushButton* Button4;  // "&Grid"

    // Loads the view from the buffer; runs each time the window becomes visible.
    void FormShow();
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();

    // The editor refresh: when the window is visible, close it and show it
    // again, which reloads the view from the buffer (edits not taken over with
    // Ok are dropped); when it is hidden, nothing. GUI thread only.
    void Refresh();

  protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

  private:
    void UpdateOkEnabled();

    EngineContext& context_;
    QTimer* busyPoll_;
};

// The program's one buffer editor, set by the main block when it creates it.
extern TEditForm* EditForm;

}  // namespace zelvanor
