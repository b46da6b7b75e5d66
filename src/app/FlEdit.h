// A single-line edit for one floating-point number with bounds and a fixed
// number of decimals. The text is the value: reading Value parses the text and
// brings it into Min..Max, writing Value rewrites the text with Digits
// decimals. Typed characters are filtered to what can form such a number;
// leaving the control with an unreadable or out-of-range text restores the
// value it had on entry and keeps the focus, and Esc restores that value too.
#pragma once

#include <QChar>
#include <QLineEdit>
#include <QString>
#include <cstdint>
#include <optional>

namespace zelvanor {

// The text that turns the message rule off: no message is shown.
inline const QString kNoErrorMessage = QStringLiteral("[No Text]");

// Fixed-point text of `value` with `digits` decimals: its 18 significant
// digits rounded half away from zero to those decimals (decimals beyond the 18
// digits are zeros), no thousands separators, `decimalChar` as the separator.
// Values of 10^18 and more come in scientific notation.
QString FormatFixed(long double value, int digits, QChar decimalChar);

// Reads `text` as a number: blanks at either end, an optional sign, digits with
// at most one `decimalChar` (the separator alone reads 0) and an optional
// exponent after "E" or "e". Nothing for anything else, an empty text, a sign
// without digits or a number too large for the type.
std::optional<long double> StrictRead(const QString& text, QChar decimalChar);

class TFloatEdit : public QLineEdit {
    Q_OBJECT

  public:
    explicit TFloatEdit(QWidget* parent = nullptr);

    uint8_t Digits() const { return digits_; }
    void SetDigits(uint8_t digits);

    // Parsed from the text, never outside Min..Max, never with a message.
    long double Value() const;
    // Shows `value` limited to Min..Max with Digits decimals; a value outside
    // them falls under the message rule.
    void SetValue(long double value);

    long double Min() const { return min_; }
    void SetMin(long double min);
    long double Max() const { return max_; }
    void SetMax(long double max);

    // Shown when a value is out of range or an entry is refused, unless it is
    // "[No Text]".
    QString ErrorMessage = kNoErrorMessage;

    // The longest text the user can type or paste; 0 is no limit. Texts that
    // the program writes through Value are never cut.
    int MaxLength() const { return maxLength_; }
    void SetMaxLength(int maxLength) { maxLength_ = maxLength < 0 ? 0 : maxLength; }

    // The locale's decimal separator as it stood when the control was made.
    QChar DecimalChar() const { return decimalChar_; }

    // The check of leaving the control, as the focus moving away runs it: an
    // unreadable or out-of-range text is refused (the value on entry comes
    // back, selected, and the control keeps the focus); an accepted one is
    // rewritten with Digits decimals. A button that acts without taking the
    // focus (its access key) runs it for the control it leaves. True when
    // the entry is accepted.
    bool DoExit();

    // The focus last left the control with a refused entry and the user has
    // done nothing in it since: a click that moved the focus away (Ok in a
    // dialog) must not act. A key in the control ends it.
    bool ExitRefused() const { return exitRefused_; }

  protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

  private:
    // Returns true when the key is to reach the edit itself.
    bool FilterKey(QChar key);
    bool CheckExit(const QString& entered);
    void ShowError() const;
    void CutPasteToLength();

    uint8_t digits_ = 1;
    long double min_ = 0.0L;
    long double max_ = 99999999.9L;
    long double oldValue_ = 0.0L;
    int maxLength_ = 0;
    bool exitRefused_ = false;
    QChar decimalChar_;
};

}  // namespace zelvanor
