// The numeric edit: formatting and limiting through Value, reading a typed
// text, the bounds, the key filter, Esc, the check when the focus leaves, and
// the locale's decimal separator.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QVBoxLayout>
#include <QWidget>
#include <cmath>
#include <string>
#include <vector>

#include "app/FlEdit.h"
#include "platform/MessageBox.h"

namespace zelvanor {
namespace {

using platform::BoxAnswer;
using platform::BoxButtons;
using platform::BoxKind;

// Records the message boxes a control shows.
class BoxRecorder {
  public:
    BoxRecorder() {
        // The previous handler is kept and put back by the destructor, so recorders can be nested.
        // The lambda holds this, so the recorder must stay where it was built for as long as boxes
        // may appear.
        old_ = platform::SetMessageBoxHandler([this](BoxKind, const std::string& text, BoxButtons) {
            texts.push_back(text);
            return BoxAnswer::Ok;
        });
    }
    ~BoxRecorder() { platform::SetMessageBoxHandler(old_); }
    std::vector<std::string> texts;

  private:
    platform::MessageBoxHandler old_;
};

void Configure(TFloatEdit& edit, int digits, long double min, long double max, int maxLength = 0) {
    edit.SetDigits(static_cast<uint8_t>(digits));
    // The control refuses bounds that cross, and a new one starts at 0 to 99999999.9. A minimum
    // above the current maximum would be cut back to it with a message, so in that case the
    // maximum is raised first.
    if (min > edit.Max()) {
        edit.SetMax(max);
        edit.SetMin(min);
    } else {
        edit.SetMin(min);
        edit.SetMax(max);
    }
    // A length of 0 means no limit.
    edit.SetMaxLength(maxLength);
}

void Type(QWidget& widget, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(&widget, &press);
}

void TypeChar(QWidget& widget, QChar c) {
    // Qt's key codes for letters are those of the capitals, so a is sent as key A with the text a.
    // Digits and signs are their own key code.
    Type(widget, c.unicode() >= 'a' ? c.toUpper().unicode() : c.unicode(), QString(c));
}

// Delivers the event without moving the real focus, so a test needs no shown window. The reason
// matters, because the control treats a window switch differently from Tab.
void Focus(QWidget& widget, QEvent::Type type, Qt::FocusReason reason = Qt::TabFocusReason) {
    QFocusEvent event(type, reason);
    QCoreApplication::sendEvent(&widget, &event);
}

TEST(FloatEdit, NewControlReadsZeroWithOneDecimal) {
    TFloatEdit edit;
    EXPECT_EQ(edit.text().toStdString(), "0.0");
    EXPECT_EQ(edit.Digits(), 1);
    EXPECT_EQ(edit.Min(), 0.0L);
    EXPECT_EQ(edit.Max(), 99999999.9L);
    EXPECT_EQ(edit.ErrorMessage, "[No Text]");
    EXPECT_EQ(edit.Value(), 0.0L);
}

TEST(FloatEdit, WritingValueLimitsAndFormats) {
    struct Case {
        int digits;
        long double min, max, value;
        const char* text;
    };
    // Limiting comes before formatting, and NAN counts as above the maximum. Rounding may carry
    // over: 999.9996 with three decimals becomes 1000.000. A negative value that rounds to zero
    // loses its sign, so -0.0001 shows 0.000. Very large values switch to exponent form whatever
    // Digits says, as 1e20 does.
    const Case cases[] = {
        {3, 0, 99999, 1234.5678L, "1234.568"},
        {0, 0, 99999, 5, "5"},
        {0, 0, 99999, 2.5L, "3"},  // half away from zero
        {3, 0, 99999, 0.0005L, "0.001"},
        {3, 0, 99999, 999.9996L, "1000.000"},
        {3, 1, 999, 0.5L, "1.000"},
        {3, 1, 999, 1000, "999.000"},
        {3, 1, 999, NAN, "999.000"},
        {0, 1, 255, 300, "255"},
        {3, -5, 5, -0.0001L, "0.000"},
        {2, -5, 5, -1.005L, "-1.01"},  // from its 18 digits, not its binary fraction
        {18, 0, 99999, 1234.5678L, "1234.567800000000000000"},
        {1, 0, 1e30L, 1e20L, "1.00000000000000000E+20"},
    };
    for (const Case& c : cases) {
        TFloatEdit edit;
        Configure(edit, c.digits, c.min, c.max);
        edit.SetValue(c.value);
        EXPECT_EQ(edit.text().toStdString(), c.text) << "value " << static_cast<double>(c.value);
    }
}

TEST(FloatEdit, DigitsAreAtMostEighteenAndReformatTheText) {
    TFloatEdit edit;
    // With one decimal the text becomes 12.3, and the lost 0.05 does not come back when Digits
    // goes up: the new zeros are added to 12.3. The 25 is cut to 18.
    edit.SetValue(12.25L);
    EXPECT_EQ(edit.text().toStdString(), "12.3");  // the text is the value
    edit.SetDigits(25);
    EXPECT_EQ(edit.Digits(), 18);
    EXPECT_EQ(edit.text().toStdString(), "12.300000000000000000");
    edit.SetDigits(0);
    EXPECT_EQ(edit.text().toStdString(), "12");
}

TEST(FloatEdit, ReadingValueFiltersTheTextAndLimitsIt) {
    struct Case {
        long double min, max;
        const char* text;
        long double value;
    };
    // Reading yields a number for any text. What the filter leaves is parsed, then limited. A lone
    // sign or separator counts as 0 and not as unreadable: "-" within -10 to 10 gives 0, where Min
    // would be -10. The e of an exponent survives the filter that drops other letters, so 1e2 is
    // 100.
    const Case cases[] = {
        {1, 255, "", 1},           // empty counts as 0, then limited
        {0, 999, "", 0},           //
        {0, 999, "12-3", 0},       // unreadable: Min
        {1, 999, "12-3", 1},       //
        {0, 9999, "1,000", 1000},  // thousands separators go
        {0, 999, " 5 ms", 5},      // blanks and letters go
        {-10, 10, "-", 0},         //
        {0, 999, ".", 0},          //
        {0, 999, "1e2", 100},      //
        {0, 999, "+7.5", 7.5L},    //
        {0, 999, "1000", 999},     //
        {-10, 10, "-20", -10},     //
        {1, 999, "1.2.3", 1},      // two separators: Min
        {5, 999, "1e99999", 5},    // too large for the type: Min
    };
    for (const Case& c : cases) {
        TFloatEdit edit;
        Configure(edit, 3, c.min, c.max);
        // setText does not go through the key filter, so texts that cannot be typed get in as
        // well.
        edit.setText(QString::fromLatin1(c.text));
        EXPECT_EQ(edit.Value(), c.value) << '"' << c.text << '"';
    }
}

TEST(FloatEdit, StrictReadAcceptsOnlyAWholeNumber) {
    struct Case {
        const char* text;
        bool ok;
        long double value;
    };
    // Nothing is filtered here: blanks around the number are allowed, but blanks inside, letters
    // and thousands separators make the read fail. Too small a number becomes 0, so 1e-99999
    // succeeds, while 1e99999 fails for being too large. A lone separator is 0, yet a lone minus
    // is refused. So are inf, nan and 0x10, which the C library's strtold would accept.
    const Case cases[] = {
        {" 12.5 ", true, 12.5L}, {"-3", true, -3},    {".", true, 0},        {"5.", true, 5},
        {".25", true, 0.25L},    {"2E3", true, 2000}, {"1e-2", true, 0.01L}, {"1e-99999", true, 0},
        {"", false, 0},          {"-", false, 0},     {"1e", false, 0},      {"12a", false, 0},
        {"1 2", false, 0},       {"1,5", false, 0},   {"1e99999", false, 0}, {"inf", false, 0},
        {"nan", false, 0},       {"0x10", false, 0},
    };
    for (const Case& c : cases) {
        const auto read = StrictRead(QString::fromLatin1(c.text), QLatin1Char('.'));
        // ASSERT, because the value is dereferenced below.
        ASSERT_EQ(read.has_value(), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_NEAR(static_cast<double>(*read), static_cast<double>(c.value), 1e-15) << c.text;
        }
    }
}

TEST(FloatEdit, BoundsRefuseToCrossAndBringTheTextIntoRange) {
    BoxRecorder boxes;
    TFloatEdit edit;
    Configure(edit, 3, 1, 999);
    edit.SetValue(500);
    // 1000 is above Max, so Min stops at 999 and a message appears. The text 500 is now below Min
    // and is raised to 999.
    edit.SetMin(1000);
    EXPECT_EQ(edit.Min(), 999.0L);
    EXPECT_EQ(edit.text().toStdString(), "999.000");
    edit.SetMin(1);
    // The mirror case: Max stops at Min, which is 1, and the text comes down from 999.
    edit.SetMax(0.5L);
    EXPECT_EQ(edit.Max(), 1.0L);
    EXPECT_EQ(edit.text().toStdString(), "1.000");
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{
                               "Min-Value has to be less than or equal to Max-Value !",
                               "Max-Value has to be greater than or equal to Min-Value !"}));
    edit.SetMax(1);  // equal to the other bound: accepted silently
    EXPECT_EQ(boxes.texts.size(), 2u);
}

