#include "Console.h"

#include <QEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "platform/widgets/Beep.h"
#include "platform/widgets/HexView.h"

namespace zelvanor::platform {

namespace {

constexpr uint8_t kBel = 7;
constexpr uint8_t kBs = 8;
constexpr uint8_t kLf = 10;
constexpr uint8_t kCr = 13;
constexpr uint8_t kEsc = 27;
constexpr uint8_t kFirstPrintable = 32;
constexpr uint8_t kDel = 127;

// The console font: fixed pitch only, since the grid is drawn a row at a time.
QFont FixedPitch(const QFont& wanted) {
    if (QFontInfo(wanted).fixedPitch()) {
        return wanted;
    }
    QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (wanted.pixelSize() > 0) {
        fixed.setPixelSize(wanted.pixelSize());
    }
    return fixed;
}

}  // namespace

Console::Console(int cols, int rows, QWidget* parent)
    : QAbstractScrollArea(parent), cols_(std::max(1, cols)), rows_(std::max(1, rows)) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    setFont(font);
    MeasureCells();
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setAutoFillBackground(true);
    setAttribute(Qt::WA_InputMethodEnabled, false);
    lines_.emplace_back(static_cast<size_t>(cols_), ' ');
    UpdateScrollBars();
}

bool Console::PutByte(uint8_t c) {
    switch (c) {
        case kBel:
            Beep();
            return false;
        case kBs:
            if (cursorCol_ > 0) {
                --cursorCol_;
                lines_[static_cast<size_t>(cursorRow_)][static_cast<size_t>(cursorCol_)] = ' ';
            }
            return true;
        case kLf:
            NewLine();
            return true;
        case kCr:
            cursorCol_ = 0;
            return true;
        default:
            if (c < kFirstPrintable) {
                return false;  // other control bytes show nothing
            }
            lines_[static_cast<size_t>(cursorRow_)][static_cast<size_t>(cursorCol_)] =
                static_cast<char>(c);
            if (++cursorCol_ == cols_) {
                cursorCol_ = 0;
                NewLine();
            }
            return true;
    }
}

void Console::WriteChar(uint8_t c) {
    if (PutByte(c)) {
        FollowCursor();
    }
}

void Console::Write(const std::string& text) {
    // The grid takes the bytes one by one; the view follows once at the end.
    bool changed = false;
    for (char c : text) {
        changed = PutByte(static_cast<uint8_t>(c)) || changed;
    }
    if (changed) {
        FollowCursor();
    }
}

void Console::FollowCursor() {
    if (linesChanged_) {
        linesChanged_ = false;
        UpdateScrollBars();
    }
    TrackCursor();
    viewport()->update();  // painted once per event-loop pass, not per byte
}

