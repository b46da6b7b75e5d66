// Small pieces of window setup that several windows share.
#pragma once

#include <QString>

class QPushButton;
class QWidget;

namespace zelvanor::platform {

// The width a control needs for its text (access-key "&" not counted) in its
// own font: the designed width unless the system's replacement font is wider
// than the designed one.
int CaptionWidth(const QWidget* widget, const QString& text, int designedPx, int paddingPx);

// A button of a window's button panel: the designed size, wider when its
// caption needs it, and never a default button (Enter acts on the focused
// control only).
QPushButton* PanelButton(const QString& caption, int widthPx, int heightPx, QWidget* parent);

}  // namespace zelvanor::platform