TEST(FloatEdit, ErrorMessageIsShownOnlyWhenSet) {
    BoxRecorder boxes;
    TFloatEdit edit;
    Configure(edit, 0, 1, 255);
    // ErrorMessage still holds its initial "[No Text]", which counts as not set, so 300 is limited
    // to 255 without a box.
    edit.SetValue(300);
    EXPECT_TRUE(boxes.texts.empty());
    edit.ErrorMessage = QStringLiteral("Out of range");
    // From here each value out of range gives one box: 300 and 0 do, 7 does not.
    edit.SetValue(300);
    edit.SetValue(0);
    edit.SetValue(7);
    EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Out of range", "Out of range"}));
    EXPECT_EQ(edit.text().toStdString(), "7");
}

TEST(FloatEdit, KeyFilter) {
    struct Case {
        int digits;
        long double min;
        int maxLength;
        const char* before;
        int selStart, selLength;  // selLength 0: the caret at selStart
        char key;
        const char* after;
        int afterSelStart = -1, afterSelLength = 0;  // -1: not checked
    };
    // A refused key leaves the text as it was. A separator typed over the whole text gives 0.0
    // with the last 0 selected, and a minus gives -0 with the 0 selected, so that the next digit
    // replaces the placeholder. Checks look at the text as it would be after the key: in "1.5"
    // with ".5" selected, a new separator is accepted because the old one goes.
    const Case cases[] = {
        {3, 0, 7, "1.234", 5, 0, '5', "1.234"},   // a fourth decimal
        {3, 0, 7, "1.234", 1, 0, '5', "15.234"},  // a digit before the separator
        {3, 0, 7, "1.234", 5, 0, 'a', "1.234"},   // no letters
        {3, 0, 7, "1.234", 0, 0, '+', "1.234"},   // no plus sign
        {3, 0, 7, "1.234", 0, 0, '-', "1.234"},   // Min >= 0: no minus
        {0, 1, 0, "12", 2, 0, '.', "12"},         // no decimals: no separator
        {3, 0, 7, "1.5", 3, 0, '.', "1.5"},       // a second separator
        {3, 0, 7, "1.5", 1, 2, '.', "1."},        // ... unless the first is selected
        {3, 0, 7, "12.5", 0, 4, '.', "0.0", 2, 1},
        {3, -10, 7, "12.5", 0, 4, '-', "-0", 1, 1},
        {3, -10, 7, "", 0, 0, '-', "-0", 1, 1},
        {3, -10, 7, "-5", 1, 1, '-', "-5"},          // a minus already stands in the text
        {3, -10, 7, "5", 1, 0, '-', "5"},            // a minus only at the start
        {3, -10, 7, "5", 0, 0, '-', "-5"},           //
        {3, 0, 7, "123.000", 0, 0, '1', "123.000"},  // beyond MaxLength
        {3, 0, 7, "123.000", 0, 1, '9', "923.000"},  // replacing keeps the length
        {3, 0, 0, "12", 2, 0, '3', "123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.before << "\" + '" << c.key << "'");
        TFloatEdit edit;
        // Max is 999 in all cases, yet 15.234 and "923.000" are not the point: the key filter
        // checks form and length, while range is left to Value and to leaving the field.
        Configure(edit, c.digits, c.min, 999, c.maxLength);
        edit.setText(QString::fromLatin1(c.before));
        if (c.selLength > 0) {
            edit.setSelection(c.selStart, c.selLength);
        } else {
            edit.setCursorPosition(c.selStart);
        }
        // Sent as a key event, since setText and insert would not test the handling of keys.
        TypeChar(edit, QLatin1Char(c.key));
        EXPECT_EQ(edit.text().toStdString(), c.after);
        if (c.afterSelStart >= 0) {
            EXPECT_EQ(edit.selectionStart(), c.afterSelStart);
            EXPECT_EQ(edit.selectedText().size(), c.afterSelLength);
        }
    }
}

