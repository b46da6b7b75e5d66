// The lock-bit dialog: the lock byte for every choice, the modal results and
// the boxes' state between uses.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "app/LockBitUnit.h"

namespace zelvanor {
namespace {

// Runs `action` inside the dialog's modal loop and returns ShowModal's result.
int ShowModalAnd(TLockBitForm& form, std::function<void()> action) {
    QTimer::singleShot(0, &form, std::move(action));
    return form.ShowModal();
}

TEST(LockBitForm, LockByteForEveryChoice) {
    struct Case {
        bool lb1, lb2, lb3;
        uint8_t lockByte;
    };
    const Case cases[] = {
        {false, false, false, 0xE7}, {false, false, true, 0xC7}, {false, true, false, 0xA7},
        {false, true, true, 0x87},   {true, false, false, 0x67}, {true, false, true, 0x47},
        {true, true, false, 0x27},   {true, true, true, 0x07},
    };
    TLockBitForm form;
    for (const Case& c : cases) {
        form.LB1->setChecked(c.lb1);
        form.LB2->setChecked(c.lb2);
        form.LB3->setChecked(c.lb3);
        EXPECT_EQ(form.LockByte(), c.lockByte) << c.lb1 << c.lb2 << c.lb3;
        EXPECT_EQ(LockByteFor(c.lb1, c.lb2, c.lb3), c.lockByte);
    }
}

TEST(LockBitForm, OkWithNoBoxTickedEndsWithOk) {
    TLockBitForm form;
    EXPECT_FALSE(form.LB1->isChecked() || form.LB2->isChecked() || form.LB3->isChecked());
    bool okFocused = false;
    EXPECT_EQ(ShowModalAnd(form,
                           [&] {
                               okFocused = form.focusWidget() == form.Button1;
                               form.Button1->click();
                           }),
              mrOk);
    EXPECT_TRUE(okFocused);
    EXPECT_EQ(form.LockByte(), 0xE7);
}

TEST(LockBitForm, CancelAndTheCloseBoxEndWithCancelAndKeepTheBoxes) {
    TLockBitForm form;
    EXPECT_EQ(ShowModalAnd(form,
                           [&] {
                               form.LB2->setChecked(true);
                               form.Button2->click();
                           }),
              mrCancel);
    EXPECT_EQ(ShowModalAnd(form, [&] { form.close(); }), mrCancel);
    EXPECT_TRUE(form.LB2->isChecked());
    EXPECT_FALSE(form.LB1->isChecked());
}

TEST(LockBitForm, EscapeDoesNothingAndEnterActsOnTheFocusedButton) {
    TLockBitForm form;
    bool openAfterEscape = false;
    bool openAfterEnterOnBox = false;
    const int result = ShowModalAnd(form, [&] {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&form, &escape);
        openAfterEscape = form.isVisible();
        form.LB3->setFocus();
        QKeyEvent enterOnBox(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&form, &enterOnBox);
        openAfterEnterOnBox = form.isVisible();
        form.Button2->setFocus();
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&form, &enter);
    });
    EXPECT_TRUE(openAfterEscape);
    EXPECT_TRUE(openAfterEnterOnBox);
    EXPECT_EQ(result, mrCancel);
}

}  // namespace
}  // namespace zelvanor
