#include "CompDifUnit.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace zelvanor {

TCompDifForm* CompDifForm = nullptr;

TCompDifForm::TCompDifForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Differences found by Compare"));
    setAttribute(Qt::WA_QuitOnClose, false);
    QFont formFont(QStringLiteral("MS Sans Serif"));
    formFont.setStyleHint(QFont::SansSerif);
    formFont.setPixelSize(11);
    setFont(formFont);

    Memo = new QPlainTextEdit(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Memo);

    // Outer size 268 x 207 at the designed place 506, 483; the client area is
    // what remains inside the usual frame.
    resize(268 - 8, 207 - 27);
    move(506, 483);
}

void TCompDifForm::ClearDifferences() {
    Memo->clear();
}

void TCompDifForm::AddDifference(const std::string& line) {
    Memo->appendPlainText(QString::fromStdString(line));
}

}  // namespace zelvanor
