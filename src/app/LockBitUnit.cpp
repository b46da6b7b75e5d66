#include "LockBitUnit.h"
#include "platform/widgets/Controls.h"
#include "platform/widgets/DialogKeys.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <algorithm>

namespace zelvanor {

TLockBitForm* LockBitForm = nullptr;

TLockBitForm::TLockBitForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("Write Lock Bits"));
    setAttribute(Qt::WA_QuitOnClose, false);
    QFont formFont(QStringLiteral("MS Sans Serif"));
    formFont.setStyleHint(QFont::SansSerif);
    formFont.setPixelSize(11);
    setFont(formFont);

    GroupBox1 = new QGroupBox(QStringLiteral("Enable Lock Bit"), this);
    LB1 = new QCheckBox(QStringLiteral("Lock Bit 1"), GroupBox1);
    LB2 = new QCheckBox(QStringLiteral("Lock Bit 2"), GroupBox1);
    LB3 = new QCheckBox(QStringLiteral("Lock Bit 3"), GroupBox1);
    Button1 = new QPushButton(QStringLiteral("&Ok"), this);
    Button2 = new QPushButton(QStringLiteral("&Cancel"), this);
    // Neither button is the dialog's default: Enter acts on the focused one.
    Button1->setAutoDefault(false);
    Button2->setAutoDefault(false);

    // The designed places: the group at 8, 8 (249 x 41) with the boxes at 8,
    // 88 and 168 inside it (73 x 17); Cancel at 152, 56 (57 x 25) and Ok at
    // 216, 56 (41 x 25), right-aligned with the group. Where the system's font
    // needs more room, the controls grow and the dialog with them.
    const int boxPaddingPx = style()->pixelMetric(QStyle::PM_IndicatorWidth) + 10;
    int boxLeftPx = 8;
    int boxTopPx = 16;
    {
        QStyleOptionGroupBox option;
        option.initFrom(GroupBox1);
        option.text = GroupBox1->title();
        option.subControls =
            QStyle::SC_GroupBoxContents | QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        option.rect = QRect(0, 0, 249, 41);
        const QRect contents = style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                       QStyle::SC_GroupBoxContents, GroupBox1);
        boxTopPx = std::max(boxTopPx, contents.top() + 2);
    }
    for (QCheckBox* box : {LB1, LB2, LB3}) {
        const int widthPx = platform::CaptionWidth(box, box->text(), 73, boxPaddingPx);
        box->setGeometry(boxLeftPx, boxTopPx, widthPx, 17);
        boxLeftPx += std::max(80, widthPx + 7);
    }
    const int groupWidthPx = std::max(249, boxLeftPx);
    const int groupHeightPx = std::max(41, boxTopPx + 17 + 8);
    GroupBox1->setGeometry(8, 8, groupWidthPx, groupHeightPx);

    const int rightPx = 8 + groupWidthPx;
    const int buttonTopPx = 8 + groupHeightPx + 7;
    const int okWidthPx = platform::CaptionWidth(Button1, Button1->text(), 41, 16);
    const int cancelWidthPx = platform::CaptionWidth(Button2, Button2->text(), 57, 16);
    Button1->setGeometry(rightPx - okWidthPx, buttonTopPx, okWidthPx, 25);
    Button2->setGeometry(rightPx - okWidthPx - 7 - cancelWidthPx, buttonTopPx, cancelWidthPx, 25);

    setTabOrder(Button1, Button2);
    setTabOrder(Button2, GroupBox1);
    setTabOrder(GroupBox1, LB1);
    setTabOrder(LB1, LB2);
    setTabOrder(LB2, LB3);

    connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

    setFixedSize(rightPx + 5, buttonTopPx + 25 + 7);
}

int TLockBitForm::ShowModal() {
    Button1->setFocus();
    return exec() == QDialog::Accepted ? mrOk : mrCancel;
}

uint8_t TLockBitForm::LockByte() const {
    return LockByteFor(LB1->isChecked(), LB2->isChecked(), LB3->isChecked());
}

void TLockBitForm::keyPressEvent(QKeyEvent* event) {
    // No button is marked as default or cancel.
    if (!platform::HandleKeyWithoutDefaultButtons(this, event)) {
        QDialog::keyPressEvent(event);
    }
}

}  // namespace zelvanor
