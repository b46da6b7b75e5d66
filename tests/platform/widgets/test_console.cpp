// The console on its own: what received bytes do to the grid and the cursor,
// the line limit, and the queue of typed characters.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/widgets/Console.h"

namespace zelvanor::platform {
namespace {

struct WriteCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;  // trailing blanks cut
    int cursorRow;
    int cursorCol;
};

class ConsoleWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ConsoleWrite, BytesActOnTheGridAsOnATeletype) {
    const WriteCase& c = GetParam();
    Console console(120, 5000);
    console.Write(c.bytes);
    std::vector<std::string> lines;
    for (int row = 0; row < console.LineCount(); ++row) {
        lines.push_back(console.Line(row));
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(console.CursorRow(), c.cursorRow);
    EXPECT_EQ(console.CursorCol(), c.cursorCol);
}

const std::string k120(120, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, ConsoleWrite,
    ::testing::Values(
        WriteCase{"Printable", "AB \xE9~", {"AB \xE9~"}, 0, 5},
        WriteCase{"CrOverwritesFromColumnZero", "ABCD\rxy", {"xyCD"}, 0, 2},
        WriteCase{"LfKeepsTheColumn", "AB\nC", {"AB", "  C"}, 1, 3},
        WriteCase{"CrLf", "10 A\r\n20 B\r\n", {"10 A", "20 B", ""}, 2, 0},
        WriteCase{"BackspaceBlanksTheCellBehind", "ABC\b\bx", {"Ax"}, 0, 2},
        WriteCase{"BackspaceAtColumnZeroDoesNothing", "\bA", {"A"}, 0, 1},
        WriteCase{"OtherControlBytesShowNothing",
                  std::string("A\0\x01\x06\t\x0B\x0C\x0E\x1B\x1F"
                              "B",
                              12),
                  {"AB"},
                  0,
                  2},
        WriteCase{"LongLineContinuesOnTheNext", k120 + "yz", {k120, "yz"}, 1, 2},
        WriteCase{
            "ExactlyFullLineThenCrLfLeavesAnEmptyLine", k120 + "\r\nA", {k120, "", "A"}, 2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Console, DropsTheOldestLineBelowTheLastKeptLine) {
    Console console(10, 3);
    console.Write("1\r\n2\r\n3");
    EXPECT_EQ(console.LineCount(), 3);
    console.Write("\r\n4");
    ASSERT_EQ(console.LineCount(), 3);
    EXPECT_EQ(console.Line(0), "2");
    EXPECT_EQ(console.Line(2), "4");
    EXPECT_EQ(console.CursorRow(), 2);

    Console full;  // the Terminal's 5000 lines
    for (int i = 0; i < 5001; ++i) {
        full.Write(std::to_string(i) + "\r\n");
    }
    EXPECT_EQ(full.LineCount(), 5000);
    EXPECT_EQ(full.Line(0), "2");  // lines 0 and 1 have gone, the cursor's line is blank
}

TEST(Console, ClearBlanksTheGridAndKeepsTypedCharacters) {
    Console console;
    console.Write("hello\r\nworld");
    console.PutKey('a');
    console.Clear();
    EXPECT_EQ(console.LineCount(), 1);
    EXPECT_EQ(console.Line(0), "");
    EXPECT_EQ(console.CursorRow(), 0);
    EXPECT_EQ(console.CursorCol(), 0);
    ASSERT_TRUE(console.KeyPressed());
    EXPECT_EQ(console.ReadKey(), 'a');
    EXPECT_FALSE(console.KeyPressed());
}

// The grid on screen, for fonts whose advance is not a whole number of pixels
// (DejaVu Sans Mono at 12 px advances 7.219 px) as for others: each character
// is drawn inside its cell, the last column can be scrolled into view, and the
// cursor block covers exactly the character under it.
TEST(ConsoleGrid, TextCursorAndVisibleColumnsAgreeForAnyMonospaceFont) {
    struct FontCase {
        const char* family;
        int pixelSize;
    };
    for (const FontCase& f : {FontCase{"DejaVu Sans Mono", 12}, FontCase{"DejaVu Sans Mono", 13},
                              FontCase{"Liberation Mono", 12}, FontCase{"Liberation Mono", 17}}) {
        SCOPED_TRACE(std::string(f.family) + " " + std::to_string(f.pixelSize));
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* console = new Console(120, 50);
        layout->addWidget(console);
        QFont font(QString::fromLatin1(f.family));
        font.setPixelSize(f.pixelSize);
        console->setFont(font);
        window.resize(446, 260);
        window.show();
        window.activateWindow();
        console->setFocus();
        QApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), console);

        // Ink is what differs from the background; the block is text colour.
        const QColor base = console->palette().color(QPalette::Base);
        auto image = [&] { return console->viewport()->grab().toImage(); };
        auto ink = [&](const QImage& img, int x, int y) {
            return std::abs(qGray(img.pixel(x, y)) - qGray(base.rgb())) > 96;
        };
        auto inkIn = [&](const QImage& img, QRect r) {
            int count = 0;
            r &= img.rect();
            for (int y = r.top(); y <= r.bottom(); ++y) {
                for (int x = r.left(); x <= r.right(); ++x) {
                    count += ink(img, x, y) ? 1 : 0;
                }
            }
            return count;
        };

        // A full line, its last column an 'M', scrolled fully right.
        console->Write(std::string(119, 'x') + "M\r\n");
        console->horizontalScrollBar()->setValue(console->horizontalScrollBar()->maximum());
        QImage img = image();
        const QRect last = console->CellRect(0, 119);
        EXPECT_TRUE(console->viewport()->rect().contains(last));
        EXPECT_GT(inkIn(img, last), 0);
        // No ink of that row lies right of the last cell.
        EXPECT_EQ(inkIn(img, QRect(last.right() + 1, last.top(), img.width(), last.height())), 0);

        // The cursor on column 90 over a 'W', with 'W's on either side.
        console->Clear();
        console->Write(std::string(100, 'W') + "\r" + std::string(90, 'W'));
        ASSERT_EQ(console->CursorCol(), 90);
        console->horizontalScrollBar()->setValue(80);  // the cursor's cell amid others
        img = image();
        const QRect cell = console->CellRect(0, 90);
        ASSERT_TRUE(img.rect().contains(cell));
        const int area = cell.width() * cell.height();
        // The block fills its cell, the character showing inside it in the
        // background colour; the neighbours are plain characters.
        const int blockInk = inkIn(img, cell);
        EXPECT_GT(blockInk, area / 2);
        EXPECT_LT(blockInk, area);
        for (int col : {89, 91}) {
            const int neighbour = inkIn(img, console->CellRect(0, col));
            EXPECT_GT(neighbour, 0) << col;
            EXPECT_LT(neighbour, area / 2) << col;
        }
        // Every visible character shows inside its own cell.
        for (int col = console->horizontalScrollBar()->value(); col < 100; ++col) {
            if (col != 90 && img.rect().contains(console->CellRect(0, col))) {
                EXPECT_GT(inkIn(img, console->CellRect(0, col)), 0) << col;
            }
        }
    }
}

void Press(QWidget* widget, int key, Qt::KeyboardModifiers mods, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(widget, &press);
}

TEST(Console, TypedKeysQueueAsCharactersInOrder) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* console = new Console();
    auto* button = new QPushButton(QStringLiteral("next"));
    layout->addWidget(console);
    layout->addWidget(button);
    window.show();
    window.activateWindow();
    console->setFocus();
    QApplication::processEvents();