void Console::Clear() {
    lines_.clear();
    lines_.emplace_back(static_cast<size_t>(cols_), ' ');
    cursorRow_ = 0;
    cursorCol_ = 0;
    UpdateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

uint8_t Console::ReadKey() {
    if (input_.empty()) {
        return 0;
    }
    const uint8_t c = input_.front();
    input_.pop_front();
    return c;
}

void Console::PutKey(uint8_t c) {
    if (input_.size() < kInputQueueDepth) {
        input_.push_back(c);
    }
}

std::string Console::Line(int row) const {
    if (row < 0 || row >= LineCount()) {
        return {};
    }
    const std::string& line = lines_[static_cast<size_t>(row)];
    const size_t end = line.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : line.substr(0, end + 1);
}

QChar Console::ShownChar(uint8_t c) {
    // As the buffer editor's character column shows it: Windows-1252, with
    // "." for the codes that have no character there.
    return HexView::DisplayChar(c);
}

QString Console::ShownLine(int row) const {
    QString shown;
    for (const char c : Line(row)) {
        shown += ShownChar(static_cast<uint8_t>(c));
    }
    return shown;
}

QSize Console::sizeHint() const {
    return {cellWidthPx_ * 60, lineHeightPx_ * 15};
}

void Console::NewLine() {
    ++cursorRow_;
    if (cursorRow_ >= LineCount()) {
        lines_.emplace_back(static_cast<size_t>(cols_), ' ');
        if (LineCount() > rows_) {
            lines_.pop_front();
            --cursorRow_;
        } else {
            linesChanged_ = true;  // the scroll range grows with the next follow
        }
    }
}

void Console::MeasureCells() {
    // Every cell is as wide as the font's real advance, rounded up to whole
    // pixels: characters are drawn one per cell, so text, cursor and the
    // visible columns agree whatever the font's advance is.
    const QFontMetricsF metrics(font());
    cellWidthPx_ = std::max(
        1, static_cast<int>(std::ceil(metrics.horizontalAdvance(QLatin1Char('M')) - 1e-6)));
    lineHeightPx_ = std::max(1, QFontMetrics(font()).height());
    ascentPx_ = QFontMetrics(font()).ascent();
}

QRect Console::CellRect(int row, int col) const {
    return {(col - horizontalScrollBar()->value()) * cellWidthPx_,
            (row - verticalScrollBar()->value()) * lineHeightPx_, cellWidthPx_, lineHeightPx_};
}

int Console::VisibleRows() const {
    return std::max(1, viewport()->height() / lineHeightPx_);
}

int Console::VisibleCols() const {
    return std::max(1, viewport()->width() / cellWidthPx_);
}

void Console::UpdateScrollBars() {
    QScrollBar* vertical = verticalScrollBar();
    vertical->setRange(0, std::max(0, LineCount() - VisibleRows()));
    vertical->setPageStep(VisibleRows());
    vertical->setSingleStep(1);
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, cols_ - VisibleCols()));
    horizontal->setPageStep(VisibleCols());
    horizontal->setSingleStep(1);
}

void Console::TrackCursor() {
    QScrollBar* vertical = verticalScrollBar();
    const int rows = VisibleRows();
    if (cursorRow_ < vertical->value()) {
        vertical->setValue(cursorRow_);
    } else if (cursorRow_ >= vertical->value() + rows) {
        vertical->setValue(cursorRow_ - rows + 1);
    }
    QScrollBar* horizontal = horizontalScrollBar();
    const int cols = VisibleCols();
    if (cursorCol_ < horizontal->value()) {
        horizontal->setValue(cursorCol_);
    } else if (cursorCol_ >= horizontal->value() + cols) {
        horizontal->setValue(cursorCol_ - cols + 1);
    }
}

void Console::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setFont(font());
    const int firstRow = verticalScrollBar()->value();
    const int firstCol = horizontalScrollBar()->value();
    const QRect dirty = event->rect();
    const int rowFrom = firstRow + std::max(0, dirty.top() / lineHeightPx_);
    const int rowTo = std::min(LineCount(), firstRow + dirty.bottom() / lineHeightPx_ + 1);
    const int colFrom = firstCol + std::max(0, dirty.left() / cellWidthPx_);
    const int colTo = std::min(cols_, firstCol + dirty.right() / cellWidthPx_ + 1);
    painter.setPen(palette().color(QPalette::Text));
    // One character per cell, at its cell's left edge.
    for (int row = rowFrom; row < rowTo; ++row) {
        const std::string& line = lines_[static_cast<size_t>(row)];
        const int y = (row - firstRow) * lineHeightPx_ + ascentPx_;
        for (int col = colFrom; col < colTo; ++col) {
            const char c = line[static_cast<size_t>(col)];
            if (c != ' ') {
                painter.drawText((col - firstCol) * cellWidthPx_, y,
                                 QString(ShownChar(static_cast<uint8_t>(c))));
            }
        }
    }
    // The cursor shows all the time: a block with the focus, an outline
    // without.
    if (cursorRow_ >= firstRow && cursorRow_ < LineCount() && cursorCol_ >= firstCol) {
        const QRect cell = CellRect(cursorRow_, cursorCol_);
        if (hasFocus()) {
            painter.fillRect(cell, palette().color(QPalette::Text));
            painter.setPen(palette().color(QPalette::Base));
            const char c = lines_[static_cast<size_t>(cursorRow_)][static_cast<size_t>(cursorCol_)];
            painter.drawText(cell.left(), cell.top() + ascentPx_,
                             QString(ShownChar(static_cast<uint8_t>(c))));
        } else {
            painter.drawRect(cell.adjusted(0, 0, -1, -1));
        }
    }
}

