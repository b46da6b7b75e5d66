// The hex view as the buffer editor needs it: overwrite-only editing in both
// columns, one undo step per key, a fixed document size, the errors of its
// index operations.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <random>
#include <stdexcept>
#include <vector>

#include "platform/widgets/HexView.h"

namespace zelvanor::platform {
namespace {

void Press(QWidget* widget, int key, const QString& text = {},
           Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(widget, &event);
}

QByteArray Contents(const HexView& view) {
    QByteArray bytes;
    for (int i = 0; i < view.DataSize(); ++i)
        bytes.append(static_cast<char>(view.GetMemory(i)));
    return bytes;
}

void Load(HexView& view, const QByteArray& bytes) {
    view.CreateEmptyFile(QStringLiteral("Temp.Fil"));
    view.InsertBuffer(reinterpret_cast<const uint8_t*>(bytes.constData()),
                      static_cast<int>(bytes.size()), 0);
    view.SetSelStart(0);
    view.SetSelEnd(0);
}

// Random edits to the view and to a plain byte array, compared after every
// step; then every step undone, newest first, back to the loaded bytes. Keys
// that would insert or delete are mixed in and must change nothing.
TEST(HexView, RandomEditsMatchAPlainByteArrayAndUndoBackToTheLoad) {
    std::mt19937 random(20240611);
    // Not a multiple of 16: the last line is short.
    QByteArray model(300, '\0');
    for (auto& byte : model)
        byte = static_cast<char>(random() & 0xFF);
    const QByteArray loaded = model;

    HexView view;
    Load(view, model);
    std::vector<QByteArray> history;  // the model before each recorded step
    int caret = 0;
    bool high = true;
    bool charColumn = false;
    const QString hexDigits = QStringLiteral("0123456789abcdefABCDEF");
    const QString printable = QStringLiteral("Az09 .~!\u00e9\u00ff\u00a0\u20ac\u2122");

    for (int step = 0; step < 2000; ++step) {
        switch (random() % 7) {
            case 0: {  // caret placed by index
                caret = static_cast<int>(random() % model.size());
                high = true;
                view.SetSelStart(caret);
                break;
            }
            case 1:  // the other column
                Press(&view, Qt::Key_Tab);
                charColumn = !charColumn;
                high = true;
                break;
            case 2:
            case 3: {  // a hex digit, or a character in the character column
                history.push_back(model);
                if (charColumn) {
                    const QChar c = printable.at(static_cast<int>(random() % printable.size()));
                    Press(&view, Qt::Key_unknown, QString(c));
                    model[caret] = static_cast<char>(*HexView::ByteOfChar(c));
                    caret = std::min(caret + 1, static_cast<int>(model.size()) - 1);
                } else {
                    const QChar c = hexDigits.at(static_cast<int>(random() % hexDigits.size()));
                    Press(&view, Qt::Key_unknown, QString(c));
                    const int digit = QString(c).toInt(nullptr, 16);
                    auto byte = static_cast<uint8_t>(model[caret]);
                    byte = high ? static_cast<uint8_t>((digit << 4) | (byte & 0x0F))
                                : static_cast<uint8_t>((byte & 0xF0) | digit);
                    model[caret] = static_cast<char>(byte);
                    if (high) {
                        high = false;
                    } else {
                        caret = std::min(caret + 1, static_cast<int>(model.size()) - 1);
                        high = true;
                    }
                }
                break;
            }
            case 4: {  // keys that change nothing in the document
                static const std::vector<std::pair<int, Qt::KeyboardModifiers>> keys = {
                    {Qt::Key_Delete, Qt::NoModifier}, {Qt::Key_Insert, Qt::NoModifier},
                    {Qt::Key_V, Qt::ControlModifier}, {Qt::Key_X, Qt::ControlModifier},
                    {Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Z, Qt::ControlModifier}};
                const auto& [key, modifiers] = keys[random() % keys.size()];
                Press(&view, key, key == Qt::Key_Return ? QStringLiteral("\r") : QString(),
                      modifiers);
                break;
            }
            case 5:  // a character the hex column does not take
                if (!charColumn)
                    Press(&view, Qt::Key_G, QStringLiteral("g"));
                break;
            case 6:  // a control character the character column does not take
                if (charColumn)
                    Press(&view, Qt::Key_unknown, QString(QChar(0x07)));
                break;
        }
        ASSERT_EQ(view.DataSize(), model.size()) << "step " << step;
        ASSERT_EQ(Contents(view), model) << "step " << step;
        ASSERT_EQ(view.CaretIndex(), caret) << "step " << step;
    }

    EXPECT_EQ(view.UndoDescription(), QStringLiteral("Byte changed"));
    while (!history.empty()) {
        ASSERT_EQ(view.UndoDescription(), QStringLiteral("Byte changed"));
        view.Undo();
        ASSERT_EQ(Contents(view), history.back());
        history.pop_back();
    }
    EXPECT_EQ(view.UndoDescription(), QStringLiteral("Insert buffer"));
    EXPECT_EQ(Contents(view), loaded);
    for (int i = 0; i < view.DataSize(); ++i)
        ASSERT_FALSE(view.IsChanged(i)) << i;
}

TEST(HexView, MarksOverwrittenBytesUntilTheirStepIsUndone) {
    HexView view;
    Load(view, QByteArray(32, '\x11'));
    view.SetSelStart(17);
    Press(&view, Qt::Key_2, QStringLiteral("2"));
    EXPECT_TRUE(view.IsChanged(17));
    EXPECT_FALSE(view.IsChanged(16));
    EXPECT_FALSE(view.IsChanged(18));
    Press(&view, Qt::Key_2, QStringLiteral("2"));  // the low nibble of the same byte
    EXPECT_EQ(view.GetMemory(17), 0x22);
    view.Undo();
    EXPECT_TRUE(view.IsChanged(17));  // the first key's step is still there
    EXPECT_EQ(view.GetMemory(17), 0x21);
    view.Undo();
    EXPECT_FALSE(view.IsChanged(17));
    EXPECT_EQ(view.GetMemory(17), 0x11);
}

TEST(HexView, UndoDescriptionsAndANewDocument) {
    HexView view;
    EXPECT_EQ(view.UndoDescription(), QStringLiteral("No Undo"));
    Load(view, QByteArray(16, 'x'));
    EXPECT_EQ(view.UndoDescription(), QStringLiteral("Insert buffer"));
    Press(&view, Qt::Key_F, QStringLiteral("f"));
    EXPECT_EQ(view.UndoDescription(), QStringLiteral("Byte changed"));
    view.CreateEmptyFile(QStringLiteral("Temp.Fil"));
    EXPECT_EQ(view.DataSize(), 0);
    EXPECT_EQ(view.UndoDescription(), QStringLiteral("No Undo"));
    // Undoing the load empties the document again.
    Load(view, QByteArray(16, 'x'));
    view.Undo();
    EXPECT_EQ(view.DataSize(), 0);
    EXPECT_EQ(view.UndoDescription(), QStringLiteral("No Undo"));
}

TEST(HexView, IndexOperationsOutsideTheDocumentAreErrors) {
    HexView view;
    Load(view, QByteArray(20, '\0'));
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    const std::vector<Case> cases = {
        {[&] { view.SetSelStart(-1); }, "Invalid SelStart"},
        {[&] { view.SetSelStart(20); }, "Invalid SelStart"},
        {[&] { view.SetSelEnd(20); }, "Invalid SelEnd"},
        {[&] { view.GetMemory(-1); }, "Invalid GetMemory index"},
        {[&] { view.GetMemory(20); }, "Invalid GetMemory index"},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    EXPECT_NO_THROW(view.GetMemory(19));
    view.SetSelStart(19);
    EXPECT_EQ(view.CaretIndex(), 19);
}

TEST(HexView, OffsetsAndCharacterColumn) {
    HexView view;
    Load(view, QByteArray(12288, '\0'));
    EXPECT_EQ(view.OffsetText(0), QStringLiteral("0x0000:"));
    EXPECT_EQ(view.OffsetText(767), QStringLiteral("0x2FF0:"));
    // The ANSI code page, Windows-1252: $80 to $9F included, but for its five
    // undefined codes.
    const std::vector<std::pair<uint8_t, QChar>> chars = {
        {0x00, '.'},           {0x1F, '.'},           {0x20, ' '},           {0x41, 'A'},
        {0x7E, '~'},           {0x7F, '.'},           {0x80, QChar(0x20AC)}, {0x81, '.'},
        {0x82, QChar(0x201A)}, {0x8A, QChar(0x0160)}, {0x8D, '.'},           {0x8F, '.'},
        {0x90, '.'},           {0x91, QChar(0x2018)}, {0x99, QChar(0x2122)}, {0x9D, '.'},
        {0x9F, QChar(0x0178)}, {0xA0, QChar(0xA0)},   {0xE9, QChar(0xE9)},   {0xFF, QChar(0xFF)}};
    for (const auto& [value, shown] : chars) {
        EXPECT_EQ(HexView::DisplayChar(value), shown) << int(value);
    }
    // Every character the column shows can be typed there and stores its own
    // byte; a full stop that stands for a byte without a picture stores $2E.
    int undefined = 0;
    for (int value = 0; value < 256; ++value) {
        const QChar shown = HexView::DisplayChar(static_cast<uint8_t>(value));
        const std::optional<uint8_t> typed = HexView::ByteOfChar(shown);
        ASSERT_TRUE(typed.has_value()) << value;
        if (shown == QLatin1Char('.') && value != '.') {
            ++undefined;
            EXPECT_EQ(*typed, '.') << value;
        } else {
            EXPECT_EQ(*typed, value) << value;
        }
    }
    EXPECT_EQ(undefined, 32 + 1 + 5);
    EXPECT_FALSE(HexView::ByteOfChar(QChar(0x81)).has_value());  // C1 control, not a character
    EXPECT_FALSE(HexView::ByteOfChar(QChar(0x0100)).has_value());
}

TEST(HexView, WindowsCharactersTypedIntoTheCharacterColumn) {
    HexView view;
    Load(view, QByteArray(16, '\0'));
    Press(&view, Qt::Key_Tab);
    ASSERT_TRUE(view.CaretInCharColumn());
    for (const QChar c : {QChar(0x20AC), QChar(0x201A), QChar(0x0160), QChar(0x2122), QChar(0x81)})
        Press(&view, Qt::Key_unknown, QString(c));
    EXPECT_EQ(Contents(view), QByteArray("\x80\x82\x8A\x99", 4) + QByteArray(12, '\0'));
    EXPECT_EQ(view.CaretIndex(), 4);
}

}  // namespace
}  // namespace zelvanor::platform
