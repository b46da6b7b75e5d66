#include "FlEdit.h"

#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

#include "platform/MessageBox.h"

namespace zelvanor {

namespace {

constexpr int kMaxDigits = 18;
constexpr int kSignificantDigits = 18;
constexpr QChar kMinus = QLatin1Char('-');

std::string ToChars(long double value, std::chars_format format, int precision) {
    char buffer[64];  // scientific notation only: sign, 18 digits, exponent
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, format, precision);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("0");
}

}  // namespace

QString FormatFixed(long double value, int digits, QChar decimalChar) {
    if (std::isnan(value)) {
        return QStringLiteral("NAN");
    }
    if (std::isinf(value)) {
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    }
    // The value's 18 significant decimal digits, rounded once more, half away
    // from zero, to the decimals shown; decimals beyond those 18 digits show
    // as zeros rather than as the binary fraction's noise.
    std::string scientific = ToChars(value, std::chars_format::scientific, kSignificantDigits - 1);
    const size_t exponentAt = scientific.find('e');
    const int exponent = std::stoi(scientific.substr(exponentAt + 1));
    if (exponent >= kSignificantDigits) {
        // More integer digits than the precision holds: scientific notation.
        scientific[exponentAt] = 'E';
        return QString::fromStdString(scientific).replace(QLatin1Char('.'), decimalChar);
    }
    const bool negative = scientific[0] == '-';
    std::string mantissa;  // the value is mantissa * 10^(exponent - 17)
    for (size_t i = negative ? 1 : 0; i < exponentAt; ++i) {
        if (scientific[i] != '.') {
            mantissa += scientific[i];
        }
    }
    const int shift = exponent - (kSignificantDigits - 1) + digits;
    std::string scaled;  // the value * 10^digits, rounded to a whole number
    if (shift >= 0) {
        scaled = mantissa + std::string(shift, '0');
    } else if (-shift > static_cast<int>(mantissa.size())) {
        scaled.assign(1, '0');
    } else {
        const size_t kept = mantissa.size() - static_cast<size_t>(-shift);
        scaled = mantissa.substr(0, kept);
        if (mantissa[kept] >= '5') {
            size_t at = scaled.size();
            while (at > 0 && scaled[at - 1] == '9') {
                scaled[--at] = '0';
            }
            if (at == 0) {
                scaled.insert(0, 1, '1');
            } else {
                ++scaled[at - 1];
            }
        }
        if (scaled.empty()) {
            scaled.assign(1, '0');
        }
    }
    const size_t firstNonZero = scaled.find_first_not_of('0');
    scaled.erase(0, std::min(firstNonZero, scaled.size() - 1));
    if (scaled.size() <= static_cast<size_t>(digits)) {
        scaled.insert(0, static_cast<size_t>(digits) + 1 - scaled.size(), '0');
    }
    std::string text = scaled.substr(0, scaled.size() - digits);
    if (digits > 0) {
        text += '.' + scaled.substr(scaled.size() - digits);
    }
    // A value that rounds to zero shows no sign: -0.0001 with 3 decimals is 0.000.
    if (negative && firstNonZero != std::string::npos) {
        text.insert(0, 1, '-');
    }
    QString shown = QString::fromStdString(text);
    shown.replace(QLatin1Char('.'), decimalChar);
    return shown;
}