TEST(FloatEdit, SeparatorOnASelectedTextThenADigitGivesADecimal) {
    TFloatEdit edit;
    Configure(edit, 3, 0, 999, 7);
    edit.setText(QStringLiteral("200.000"));
    edit.selectAll();
    // This leaves 0.0 with its last 0 selected, so the 5 replaces that 0 and gives 0.5, not 0.05
    // or 0.0.
    TypeChar(edit, QLatin1Char('.'));
    TypeChar(edit, QLatin1Char('5'));
    EXPECT_EQ(edit.text().toStdString(), "0.5");
}

TEST(FloatEdit, ControlAndEditingKeysPassThrough) {
    TFloatEdit edit;
    Configure(edit, 3, 0, 999, 7);
    edit.setText(QStringLiteral("12.5"));
    edit.setCursorPosition(4);
    // Backspace and Delete carry a control character as their text. A filter that tests the text
    // alone would swallow them as it does letters.
    Type(edit, Qt::Key_Backspace, QStringLiteral("\b"));
    EXPECT_EQ(edit.text().toStdString(), "12.");
    edit.setCursorPosition(0);
    Type(edit, Qt::Key_Delete, QString(QChar(127)));
    EXPECT_EQ(edit.text().toStdString(), "2.");
}

TEST(FloatEdit, TextTypedWithAltOrAltGrOrComposedIsFilteredToo) {
    TFloatEdit edit;
    // The limit of 20 leaves plenty of room, so a refusal below cannot come from the length.
    Configure(edit, 3, 0, 999, 20);
    edit.setText(QStringLiteral("5.000"));
    edit.setCursorPosition(5);
    const struct {
        Qt::KeyboardModifiers mods;
        QString text;
    } refused[] = {
        {Qt::AltModifier, QStringLiteral("a")},
        {Qt::ControlModifier | Qt::AltModifier, QStringLiteral("a")},
        {Qt::AltModifier, QStringLiteral("-")},  // a minus that is not the first character
        {Qt::NoModifier, QString::fromUtf8("\xF0\x9F\x98\x80")},  // two UTF-16 units
    };
    for (const auto& key : refused) {
        QKeyEvent press(QEvent::KeyPress, 0, key.mods, key.text);
        QCoreApplication::sendEvent(&edit, &press);
    }
    QInputMethodEvent composed;
    composed.setCommitString(QStringLiteral("x"));
    QCoreApplication::sendEvent(&edit, &composed);
    EXPECT_EQ(edit.text().toStdString(), "5.000");
    // A digit typed with AltGr is a digit.
    edit.setCursorPosition(0);
    // Windows reports AltGr as Ctrl and Alt together, so this pair must not be taken for a
    // shortcut. The caret is at the start because a digit after the third decimal would be refused
    // anyway.
    QKeyEvent altGrDigit(QEvent::KeyPress, Qt::Key_1, Qt::ControlModifier | Qt::AltModifier,
                         QStringLiteral("1"));
    QCoreApplication::sendEvent(&edit, &altGrDigit);
    EXPECT_EQ(edit.text().toStdString(), "15.000");
}

