// The Qt message boxes: which answer each way of leaving a box gives.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>

#include "platform/MessageBox.h"
#include "platform/widgets/QtMessageBox.h"

namespace zelvanor::platform {
namespace {

// Leaves the next modal box by `how` once it is shown (polled, for a few
// seconds at most).
void LeaveNextBox(std::function<void(QWidget*)> how, int triesLeft = 1000) {
    QTimer::singleShot(5, [how = std::move(how), triesLeft] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            how(box);
        } else if (triesLeft > 0) {
            LeaveNextBox(how, triesLeft - 1);
        }
    });
}

void PressEscape(QWidget* box) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(box, &press);
}

class QtMessageBoxTest : public ::testing::Test {
  protected:
    QtMessageBoxTest() { InstallQtMessageBoxHandler(); }
    ~QtMessageBoxTest() override { SetMessageBoxHandler({}); }
};

TEST_F(QtMessageBoxTest, OnlyAbortGivesUpAnAbortRetryBox) {
    // The port's open-failure and time-out boxes try again on every answer
    // but Abort, closing the box and Esc included.
    LeaveNextBox(&PressEscape);
    EXPECT_EQ(ShowMessageBox(BoxKind::Warning, "x", BoxButtons::AbortRetry), BoxAnswer::Retry);
    LeaveNextBox([](QWidget* box) { box->close(); });
    EXPECT_EQ(ShowMessageBox(BoxKind::Warning, "x", BoxButtons::AbortRetry), BoxAnswer::Retry);
    LeaveNextBox([](QWidget* box) {
        auto* messageBox = qobject_cast<QMessageBox*>(box);
        ASSERT_NE(messageBox, nullptr);
        messageBox->button(QMessageBox::Abort)->click();
    });
    EXPECT_EQ(ShowMessageBox(BoxKind::Warning, "x", BoxButtons::AbortRetry), BoxAnswer::Abort);
}

}  // namespace
}  // namespace zelvanor::platform
