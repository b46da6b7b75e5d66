#include "ComParaUnit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>

namespace zelvanor {

TComParaForm* ComParaForm = nullptr;

TComParaForm::TComParaForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint) {
    setWindowTitle(QStringLiteral("Parameter"));
    setModal(true);
    Button1 = new QPushButton(QStringLiteral("&Ok"), this);
    Button2 = new QPushButton(QStringLiteral("&Cancel"), this);
    // Neither button is the default: Enter acts on the focused one only.
    for (QPushButton* button : {Button1, Button2}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    auto* row = new QHBoxLayout(this);
    row->addStretch();
    row->addWidget(Button2);
    row->addWidget(Button1);
    connect(Button1, &QPushButton::clicked, this, [this] { done(1); });
    connect(Button2, &QPushButton::clicked, this, [this] { done(2); });
    setTabOrder(Button1, Button2);
}

int TComParaForm::ShowModal() {
    Button1->setFocus();
    const int result = exec();
    // The close box rejects (0): the same as Cancel.
    return result == 1 ? 1 : 2;
}

void TComParaForm::Fill(const ProgrammerSettings& /*settings*/) {}

void TComParaForm::CopyBack(ProgrammerSettings& /*settings*/) const {}

void TComParaForm::keyPressEvent(QKeyEvent* event) {
    // Esc does not close the dialog.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace zelvanor
