// The lock-bit dialog: which of the chip's three lock bits to enable. Shown
// modally by Write Lock Bits; its boxes keep their state between uses.
#pragma once

#include <QDialog>
#include <cstdint>

class QCheckBox;
class QGroupBox;
class QPushButton;

namespace zelvanor {

// Modal results of the program's dialogs.
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;

class TLockBitForm : public QDialog {
    Q_OBJECT

  public:
    explicit TLockBitForm(QWidget* parent = nullptr);

    QGroupBox* GroupBox1;
    QCheckBox* LB1;
    QCheckBox* LB2;
    QCheckBox* LB3;
    QPushButton* Button1;  // "&Ok", mrOk
    QPushButton* Button2;  // "&Cancel", mrCancel

    // Shows the dialog modally: mrOk after Ok, mrCancel after Cancel or the
    // close box. Esc does nothing; Enter acts on the focused button only.
    int ShowModal();

    // The lock-bit byte for the ticked boxes: $E7 with bit 7 cleared for Lock
    // Bit 1, bit 6 for Lock Bit 2 and bit 5 for Lock Bit 3.
    uint8_t LockByte() const;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// Lock-bit byte from the three choices (the datasheet's LB1..LB3 in bits 7..5).
constexpr uint8_t LockByteFor(bool lb1, bool lb2, bool lb3) {
    uint8_t value = 0xE7;
    if (lb1)
        value &= static_cast<uint8_t>(~0x80);
    if (lb2)
        value &= static_cast<uint8_t>(~0x40);
    if (lb3)
        value &= static_cast<uint8_t>(~0x20);
    return value;
}

extern TLockBitForm* LockBitForm;

}  // namespace zelvanor