std::optional<long double> StrictRead(const QString& text, QChar decimalChar) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin] == QLatin1Char(' ')) {
        ++begin;
    }
    while (end > begin && text[end - 1] == QLatin1Char(' ')) {
        --end;
    }
    qsizetype at = begin;
    bool negative = false;
    if (at < end && (text[at] == kMinus || text[at] == QLatin1Char('+'))) {
        negative = text[at] == kMinus;
        ++at;
    }
    std::string integerDigits;
    std::string fractionDigits;
    bool separator = false;
    for (; at < end; ++at) {
        const QChar c = text[at];
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
            (separator ? fractionDigits : integerDigits) += static_cast<char>(c.unicode());
        } else if (c == decimalChar && !separator) {
            separator = true;
        } else {
            break;
        }
    }
    if (integerDigits.empty() && fractionDigits.empty() && !separator) {
        return std::nullopt;  // empty, or a sign without digits
    }
    long long exponent = 0;
    if (at < end && (text[at] == QLatin1Char('E') || text[at] == QLatin1Char('e'))) {
        ++at;
        bool negativeExponent = false;
        if (at < end && (text[at] == kMinus || text[at] == QLatin1Char('+'))) {
            negativeExponent = text[at] == kMinus;
            ++at;
        }
        const qsizetype exponentBegin = at;
        for (; at < end && text[at] >= QLatin1Char('0') && text[at] <= QLatin1Char('9'); ++at) {
            // Saturate: far beyond the type's range either way.
            exponent = std::min<long long>(exponent * 10 + (text[at].unicode() - '0'), 1000000);
        }
        if (at == exponentBegin) {
            return std::nullopt;
        }
        if (negativeExponent) {
            exponent = -exponent;
        }
    }
    if (at != end) {
        return std::nullopt;
    }
    if (integerDigits.find_first_not_of('0') == std::string::npos &&
        fractionDigits.find_first_not_of('0') == std::string::npos) {
        return negative ? -0.0L : 0.0L;
    }
    const std::string ascii = (integerDigits.empty() ? std::string("0") : integerDigits) + '.' +
                              fractionDigits + 'e' + std::to_string(exponent);
    long double value = 0.0L;
    const auto result = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too small reads as zero; too large fails.
        const size_t firstNonZero = integerDigits.find_first_not_of('0');
        const long long magnitude =
            exponent + (firstNonZero != std::string::npos
                            ? static_cast<long long>(integerDigits.size() - firstNonZero)
                            : -static_cast<long long>(fractionDigits.find_first_not_of('0')));
        if (magnitude > 0) {
            return std::nullopt;
        }
        value = 0.0L;
    } else if (result.ec != std::errc() || result.ptr != ascii.data() + ascii.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

TFloatEdit::TFloatEdit(QWidget* parent) : QLineEdit(parent) {
    clear();
    const QString point = QLocale().decimalPoint();
    decimalChar_ = point.isEmpty() ? QLatin1Char('.') : point.front();
    SetValue(0.0L);
    // Edits that bypass the key filter (paste, drop) keep within MaxLength.
    connect(this, &QLineEdit::textEdited, this, &TFloatEdit::CutPasteToLength);
}

void TFloatEdit::ShowError() const {
    if (ErrorMessage != kNoErrorMessage) {
        platform::ShowMessageBox(platform::BoxKind::Plain, ErrorMessage.toStdString(),
                                 platform::BoxButtons::Ok);
    }
}

void TFloatEdit::SetValue(long double value) {
    exitRefused_ = false;
    if (!(value <= max_)) {  // above Max, or not a number
        ShowError();
        value = max_;
    }
    if (value < min_) {
        ShowError();
        value = min_;
    }
    setText(FormatFixed(value, digits_, decimalChar_));
}

long double TFloatEdit::Value() const {
    QString kept;
    for (QChar c : text()) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+') ||
            c == kMinus || c == QLatin1Char('E') || c == QLatin1Char('e') || c == decimalChar_) {
            kept += c;
        }
    }
    if (kept.isEmpty() || kept == QString(kMinus) || kept == QString(decimalChar_)) {
        kept = QStringLiteral("0");
    }
    long double value = StrictRead(kept, decimalChar_).value_or(min_);
    if (value < min_) {
        value = min_;
    }
    if (!(value <= max_)) {
        value = max_;
    }
    return value;
}

void TFloatEdit::SetDigits(uint8_t digits) {
    if (digits == digits_) {
        return;
    }
    digits_ = digits > kMaxDigits ? kMaxDigits : digits;
    SetValue(Value());
}

void TFloatEdit::SetMin(long double min) {
    if (min == min_) {
        return;
    }
    if (min > max_) {
        platform::ShowMessageBox(platform::BoxKind::Plain,
                                 "Min-Value has to be less than or equal to Max-Value !",
                                 platform::BoxButtons::Ok);
        min = max_;
    }
    min_ = min;
    SetValue(Value());
}

void TFloatEdit::SetMax(long double max) {
    if (max == max_) {
        return;
    }
    if (max < min_) {
        platform::ShowMessageBox(platform::BoxKind::Plain,
                                 "Max-Value has to be greater than or equal to Min-Value !",
                                 platform::BoxButtons::Ok);
        max = min_;
    }
    max_ = max;
    SetValue(Value());
}

void TFloatEdit::focusInEvent(QFocusEvent* event) {
    // The window coming back to the front, or a closed context menu, is no
    // entry into the control: the value on entry stays.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason) {
        oldValue_ = Value();
    }
    QLineEdit::focusInEvent(event);
}

bool TFloatEdit::event(QEvent* event) {
    // The user goes on in the control after a refused exit (the access key
    // of a button asks the focused control first): the next exit is checked
    // anew.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) {
        exitRefused_ = false;
    }
    return QLineEdit::event(event);
}

