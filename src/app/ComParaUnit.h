// The parameter dialog: the port, the chip, the adapter's wiring and delays
// and the Terminal's baud rate. Modal; Parameter on the main window shows it.
//
// For now the dialog offers only its two buttons; its fields and presets come
// later. The main window already runs the whole command around it: fill the
// dialog from the settings, show it modally, copy back on Ok, then reopen the
// port and start the idle-lines job with either button.
#pragma once

#include <QDialog>

#include "programming/SharedTypes.h"

class QPushButton;

namespace zelvanor {

class TComParaForm : public QDialog {
    Q_OBJECT

  public:
    explicit TComParaForm(QWidget* parent = nullptr);

    QPushButton* Button1;  // "&Ok"
    QPushButton* Button2;  // "&Cancel"

    // Shows the dialog modally: 1 (Ok) after Ok, 2 (Cancel) after Cancel or
    // the close box.
    int ShowModal();
    // Shows `settings` in the dialog's fields.
    void Fill(const ProgrammerSettings& settings);
    // Copies the fields into `settings` (after Ok).
    void CopyBack(ProgrammerSettings& settings) const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

extern TComParaForm* ComParaForm;

}  // namespace zelvanor