    Press(console, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    Press(console, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    Press(console, Qt::Key_Backspace, Qt::NoModifier, QString());
    Press(console, Qt::Key_Escape, Qt::NoModifier, QString());
    Press(console, Qt::Key_C, Qt::ControlModifier, QString());
    Press(console, Qt::Key_Eacute, Qt::NoModifier, QString(QChar(0xE9)));
    // Keys with Alt held are the window's access keys; AltGr types, whether
    // it comes apart from Alt or as Ctrl+Alt with its character.
    Press(console, Qt::Key_D, Qt::AltModifier, QStringLiteral("d"));
    Press(console, Qt::Key_X, Qt::AltModifier | Qt::ShiftModifier, QStringLiteral("X"));
    Press(console, Qt::Key_Return, Qt::AltModifier, QStringLiteral("\r"));
    Press(console, Qt::Key_C, Qt::AltModifier | Qt::ControlModifier, QStringLiteral("\x03"));
    Press(console, Qt::Key_Q, Qt::GroupSwitchModifier, QStringLiteral("@"));
    Press(console, Qt::Key_Q, Qt::AltModifier | Qt::ControlModifier, QStringLiteral("@"));
    // Keys without a character scroll; they queue nothing.
    Press(console, Qt::Key_PageDown, Qt::NoModifier, QString());
    Press(console, Qt::Key_Home, Qt::ControlModifier, QString());

    std::string typed;
    while (console->KeyPressed()) {
        typed += static_cast<char>(console->ReadKey());
    }
    EXPECT_EQ(typed, std::string("a\r\b\x1b\x03\xE9@@"));

    // Tab moves the focus on instead of queueing.
    if (QApplication::focusWidget() == console) {
        Press(console, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t"));
        EXPECT_FALSE(console->KeyPressed());
        EXPECT_EQ(QApplication::focusWidget(), button);
    }
}

// The console's code page is the buffer editor's, Windows-1252, both ways:
// a received byte shows as its character, and that character typed queues
// the byte. $7F and the five codes without a character show as ".", as in
// the editor, and a character outside the code page queues nothing.
TEST(Console, ShowsAndTakesTheWindows1252CodePage) {
    struct Case {
        uint8_t byte;
        char16_t shown;
    };
    const Case cases[] = {
        {0x41, u'A'},      {0x7E, u'~'},      {0x7F, u'.'},      {0x80, u'\u20AC'},
        {0x81, u'.'},      {0x82, u'\u201A'}, {0x8A, u'\u0160'}, {0x8D, u'.'},
        {0x8F, u'.'},      {0x90, u'.'},      {0x99, u'\u2122'}, {0x9C, u'\u0153'},
        {0x9D, u'.'},      {0x9F, u'\u0178'}, {0xA0, u'\u00A0'}, {0xA4, u'\u00A4'},
        {0xE9, u'\u00E9'}, {0xFF, u'\u00FF'},
    };
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* console = new Console(120, 50);
    layout->addWidget(console);
    window.show();
    console->setFocus();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.byte));
        console->Clear();
        console->WriteChar(c.byte);
        EXPECT_EQ(console->ShownLine(0), QString(QChar(c.shown)));
        EXPECT_EQ(console->Line(0), std::string(1, static_cast<char>(c.byte)));
        if (c.shown != u'.') {
            Press(console, Qt::Key_unknown, Qt::NoModifier, QString(QChar(c.shown)));
            ASSERT_TRUE(console->KeyPressed());
            EXPECT_EQ(console->ReadKey(), c.byte);
        }
    }
    // Every byte with a character of its own comes back from that character.
    for (int byte = 32; byte < 256; ++byte) {
        const QChar shown = Console::ShownChar(static_cast<uint8_t>(byte));
        if (shown != QChar('.') || byte == '.') {
            Press(console, Qt::Key_unknown, Qt::NoModifier, QString(shown));
            EXPECT_EQ(console->ReadKey(), byte) << byte;
        }
    }
    // Outside the code page (a C1 control, Cyrillic, a ruble sign): nothing.
    for (const char16_t outside : {u'\u0081', u'\u0416', u'\u20BD'}) {
        Press(console, Qt::Key_unknown, Qt::NoModifier, QString(QChar(outside)));
    }
    EXPECT_FALSE(console->KeyPressed());
    // DEL typed goes out as itself.
    Press(console, Qt::Key_Delete, Qt::NoModifier, QStringLiteral("\x7F"));
    EXPECT_EQ(console->ReadKey(), 0x7F);
}

TEST(Console, QueueHoldsSixtyFourCharactersAndDropsFurtherOnes) {
    Console console;
    for (int i = 0; i < 65; ++i) {
        console.PutKey(static_cast<uint8_t>('0' + i % 10));
    }
    int count = 0;
    uint8_t last = 0;
    while (console.KeyPressed()) {
        last = console.ReadKey();
        ++count;
    }
    EXPECT_EQ(count, 64);
    EXPECT_EQ(last, '3');  // the 64th character; the 65th ('4') was dropped
}

}  // namespace
}  // namespace zelvanor::platform