bool TFloatEdit::CheckExit(const QString& entered) {
    const std::optional<long double> number = StrictRead(entered, decimalChar_);
    if (!number || *number < min_ || !(*number <= max_)) {
        ShowError();
        SetValue(oldValue_);
        selectAll();
        exitRefused_ = true;
        return false;
    }
    setText(FormatFixed(*number, digits_, decimalChar_));
    SetValue(StrictRead(text(), decimalChar_).value_or(min_));
    return true;
}

bool TFloatEdit::DoExit() {
    return CheckExit(text());
}

void TFloatEdit::focusOutEvent(QFocusEvent* event) {
    const QString entered = text();
    QLineEdit::focusOutEvent(event);
    // Only a move of the focus to another control is an exit; the window
    // losing the front or a context menu opening keeps the focus here.
    if (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) {
        return;
    }
    if (!CheckExit(entered)) {
        // The focus is moving on right now; take it back once it has arrived.
        QTimer::singleShot(0, this, [self = QPointer<TFloatEdit>(this)] {
            if (self && self->isVisible()) {
                self->setFocus(Qt::OtherFocusReason);
                self->selectAll();
            }
        });
    }
}

void TFloatEdit::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    const Qt::KeyboardModifiers mods = event->modifiers();
    // Shortcuts (Ctrl alone, or Meta: copy, paste, select all) and keys that
    // type nothing (cursor and editing keys) are no characters to the edit.
    // Whatever else types text goes through the filter, also with Alt or
    // AltGr (Ctrl+Alt) held.
    const bool shortcut =
        ((mods & Qt::ControlModifier) && !(mods & Qt::AltModifier)) || (mods & Qt::MetaModifier);
    const bool oneChar = typed.size() == 1;
    const bool character = oneChar && (typed[0].isPrint() || typed[0].unicode() < 32);
    // Delete arrives with the unprintable text 127: an editing key.
    if (shortcut || typed.isEmpty() || (oneChar && !character)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    if (character && FilterKey(typed[0])) {
        QLineEdit::keyPressEvent(event);
    } else {
        event->accept();
    }
}

void TFloatEdit::inputMethodEvent(QInputMethodEvent* event) {
    // Composed input (dead keys, input methods) is typing too.
    const QString commit = event->commitString();
    if (commit.isEmpty() || (commit.size() == 1 && FilterKey(commit[0]))) {
        QLineEdit::inputMethodEvent(event);
    } else {
        event->accept();
    }
}

bool TFloatEdit::FilterKey(QChar key) {
    if (key.unicode() == 27) {  // Esc: back to the value on entry
        SetValue(oldValue_);
        selectAll();
        return true;
    }
    if (key.unicode() < 32) {
        return true;
    }
    const bool isDigit = key >= QLatin1Char('0') && key <= QLatin1Char('9');
    if (!isDigit && key != decimalChar_ && key != kMinus) {
        return false;
    }
    const QString current = text();
    const qsizetype start = hasSelectedText() ? selectionStart() : cursorPosition();
    const qsizetype length = hasSelectedText() ? selectedText().size() : 0;
    const QString rest = QString(current).remove(start, length);
    const QString result = QString(rest).insert(start, key);
    if (key == decimalChar_ && rest.contains(decimalChar_)) {
        return false;
    }
    if (key == kMinus && (rest.contains(kMinus) || min_ >= 0)) {
        return false;
    }
    if (key == decimalChar_ && digits_ == 0) {
        return false;
    }
    const qsizetype separatorAt = result.indexOf(decimalChar_);
    if (separatorAt >= 0 && result.size() - separatorAt - 1 > digits_) {
        return false;
    }
    if (key == kMinus && start != 0) {
        return false;
    }
    if (result == QString(kMinus)) {
        setText(QStringLiteral("-0"));
        setSelection(1, 1);
        return false;
    }
    if (result == QString(decimalChar_)) {
        setText(QStringLiteral("0") + decimalChar_ + QStringLiteral("0"));
        setSelection(2, 1);
        return false;
    }
    // The edit would not take a character beyond its length limit.
    return maxLength_ == 0 || result.size() <= maxLength_;
}

void TFloatEdit::CutPasteToLength() {
    const QString current = text();
    if (maxLength_ == 0 || current.size() <= maxLength_) {
        return;
    }
    // A paste ends at the caret: drop what does not fit from its end, so the
    // text around it stays, as an edit with a length limit takes a paste.
    const qsizetype excess = current.size() - maxLength_;
    const qsizetype caret = cursorPosition();
    const qsizetype cutAt = std::max<qsizetype>(0, caret - excess);
    setText(QString(current).remove(cutAt, caret - cutAt).left(maxLength_));
    setCursorPosition(static_cast<int>(cutAt));
}

}  // namespace zelvanor