TEST(FloatEdit, EscRestoresTheValueOnEntryAndSelectsIt) {
    TFloatEdit edit;
    Configure(edit, 3, 0, 999, 7);
    edit.SetValue(200);
    // Getting the focus is when the edit notes the value that Esc brings back, so this comes after
    // SetValue and before the text changes.
    Focus(edit, QEvent::FocusIn);
    edit.setText(QStringLiteral("12"));
    Type(edit, Qt::Key_Escape, QString(QChar(27)));
    EXPECT_EQ(edit.text().toStdString(), "200.000");
    EXPECT_EQ(edit.selectedText().toStdString(), "200.000");
}

TEST(FloatEdit, LeavingChecksTheTypedText) {
    struct Case {
        int digits;
        long double min, max;
        const char* typed;
        const char* after;
        bool refused;
    };
    // The check on leaving is stricter than reading Value: an empty text or "12a" is refused, not
    // filtered, and 1000 is refused, not limited to 999. A refusal brings back the value on entry.
    // An accepted text is reformatted, so 5 becomes 5.000.
    const Case cases[] = {
        {3, 1, 999, "", "200.000", true},
        {3, 1, 999, "1000", "200.000", true},
        {3, 1, 999, "0.5", "200.000", true},
        {3, 1, 999, "12a", "200.000", true},  // pasted letters
        {3, 1, 999, "-", "200.000", true},
        {3, 1, 999, "5", "5.000", false},
        {3, 1, 999, " 7.25", "7.250", false},
        {0, 1, 255, "3", "3", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << '"' << c.typed << '"');
        TFloatEdit edit;
        Configure(edit, c.digits, c.min, c.max, 7);
        // 200 lies within both ranges used above, so SetValue does not change it and it can serve
        // as the value to return to.
        edit.SetValue(200);
        Focus(edit, QEvent::FocusIn);
        edit.setText(QString::fromLatin1(c.typed));
        Focus(edit, QEvent::FocusOut);
        EXPECT_EQ(edit.text().toStdString(), c.after);
        // After a refusal the restored text is selected, ready to be typed over.
        EXPECT_EQ(edit.hasSelectedText(), c.refused);
    }
}

