#include "DebugUnit.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace zelvanor {

TDebugForm* DebugForm = nullptr;

TDebugForm::TDebugForm(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Terminal"));
    resize(446, 343);
    Console1 = new QPlainTextEdit(this);
    Console1->setObjectName(QStringLiteral("Console1"));
    Console1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Console1);
}

}  // namespace zelvanor
