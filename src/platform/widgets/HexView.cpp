#include "HexView.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QUndoCommand>
#include <algorithm>
#include <stdexcept>

namespace zelvanor::platform {

namespace {

const QColor kChangedBackground(255, 255, 168);
const QColor kMaroon(128, 0, 0);
const QColor kGridColor(192, 192, 192);

constexpr char kInsertBufferText[] = "Insert buffer";
constexpr char kByteChangedText[] = "Byte changed";
constexpr char kNoUndoText[] = "No Undo";

int HexDigitValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Bytes $80 to $9F in the Windows-1252 code page (the ANSI characters of
// the character column); 0 where the code page leaves the byte undefined.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

// One overwritten byte. Keeps the old value and the old change mark, so an
// undo puts the byte back exactly as it was (unmarked after a load).
class HexByteCommand : public QUndoCommand {
  public:
    HexByteCommand(HexView* view, int index, uint8_t oldValue, uint8_t newValue, bool oldChanged)
        : QUndoCommand(QString::fromLatin1(kByteChangedText)),
          view_(view),
          index_(index),
          oldValue_(oldValue),
          newValue_(newValue),
          oldChanged_(oldChanged) {}

    void redo() override { view_->SetByte(index_, newValue_, true); }
    void undo() override {
        view_->SetByte(index_, oldValue_, oldChanged_);
        view_->MoveCaret(index_, true);
    }

  private:
    HexView* view_;
    int index_;
    uint8_t oldValue_;
    uint8_t newValue_;
    bool oldChanged_;
};

// A block of bytes inserted by the program (the load). Undoing it takes the
// block out again; the editor never asks for that, but the stack stays exact.
class HexInsertCommand : public QUndoCommand {
  public:
    HexInsertCommand(HexView* view, QByteArray bytes, int position)
        : QUndoCommand(QString::fromLatin1(kInsertBufferText)),
          view_(view),
          bytes_(std::move(bytes)),
          position_(position) {}

    void redo() override {
        view_->data_.insert(position_, bytes_);
        view_->changed_.insert(view_->changed_.begin() + position_, bytes_.size(), false);
        view_->UpdateMetrics();
        view_->viewport()->update();
    }
    void undo() override {
        view_->data_.remove(position_, bytes_.size());
        view_->changed_.erase(view_->changed_.begin() + position_,
                              view_->changed_.begin() + position_ + bytes_.size());
        const int last = std::max(0, view_->DataSize() - 1);
        view_->caret_ = std::min(view_->caret_, last);
        view_->selStart_ = std::min(view_->selStart_, last);
        view_->selEnd_ = std::min(view_->selEnd_, last);
        view_->UpdateMetrics();
        view_->viewport()->update();
    }

  private:
    HexView* view_;
    QByteArray bytes_;
    int position_;
};

HexView::HexView(QWidget* parent) : QAbstractScrollArea(parent) {
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(16);
    setFont(font);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    setBackgroundRole(QPalette::Base);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    UpdateMetrics();
}

HexView::~HexView() {
    // The commands point back at this view; drop them before the members go.
    undo_.clear();
}

void HexView::CreateEmptyFile(const QString& name) {
    fileName_ = name;
    undo_.clear();
    data_.clear();
    changed_.clear();
    caret_ = 0;
    selStart_ = 0;
    selEnd_ = 0;
    highNibble_ = true;
    UpdateMetrics();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

void HexView::InsertBuffer(const uint8_t* data, int count, int position) {
    if (count < 0 || position < 0 || position > DataSize()) {
        throw std::out_of_range("Invalid InsertBuffer position");
    }
    QByteArray bytes(reinterpret_cast<const char*>(data), count);
    undo_.push(new HexInsertCommand(this, std::move(bytes), position));
}

void HexView::SetSelStart(int index) {
    if (index < 0 || index >= DataSize()) {
        throw std::out_of_range("Invalid SelStart");
    }
    selStart_ = index;
    selEnd_ = index;
    MoveCaret(index, true);
}

void HexView::SetSelEnd(int index) {
    if (index < 0 || index >= DataSize()) {
        throw std::out_of_range("Invalid SelEnd");
    }
    selEnd_ = index;
    viewport()->update();
}

uint8_t HexView::GetMemory(int index) const {
    if (index < 0 || index >= DataSize()) {
        throw std::out_of_range("Invalid GetMemory index");
    }
    return static_cast<uint8_t>(data_[index]);
}

bool HexView::IsChanged(int index) const {
    return index >= 0 && index < DataSize() && changed_[static_cast<size_t>(index)];
}

QString HexView::UndoDescription() const {
    return undo_.canUndo() ? undo_.undoText() : QString::fromLatin1(kNoUndoText);
}

void HexView::Undo() {
    undo_.undo();
}

void HexView::SetGridLineWidth(int widthPx) {
    gridLineWidth_ = std::max(0, widthPx);
    viewport()->update();
}

void HexView::SetCaretInCharColumn(bool inCharColumn) {
    inCharColumn_ = inCharColumn;
    highNibble_ = true;
    viewport()->update();
}

QString HexView::OffsetText(int lineIndex) const {
    return QStringLiteral("0x%1:")
        .arg(lineIndex * kBytesPerLine, OffsetDigits(), 16, QChar('0'))
        .toUpper()
        .replace(QStringLiteral("0X"), QStringLiteral("0x"));
}

QChar HexView::DisplayChar(uint8_t value) {
    // The ANSI characters (Windows-1252); the control codes below 32, $7F and
    // the five codes the code page leaves undefined show as a full stop.
    if (value < 32 || value == 0x7F)
        return QChar('.');
    if (value >= 0x80 && value < 0xA0) {
        const char16_t code = kWindows1252High[value - 0x80];
        return code != 0 ? QChar(code) : QChar('.');
    }
    return QChar(static_cast<char16_t>(value));
}

std::optional<uint8_t> HexView::ByteOfChar(QChar c) {
    const char16_t code = c.unicode();
    if ((code >= 32 && code < 0x7F) || (code >= 0xA0 && code <= 0xFF))
        return static_cast<uint8_t>(code);
    for (int i = 0; i < 32; ++i) {
        if (kWindows1252High[i] != 0 && kWindows1252High[i] == code)
            return static_cast<uint8_t>(0x80 + i);
    }
    return std::nullopt;
}

QSize HexView::sizeHint() const {
    const int widthPx = CharColumnX(kBytesPerLine) + marginPx_ + 2 * frameWidth() +
                        verticalScrollBar()->sizeHint().width();
    return {widthPx, 8 * lineHeightPx_ + 2 * frameWidth()};
}

void HexView::SetByte(int index, uint8_t value, bool changed) {
    data_[index] = static_cast<char>(value);
    changed_[static_cast<size_t>(index)] = changed;
    viewport()->update();
}

void HexView::MoveCaret(int index, bool highNibble) {
    if (DataSize() == 0) {
        caret_ = 0;
    } else {
        caret_ = std::clamp(index, 0, DataSize() - 1);
    }
    highNibble_ = highNibble;
    EnsureCaretVisible();
    viewport()->update();
}

void HexView::OverwriteByte(uint8_t value) {
    const auto index = static_cast<size_t>(caret_);
    undo_.push(new HexByteCommand(this, caret_, static_cast<uint8_t>(data_[caret_]), value,
                                  changed_[index]));
}

int HexView::LineCount() const {
    return (DataSize() + kBytesPerLine - 1) / kBytesPerLine;
}

int HexView::OffsetDigits() const {
    int digits = 4;
    for (int last = std::max(0, DataSize() - 1) >> 16; last > 0; last >>= 4)
        ++digits;
    return digits;
}

void HexView::UpdateMetrics() {
    const QFontMetrics metrics(font());
    charWidthPx_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('0')));
    lineHeightPx_ = std::max(1, metrics.height());
    ascentPx_ = metrics.ascent();
    marginPx_ = charWidthPx_ / 2;
    UpdateScrollBars();
}

void HexView::UpdateScrollBars() {
    const int visibleLines = std::max(1, viewport()->height() / lineHeightPx_);
    verticalScrollBar()->setRange(0, std::max(0, LineCount() - visibleLines));
    verticalScrollBar()->setPageStep(visibleLines);
    verticalScrollBar()->setSingleStep(1);
    const int contentWidthPx = CharColumnX(kBytesPerLine) + marginPx_;
    horizontalScrollBar()->setRange(0, std::max(0, contentWidthPx - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
    horizontalScrollBar()->setSingleStep(charWidthPx_);
}

void HexView::EnsureCaretVisible() {
    const int line = caret_ / kBytesPerLine;
    const int visibleLines = std::max(1, viewport()->height() / lineHeightPx_);
    QScrollBar* bar = verticalScrollBar();
    if (line < bar->value()) {
        bar->setValue(line);
    } else if (line >= bar->value() + visibleLines) {
        bar->setValue(line - visibleLines + 1);
    }
}

// Columns of a line: offset, one blank, 16 hex pairs with a blank after each,
// one more blank, 16 characters.
int HexView::HexColumnX(int column) const {
    return marginPx_ + (OffsetDigits() + 4 + 3 * column) * charWidthPx_;
}

int HexView::CharColumnX(int column) const {
    return HexColumnX(kBytesPerLine) + charWidthPx_ + column * charWidthPx_;
}

void HexView::paintEvent(QPaintEvent* /*event*/) {
    QPainter painter(viewport());
    const QPalette& pal = palette();
    const int xShift = -horizontalScrollBar()->value();
    const int firstLine = verticalScrollBar()->value();
    const int visibleLines = viewport()->height() / lineHeightPx_ + 1;
    const int lastLine = std::min(LineCount(), firstLine + visibleLines);
    const int selLow = std::min(selStart_, selEnd_);
    const int selHigh = std::max(selStart_, selEnd_);
    const bool hasSelection = selHigh > selLow;
    const bool focused = hasFocus();
    const int caretLine = caret_ / kBytesPerLine;

    painter.translate(xShift, 0);
    for (int line = firstLine; line < lastLine; ++line) {
        const int top = (line - firstLine) * lineHeightPx_;
        const int baseline = top + ascentPx_;

        // The offset; the caret's line is marked white on maroon.
        const QString offset = OffsetText(line);
        const QRect offsetRect(marginPx_, top, offset.size() * charWidthPx_, lineHeightPx_);
        if (line == caretLine) {
            painter.fillRect(offsetRect, kMaroon);
            painter.setPen(Qt::white);
        } else {
            painter.setPen(Qt::black);
        }
        painter.drawText(marginPx_, baseline, offset);

        const int lineStart = line * kBytesPerLine;
        const int count = std::min(kBytesPerLine, DataSize() - lineStart);
        for (int column = 0; column < count; ++column) {
            const int index = lineStart + column;
            const auto value = static_cast<uint8_t>(data_[index]);
            const QRect hexRect(HexColumnX(column), top, 2 * charWidthPx_, lineHeightPx_);
            const QRect charRect(CharColumnX(column), top, charWidthPx_, lineHeightPx_);
            QColor text = Qt::black;
            if (hasSelection && index >= selLow && index <= selHigh) {
                painter.fillRect(hexRect, pal.color(QPalette::Highlight));
                painter.fillRect(charRect, pal.color(QPalette::Highlight));
                text = pal.color(QPalette::HighlightedText);
            } else if (changed_[static_cast<size_t>(index)]) {
                painter.fillRect(hexRect, kChangedBackground);
                painter.fillRect(charRect, kChangedBackground);
                text = kMaroon;
            }
            const QString hex = QStringLiteral("%1").arg(value, 2, 16, QChar('0')).toUpper();
            const QChar shown = DisplayChar(value);

            if (index == caret_) {
                // The caret: an inverted cell in the active column (one nibble
                // in the hex column), a dotted frame in the other one.
                const QRect caretRect =
                    inCharColumn_ ? charRect
                                  : QRect(hexRect.left() + (highNibble_ ? 0 : charWidthPx_), top,
                                          charWidthPx_, lineHeightPx_);
                const QRect frameRect = inCharColumn_ ? hexRect : charRect;
                painter.setPen(text);
                painter.drawText(hexRect.left(), baseline, hex);
                painter.drawText(charRect.left(), baseline, QString(shown));
                if (focused) {
                    painter.fillRect(caretRect, Qt::black);
                    painter.setPen(Qt::white);
                    const int nibbleOffset = inCharColumn_ ? 0 : (highNibble_ ? 0 : 1);
                    painter.drawText(caretRect.left(), baseline,
                                     inCharColumn_ ? QString(shown) : hex.mid(nibbleOffset, 1));
                } else {
                    painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
                    painter.drawRect(caretRect.adjusted(0, 0, -1, -1));
                }
                painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
                painter.drawRect(frameRect.adjusted(0, 0, -1, -1));
                continue;
            }
            painter.setPen(text);
            painter.drawText(hexRect.left(), baseline, hex);
            painter.drawText(charRect.left(), baseline, QString(shown));
        }
    }

    if (gridLineWidth_ > 0) {
        painter.setPen(QPen(kGridColor, gridLineWidth_));
        const int bottom = (lastLine - firstLine) * lineHeightPx_;
        for (int row = 1; row <= lastLine - firstLine; ++row) {
            const int y = row * lineHeightPx_ - 1;
            painter.drawLine(HexColumnX(0) - charWidthPx_ / 2, y, CharColumnX(kBytesPerLine), y);
        }
        for (int column = 0; column <= kBytesPerLine; ++column) {
            const int x = HexColumnX(column) - charWidthPx_ / 2;
            painter.drawLine(x, 0, x, bottom);
        }
        painter.drawLine(CharColumnX(0) - 1, 0, CharColumnX(0) - 1, bottom);
        painter.drawLine(CharColumnX(kBytesPerLine), 0, CharColumnX(kBytesPerLine), bottom);
    }
}

bool HexView::event(QEvent* event) {
    // Tab and Backtab switch between the hex and the character column; Ctrl+Tab
    // leaves the view (as in Qt's text editors).
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            SetCaretInCharColumn(!inCharColumn_);
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

void HexView::keyPressEvent(QKeyEvent* event) {
    const int pageBytes = std::max(1, viewport()->height() / lineHeightPx_) * kBytesPerLine;
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    const int lineStart = caret_ - caret_ % kBytesPerLine;
    switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Backspace:
            MoveCaret(caret_ - 1, true);
            return;
        case Qt::Key_Right:
            MoveCaret(caret_ + 1, true);
            return;
        case Qt::Key_Up:
            MoveCaret(caret_ >= kBytesPerLine ? caret_ - kBytesPerLine : caret_, true);
            return;
        case Qt::Key_Down:
            MoveCaret(caret_ + kBytesPerLine < DataSize() ? caret_ + kBytesPerLine : caret_, true);
            return;
        case Qt::Key_PageUp:
            MoveCaret(caret_ - std::min(caret_ / kBytesPerLine * kBytesPerLine, pageBytes), true);
            return;
        case Qt::Key_PageDown: {
            int target = caret_;
            while (target + kBytesPerLine < DataSize() && target - caret_ < pageBytes) {
                target += kBytesPerLine;
            }
            MoveCaret(target, true);
            return;
        }
        case Qt::Key_Home:
            MoveCaret(ctrl ? 0 : lineStart, true);
            return;
        case Qt::Key_End:
            MoveCaret(ctrl ? DataSize() - 1 : lineStart + kBytesPerLine - 1, true);
            return;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            if (ctrl) {
                QWidget::focusNextPrevChild(event->key() == Qt::Key_Tab &&
                                            !(event->modifiers() & Qt::ShiftModifier));
                return;
            }
            break;
        case Qt::Key_Delete:
        case Qt::Key_Insert:
            // The document's size is fixed: no deletion, no insert mode.
            return;
        default:
            break;
    }

    const QString text = event->text();
    if (DataSize() == 0 || text.size() != 1 ||
        (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const QChar typed = text.at(0);
    if (inCharColumn_) {
        // Characters that have a byte in the code page and a picture in the
        // column.
        const std::optional<uint8_t> byte = ByteOfChar(typed);
        if (!byte) {
            QAbstractScrollArea::keyPressEvent(event);
            return;
        }
        selStart_ = selEnd_ = caret_;
        OverwriteByte(*byte);
        MoveCaret(caret_ + 1, true);
        return;
    }
    const int digit = HexDigitValue(typed);
    if (digit < 0) {
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    const auto old = static_cast<uint8_t>(data_[caret_]);
    const auto value =
        static_cast<uint8_t>(highNibble_ ? ((digit << 4) | (old & 0x0F)) : ((old & 0xF0) | digit));
    selStart_ = selEnd_ = caret_;
    OverwriteByte(value);
    if (highNibble_) {
        MoveCaret(caret_, false);
    } else {
        MoveCaret(caret_ + 1, true);
    }
}

void HexView::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    const QPoint pos = event->position().toPoint() + QPoint(horizontalScrollBar()->value(), 0);
    const int line = verticalScrollBar()->value() + pos.y() / lineHeightPx_;
    if (DataSize() == 0 || line >= LineCount())
        return;
    int column = -1;
    bool charColumn = false;
    bool lowNibble = false;
    if (pos.x() >= CharColumnX(0) && pos.x() < CharColumnX(kBytesPerLine)) {
        column = (pos.x() - CharColumnX(0)) / charWidthPx_;
        charColumn = true;
    } else if (pos.x() >= HexColumnX(0) && pos.x() < HexColumnX(kBytesPerLine)) {
        const int cell = (pos.x() - HexColumnX(0)) / charWidthPx_;
        column = cell / 3;
        lowNibble = cell % 3 == 1;
    }
    if (column < 0)
        return;
    const int index = std::min(line * kBytesPerLine + column, DataSize() - 1);
    inCharColumn_ = charColumn;
    selStart_ = selEnd_ = index;
    MoveCaret(index, charColumn || !lowNibble);
}

void HexView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void HexView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void HexView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void HexView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        UpdateMetrics();
}

}  // namespace zelvanor::platform