TEST(FloatEdit, ARefusedExitTakesTheFocusBack) {
    QWidget window;
    // The window owns both edits and deletes them when it goes out of scope.
    auto* first = new TFloatEdit(&window);
    auto* second = new TFloatEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(first);
    layout->addWidget(second);
    window.show();
    window.activateWindow();
    first->setFocus();
    // Lets the window become active first; without that there is no focus widget to check.
    QCoreApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), first);
    first->setText(QStringLiteral("abc"));
    second->setFocus(Qt::TabFocusReason);
    // Events are run before checking, so a focus change that was only queued has happened too.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), first);
    EXPECT_EQ(first->text().toStdString(), "0.0");
    EXPECT_EQ(first->selectedText().toStdString(), "0.0");

    // The window losing the front is no exit: nothing is checked.
    first->setText(QStringLiteral("abc"));
    Focus(*first, QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    EXPECT_EQ(first->text().toStdString(), "abc");
}

TEST(FloatEdit, PasteBeyondMaxLengthIsCutAtItsEnd) {
    TFloatEdit edit;
    Configure(edit, 3, 0, 999, 7);
    edit.setText(QStringLiteral("1.5"));
    edit.setCursorPosition(1);
    // The pasted part loses its last character, the 6, while the .5 behind the caret stays. The
    // caret ends up behind the 5 that was inserted last.
    edit.insert(QStringLiteral("23456"));  // as a paste inserts: "123456.5", too long
    EXPECT_EQ(edit.text().toStdString(), "12345.5");
    EXPECT_EQ(edit.cursorPosition(), 5);
}

TEST(FloatEdit, CommaLocaleUsesTheCommaAsSeparator) {
    // A default-built QLocale is a copy of the current default, kept here to be restored at the
    // end. The tests share one process, so a German default left behind would change the separator
    // in others.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    {
        TFloatEdit edit;
        EXPECT_EQ(edit.text().toStdString(), "0,0");
        Configure(edit, 3, 0, 9999, 8);
        edit.SetValue(1234.5678L);
        EXPECT_EQ(edit.text().toStdString(), "1234,568");
        // The point is the thousands separator in this locale, so "1.000" is one thousand.
        edit.setText(QStringLiteral("1.000"));
        EXPECT_EQ(edit.Value(), 1000.0L);
        edit.setText(QStringLiteral("2,5"));
        edit.setCursorPosition(3);
        // The point key is not turned into a comma; it is refused like a letter.
        TypeChar(edit, QLatin1Char('.'));
        EXPECT_EQ(edit.text().toStdString(), "2,5");
        edit.selectAll();
        TypeChar(edit, QLatin1Char(','));
        EXPECT_EQ(edit.text().toStdString(), "0,0");
    }
    QLocale::setDefault(previous);
}

}  // namespace
}  // namespace zelvanor