void Console::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers();
    const bool ctrl = mods & Qt::ControlModifier;
    const bool alt = mods & Qt::AltModifier;

    // A key with Alt held is the window's: its access keys and menus. AltGr
    // types characters on many layouts; it comes apart from Alt, or on some
    // systems as Ctrl+Alt with the character it typed.
    const QString text = event->text();
    const bool printable =
        text.size() == 1 && text.at(0).unicode() >= kFirstPrintable && text.at(0).unicode() != kDel;
    const bool altGr = (mods & Qt::GroupSwitchModifier) || (alt && ctrl && printable);
    if (alt && !altGr) {
        event->ignore();
        return;
    }

    // The characters first: the control keys by their codes, the rest by the
    // text they produce.
    int c = -1;
    if (ctrl && !altGr && key >= Qt::Key_A && key <= Qt::Key_Z) {
        c = key - Qt::Key_A + 1;
    } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        c = kCr;
    } else if (key == Qt::Key_Backspace) {
        c = kBs;
    } else if (key == Qt::Key_Escape) {
        c = kEsc;
    } else if (text.size() == 1) {
        // Control characters as they are; the rest by the buffer editor's
        // code page (Windows-1252), so that "€" goes out as $80. A character
        // the code page lacks is not sent.
        const char16_t typed = text.at(0).unicode();
        if (typed < kFirstPrintable || typed == kDel) {
            c = typed;
        } else if (const std::optional<uint8_t> byte = HexView::ByteOfChar(text.at(0))) {
            c = *byte;
        }
    }
    if (c >= 0) {
        PutKey(static_cast<uint8_t>(c));
        event->accept();
        return;
    }

    QScrollBar* vertical = verticalScrollBar();
    QScrollBar* horizontal = horizontalScrollBar();
    switch (key) {
        case Qt::Key_Up:
            vertical->triggerAction(QAbstractSlider::SliderSingleStepSub);
            break;
        case Qt::Key_Down:
            vertical->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            break;
        case Qt::Key_PageUp:
            vertical->triggerAction(QAbstractSlider::SliderPageStepSub);
            break;
        case Qt::Key_PageDown:
            vertical->triggerAction(QAbstractSlider::SliderPageStepAdd);
            break;
        case Qt::Key_Left:
            horizontal->triggerAction(ctrl ? QAbstractSlider::SliderPageStepSub
                                           : QAbstractSlider::SliderSingleStepSub);
            break;
        case Qt::Key_Right:
            horizontal->triggerAction(ctrl ? QAbstractSlider::SliderPageStepAdd
                                           : QAbstractSlider::SliderSingleStepAdd);
            break;
        case Qt::Key_Home:
            (ctrl ? vertical : horizontal)->setValue(0);
            break;
        case Qt::Key_End:
            if (ctrl) {
                vertical->setValue(vertical->maximum());
            } else {
                horizontal->setValue(horizontal->maximum());
            }
            break;
        default:
            QAbstractScrollArea::keyPressEvent(event);
            return;
    }
    event->accept();
}

void Console::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void Console::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        const QFont fixed = FixedPitch(font());
        if (fixed != font()) {
            setFont(fixed);  // comes back here once, with a fixed-pitch font
            return;
        }
        MeasureCells();
        UpdateScrollBars();
        viewport()->update();
    }
}

void Console::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    viewport()->update();
}

void Console::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

}  // namespace zelvanor::platform
