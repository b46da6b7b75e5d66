#include "AboutUnit.h"

#include <QLabel>
#include <QPixmap>
#include <algorithm>

#include "platform/widgets/ChipArt.h"

namespace zelvanor {

TAboutForm* AboutForm = nullptr;

namespace {

QLabel* MakeLabel(const QString& text, int fontPx, int leftPx, int topPx, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(fontPx);
    label->setFont(font);
    label->move(leftPx, topPx);
    label->adjustSize();  // labels size themselves to their text
    return label;
}

}  // namespace

TAboutForm::TAboutForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("About"));
    setAttribute(Qt::WA_QuitOnClose, false);

    Label1 = MakeLabel(QString::fromLatin1(kAboutProgrammedBy), 11, 7, 8, this);
    Label2 = MakeLabel(QString::fromLatin1(kAboutName), 21, 8, 24, this);
    Label3 = MakeLabel(QString::fromLatin1(kAboutContact), 19, 10, 48, this);

    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Image1->setPixmap(QPixmap::fromImage(platform::ChipPicture()));

    // The designed client area is 151 x 189; the credit lines, in the
    // system's Arial replacement, may need more width.
    int widthPx = 151;
    for (const QLabel* label : {Label1, Label2, Label3}) {
        widthPx = std::max(widthPx, label->geometry().right() + 9);
    }
    // The picture stands centred below them, as in the designed box (11
    // pixels either side).
    Image1->setGeometry((widthPx - 129) / 2, 74, 129, 105);
    setFixedSize(widthPx, 189);
}

}  // namespace zelvanor
