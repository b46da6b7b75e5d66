// The Qt message boxes: which answer each way of leaving a box gives, and
// which window owns each box.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <thread>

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

// The owner of each box, as it is shown: null for a box without one.
struct Owned {
    QWidget* parent;
    QWindow* transientParent;
    bool staysOnTop;
    bool operator==(const Owned&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Owned& o) {
    return out << "parent " << o.parent << " transient for " << o.transientParent
               << (o.staysOnTop ? " on top" : "");
}

Owned OwnerOf(QWidget* box) {
    QWindow* handle = box->windowHandle();
    return {box->parentWidget(), handle != nullptr ? handle->transientParent() : nullptr,
            (box->windowFlags() & Qt::WindowStaysOnTopHint) != 0};
}

Owned OwnedBy(QWidget* owner) {
    return {owner, owner != nullptr ? owner->windowHandle() : nullptr, true};
}

// Windows standing in for the main window and the Terminal.
class BoxOwnerTest : public QtMessageBoxTest {
  protected:
    BoxOwnerTest() {
        main.setWindowTitle(QStringLiteral("main"));
        main.setWindowFlag(Qt::WindowStaysOnTopHint);
        terminal.setWindowTitle(QStringLiteral("terminal"));
        SetBoxMainWindow(&main);
    }
    ~BoxOwnerTest() override { SetBoxMainWindow(nullptr); }

    static void Activate(QWidget& window) {
        window.show();
        window.activateWindow();
        QCoreApplication::processEvents();
    }

    // Shows one box and returns its owner as it was while the box was up.
    Owned OwnerOfNextBox(std::function<void()> ask = [] {
        ShowMessageBox(BoxKind::Error, "x", BoxButtons::Ok);
    }) {
        Owned owned{};
        LeaveNextBox([&](QWidget* box) {
            owned = OwnerOf(box);
            box->close();
        });
        ask();
        return owned;
    }

    QWidget main;
    QWidget terminal;
};

TEST_F(BoxOwnerTest, TheAskingWindowOwnsTheBoxAndTheMainWindowWhenNoneIs) {
    // Nothing visible: no owner, and still above the main window once it shows.
    EXPECT_EQ(OwnerOfNextBox(), (Owned{nullptr, nullptr, true}));

    Activate(main);
    EXPECT_EQ(OwnerOfNextBox(), OwnedBy(&main));

    Activate(terminal);
    EXPECT_EQ(OwnerOfNextBox(), OwnedBy(&terminal));
    {
        const ScopedBoxOwner asking(&main);
        EXPECT_EQ(OwnerOfNextBox(), OwnedBy(&main)) << "named by the asking code";
    }
    Activate(terminal);
    {
        QWidget hidden;
        const ScopedBoxOwner asking(&hidden);
        EXPECT_EQ(OwnerOfNextBox(), OwnedBy(&terminal)) << "a hidden asker owns nothing";
    }

    // A box asked for inside a modal dialog belongs to the dialog.
    QDialog dialog(&main);
    QTimer::singleShot(0, &dialog, [&] {
        EXPECT_EQ(OwnerOfNextBox(), OwnedBy(&dialog));
        dialog.reject();
    });
    dialog.exec();

    terminal.hide();
    main.activateWindow();
    QCoreApplication::processEvents();
    EXPECT_EQ(OwnerOfNextBox(), OwnedBy(&main));
}

TEST_F(BoxOwnerTest, ABoxAskedForFromAnotherThreadIsOwnedAsOnTheGuiThread) {
    Activate(main);
    const Owned owned = OwnerOfNextBox([] {
        std::atomic<bool> answered{false};
        std::thread job([&] {
            ShowMessageBox(BoxKind::Error, "x", BoxButtons::Ok);
            answered.store(true);
        });
        // The job waits for the box, which the GUI thread shows.
        while (!answered.load()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        job.join();
    });
    EXPECT_EQ(owned, OwnedBy(&main));
}

TEST_F(BoxOwnerTest, AnOwnerThatGoesWhileItsBoxIsUpTakesTheBoxAlong) {
    auto* owner = new QWidget;
    Activate(*owner);
    LeaveNextBox([owner](QWidget*) { delete owner; });
    EXPECT_EQ(ShowMessageBox(BoxKind::Error, "x", BoxButtons::Ok), BoxAnswer::Closed);
}

}  // namespace
}  // namespace zelvanor::platform
