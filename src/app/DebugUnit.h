// The Terminal window: the chip's serial output in a console, typed keys sent
// to the chip. Shown by Terminal on the main window; created hidden at
// start-up with the other windows.
//
// For now the window holds only its console; the port poll, Hold, Clear
// History and the File menu come later. The main window already hands the
// keyboard focus back to Console1 after its commands while the window is
// visible.
#pragma once

#include <QWidget>

class QPlainTextEdit;

namespace zelvanor {

class TDebugForm : public QWidget {
    Q_OBJECT

  public:
    explicit TDebugForm(QWidget* parent = nullptr);

    QPlainTextEdit* Console1;
};

extern TDebugForm* DebugForm;

}  // namespace zelvanor
