// The buffer editor on a context of its own: what it shows, what Ok, Exit,
// Undo and Grid do to the buffer and the extent, and the reload.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <memory>

#include "app/EditUnit.h"
#include "platform/widgets/HexView.h"

namespace zelvanor {
namespace {

// The events go straight to the widget and are handled before sendEvent returns, so no focus is
// needed. The key code is unknown on purpose: the text alone carries the character.
void Type(QWidget* widget, const QString& keys) {
    for (const QChar c : keys) {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &event);
    }
}

void PressTab(QWidget* widget) {
    QKeyEvent event(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

class EditFormTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (size_t i = 0; i < context.Buffer.size(); ++i) {
            // Neighbouring bytes differ, which exposes a shifted copy: the buffer starts 5, 18,
            // 31. The cast keeps the low byte, so index 40 holds 525 - 512 = 13.
            context.Buffer[i] = static_cast<uint8_t>(i * 13 + 5);
        }
        original = context.Buffer;
        form = std::make_unique<TEditForm>(context);
    }
    // Showing the form is what loads the buffer, so a test sets the device before calling this.
    void Open() {
        form->show();
        ASSERT_TRUE(form->isVisible());
    }
    platform::HexView& View() { return *form->HexEd; }

    EngineContext context;
    DeviceBuffer original{};
    std::unique_ptr<TEditForm> form;
};

TEST_F(EditFormTest, ShowsTheWorkingSizeOfTheSelectedDevice) {
    // The device numbers 2 and -1 stand for no known device and get a working size of 16 bytes.
    const std::vector<std::pair<DeviceKind, int>> cases = {
        {kAT89S8252, 8192}, {kAT89S53, 12288}, {2, 16}, {-1, 16}};
    for (const auto& [device, size] : cases) {
        context.Settings.Device = device;
        Open();
        EXPECT_EQ(View().DataSize(), size) << device;
        // Rows of 16 bytes, rounded up: 8192 bytes make 512 lines.
        EXPECT_EQ((View().DataSize() + 15) / 16, size / 16) << device;  // lines
        for (int i = 0; i < size; ++i)
            ASSERT_EQ(View().GetMemory(i), context.Buffer[i]) << i;
        EXPECT_EQ(View().CaretIndex(), 0);
        // The load itself is the oldest entry in the undo list.
        EXPECT_EQ(View().UndoDescription(), QStringLiteral("Insert buffer"));
        form->Button2Click();
    }
}

TEST_F(EditFormTest, OkWithoutChangesLeavesBufferAndExtent) {
    Open();
    form->Button1Click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(context.Buffer, original);
    EXPECT_FALSE(context.Extent.WholeBuffer);
}

TEST_F(EditFormTest, OkStoresTheOverwrittenByteOnlyAndMarksTheWholeBuffer) {
    Open();
    View().SetSelStart(0x123);
    // Two hex digits make one byte.
    Type(&View(), QStringLiteral("A5"));
    form->Button1Click();
    EXPECT_FALSE(form->isVisible());
    DeviceBuffer expected = original;
    expected[0x123] = 0xA5;
    EXPECT_EQ(context.Buffer, expected);
    EXPECT_TRUE(context.Extent.WholeBuffer);
}

TEST_F(EditFormTest, AByteSetBackToItsValueCountsAsUnchanged) {
    Open();
    const uint8_t old = context.Buffer[40];
    // The caret has to be set again before the second entry, because typing moves it on. Byte 40
    // goes from 0D to 00 and back, so Ok has to judge by the contents and not by whether something
    // was typed.
    View().SetSelStart(40);
    Type(&View(), QStringLiteral("00"));
    View().SetSelStart(40);
    Type(&View(), QString::asprintf("%02X", old));
    form->Button1Click();
    EXPECT_EQ(context.Buffer, original);
    EXPECT_FALSE(context.Extent.WholeBuffer);
}

TEST_F(EditFormTest, UndoRevertsTypedCharactersNewestFirstButNeverTheLoad) {
    Open();
    form->Button3Click();  // nothing to undo yet
    EXPECT_EQ(View().DataSize(), 8192);
    EXPECT_EQ(View().UndoDescription(), QStringLiteral("Insert buffer"));

    // In the character column a key stores its character code; in the hex column it would be one
    // digit of a byte.
    PressTab(&View());  // the character column
    Type(&View(), QStringLiteral("Hi"));
    ASSERT_EQ(View().GetMemory(0), 'H');
    ASSERT_EQ(View().GetMemory(1), 'i');
    // One click takes back one character: first the i, then the H.
    form->Button3Click();
    EXPECT_EQ(View().GetMemory(0), 'H');
    EXPECT_EQ(View().GetMemory(1), original[1]);
    form->Button3Click();
    EXPECT_EQ(View().GetMemory(0), original[0]);
    // Only the load is left to undo. Reverting it would empty the document, so the click must do
    // nothing.
    form->Button3Click();
    EXPECT_EQ(View().DataSize(), 8192);
    EXPECT_EQ(View().GetMemory(0), original[0]);
    form->Button1Click();
    EXPECT_EQ(context.Buffer, original);
    EXPECT_FALSE(context.Extent.WholeBuffer);
}

TEST_F(EditFormTest, ExitDropsOverwritesAndTheNextShowLoadsTheBuffer) {
    Open();
    // Overwrites bytes 0 and 1, which held 5 and 18.
    Type(&View(), QStringLiteral("FFFF"));
    form->Button2Click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(context.Buffer, original);
    EXPECT_FALSE(context.Extent.WholeBuffer);
    Open();
    EXPECT_EQ(View().GetMemory(0), original[0]);
    EXPECT_EQ(View().GetMemory(1), original[1]);
    EXPECT_FALSE(View().IsChanged(0));
}

TEST_F(EditFormTest, RefreshReloadsAnOpenEditorAndKeepsTheGrid) {
    Open();
    form->Button4Click();
    ASSERT_EQ(View().GridLineWidth(), 1);
    View().SetSelStart(7);
    Type(&View(), QStringLiteral("12"));
    context.Buffer[3] = 0x99;  // e.g. a read job's result

    // The reload drops the typed byte 7, picks up the new byte 3 and starts the undo list again.
    form->Refresh();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(View().GetMemory(7), original[7]);
    EXPECT_EQ(View().GetMemory(3), 0x99);
    EXPECT_FALSE(View().IsChanged(7));
    EXPECT_EQ(View().UndoDescription(), QStringLiteral("Insert buffer"));
    EXPECT_EQ(View().CaretIndex(), 0);
    EXPECT_EQ(View().GridLineWidth(), 1);
    // The button toggles, so reaching 0 confirms that the grid was still on after the reload.
    form->Button4Click();
    EXPECT_EQ(View().GridLineWidth(), 0);
}

TEST_F(EditFormTest, RefreshOfAHiddenEditorDoesNothing) {
    // The form has not been shown yet, so its document is still empty and must stay so.
    form->Refresh();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(View().DataSize(), 0);
}

TEST_F(EditFormTest, OkDoesNotTouchTheBufferWhileAJobRuns) {
    Open();
    Type(&View(), QStringLiteral("77"));
    context.Status.Busy = true;
    form->show();  // a show of a visible window changes nothing
    QApplication::processEvents();
    // While a job runs, Ok leaves the window open and keeps the typed byte, so the same click
    // succeeds once Busy is cleared.
    form->Button1Click();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(context.Buffer, original);
    context.Status.Busy = false;
    form->Button1Click();
    EXPECT_EQ(context.Buffer[0], 0x77);
}

TEST_F(EditFormTest, OkAfterADeviceChangeCopiesOnlyWhatTheDocumentHolds) {
    Open();  // 8192 bytes
    View().SetSelStart(8191);
    Type(&View(), QStringLiteral("5A"));
    context.Settings.Device = kAT89S53;  // the parameter dialog, before the refresh
    // The device now asks for 12288 bytes but the document holds 8192, so the copy must stop at
    // the document's end.
    form->Button1Click();
    EXPECT_EQ(context.Buffer[8191], 0x5A);
    EXPECT_EQ(context.Buffer[8192], original[8192]);

    context.Settings.Device = kAT89S8252;
    Open();
    // The opposite case: byte 20 exists in the document but lies beyond the 16 bytes the device
    // now has, so the typed 00 is not stored over the original 9.
    context.Settings.Device = 2;  // the working size shrinks to 16
    View().SetSelStart(20);
    Type(&View(), QStringLiteral("00"));
    form->Button1Click();
    EXPECT_EQ(context.Buffer[20], original[20]);
}

}  // namespace
}  // namespace zelvanor
