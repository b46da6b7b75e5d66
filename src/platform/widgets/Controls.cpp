#include "platform/widgets/Controls.h"

#include <QPushButton>
#include <QWidget>
#include <algorithm>

namespace zelvanor::platform {

namespace {

// Room beside a button's caption for its frame.
constexpr int kButtonPaddingPx = 12;

}  // namespace

int CaptionWidth(const QWidget* widget, const QString& text, int designedPx, int paddingPx) {
    const QString shown = QString(text).remove(QLatin1Char('&'));
    return std::max(designedPx, widget->fontMetrics().horizontalAdvance(shown) + paddingPx);
}

QPushButton* PanelButton(const QString& caption, int widthPx, int heightPx, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    button->setFixedSize(CaptionWidth(button, caption, widthPx, kButtonPaddingPx), heightPx);
    button->setAutoDefault(false);
    return button;
}

}  // namespace zelvanor::platform
