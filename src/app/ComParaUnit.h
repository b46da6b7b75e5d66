// The parameter dialog: the port, the chip, the adapter's wiring and delays
// and the Terminal's baud rate, with five presets for known adapters. Modal;
// Parameter on the main window fills it from the settings, shows it and, on
// Ok, copies it back. Presets and edits live only in the controls until Ok.
#pragma once

#include <QDialog>
#include <QGroupBox>
#include <QList>
#include <QStringList>

#include "app/FlEdit.h"
#include "programming/SharedTypes.h"

class QButtonGroup;
class QCheckBox;
class QPushButton;
class QRadioButton;

namespace zelvanor {

namespace platform {
struct AdapterPreset;
}

// A captioned group of radio buttons laid out in columns (filled column by
// column), whose ItemIndex is the position of the selected item or -1.
class TRadioGroup : public QGroupBox {
    Q_OBJECT

  public:
    TRadioGroup(const QString& caption, const QStringList& items, int columns,
                QWidget* parent = nullptr);

    int ItemIndex() const;
    // Below -1 selects nothing; at or beyond the item count selects the last item.
    void SetItemIndex(int index);

    int Count() const { return static_cast<int>(buttons_.size()); }
    QRadioButton* Item(int index) const { return buttons_.at(index); }

  private:
    void UpdateTabStop();

    QButtonGroup* group_;
    QList<QRadioButton*> buttons_;
};

class TComParaForm : public QDialog {
    Q_OBJECT

  public:
    explicit TComParaForm(QWidget* parent = nullptr);

    QPushButton* Button1;  // "&Ok"
    QPushButton* Button2;  // "&Cancel"
    QGroupBox* GroupBox2;  // "Duration Reset / ms"
    TFloatEdit* FloatEdit1;
    QGroupBox* GroupBox3;  // "Delay after Reset / ms"
    TFloatEdit* FloatEdit2;
    QGroupBox* GroupBox4;  // "Clock Delay / ms"
    TFloatEdit* FloatEdit3;
    QGroupBox* GroupBox5;  // "Delay after Byte Write / ms"
    TFloatEdit* FloatEdit4;
    TRadioGroup* BaudGroup;
    QGroupBox* GroupBox6;  // "Com"
    TFloatEdit* FloatEdit5;
    TRadioGroup* ResetGroup;
    QCheckBox* ResetInv;
    TRadioGroup* MosiGroup;
    QCheckBox* MosiInv;
    TRadioGroup* SclGroup;
    QCheckBox* SclInv;
    TRadioGroup* MisoGroup;
    QCheckBox* MisoInv;
    TRadioGroup* DeviceGroup;
    QGroupBox* GroupBox1;  // "Hardware Compatibility"
    QPushButton* Button3;  // "Pellorin"
    QPushButton* Button4;  // "Vashtel"
    QPushButton* Button5;  // "Trevalk"
    QPushButton* Button6;  // "Morvik"
    QPushButton* Button7;  // "PonyProg"

    // Shows the dialog modally, centred on the screen: 1 (Ok) after Ok, 2
    // (Cancel) after Cancel or the close box.
    int ShowModal();
    // Shows `settings` in the controls, values outside a control's limits
    // limited, silently.
    void Fill(const ProgrammerSettings& settings);
    // Copies the controls into `settings` (after Ok): the port rounded to a
    // whole number, half to even; -1 for a group without a selected item.
    // Secure and the last file are not the dialog's and stay.
    void CopyBack(ProgrammerSettings& settings) const;

    // Ok, however pressed (a click, Alt+O, Space or Enter on the button):
    // closes the dialog with 1 once the numeric field being left has passed
    // its exit check; a refused entry keeps the dialog open, the field
    // restored, selected and focused.
    void Button1Click();
    // The adapter presets: wiring, inversions and delays, nothing else.
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void ApplyPreset(const platform::AdapterPreset& preset);
};

extern TComParaForm* ComParaForm;

}  // namespace zelvanor
