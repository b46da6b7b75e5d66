#include "QtMessageBox.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>

namespace zelvanor::platform {

QString ApplicationTitle(const QString& programPath) {
    QString name = QFileInfo(programPath).fileName();
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

QString BoxText(const std::string& text) {
    QString shown = QString::fromStdString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return shown;
}

BoxAnswer ShowQtMessageBox(BoxKind kind, const std::string& text, BoxButtons buttons) {
    QMessageBox box;
    const QString title = ApplicationTitle(QCoreApplication::applicationFilePath());
    switch (kind) {
        case BoxKind::Plain:
            box.setWindowTitle(title);
            break;
        case BoxKind::Information:
            box.setWindowTitle(QStringLiteral("Note"));
            break;
        case BoxKind::Warning:
            box.setWindowTitle(title);
            box.setIcon(QMessageBox::Warning);
            break;
        case BoxKind::Error:
            box.setWindowTitle(QStringLiteral("Error"));
            break;
        case BoxKind::Confirmation:
            box.setWindowTitle(QStringLiteral("Attention"));
            box.setIcon(QMessageBox::Question);
            break;
    }
    box.setText(BoxText(text));
    box.setTextFormat(Qt::PlainText);

    // The first button is the default one, as on the boxes the adapters'
    // manuals show.
    std::vector<std::pair<QAbstractButton*, BoxAnswer>> answers;
    auto add = [&](QMessageBox::StandardButton button, BoxAnswer answer) {
        answers.emplace_back(box.addButton(button), answer);
    };
    switch (buttons) {
        case BoxButtons::Ok:
            add(QMessageBox::Ok, BoxAnswer::Ok);
            break;
        case BoxButtons::AbortRetry:
            add(QMessageBox::Abort, BoxAnswer::Abort);
            add(QMessageBox::Retry, BoxAnswer::Retry);
            // Only Abort gives up: closing the box or Esc tries again.
            box.setEscapeButton(answers.back().first);
            break;
        case BoxButtons::YesNo:
            add(QMessageBox::Yes, BoxAnswer::Yes);
            add(QMessageBox::No, BoxAnswer::No);
            break;
        case BoxButtons::OkCancel:
            add(QMessageBox::Ok, BoxAnswer::Ok);
            add(QMessageBox::Cancel, BoxAnswer::Cancel);
            break;
    }
    box.setDefaultButton(qobject_cast<QPushButton*>(answers.front().first));
    box.exec();
    for (const auto& [button, answer] : answers) {
        if (box.clickedButton() == button)
            return answer;
    }
    return BoxAnswer::Closed;
}

void InstallQtMessageBoxHandler() {
    SetMessageBoxHandler([](BoxKind kind, const std::string& text, BoxButtons buttons) {
        QCoreApplication* app = QCoreApplication::instance();
        if (qobject_cast<QApplication*>(app) == nullptr) {
            // No GUI: the box cannot be shown; answer as an unshown box does,
            // with the button that ends or refuses.
            return DefaultAnswer(buttons);
        }
        if (QThread::currentThread() == app->thread()) {
            return ShowQtMessageBox(kind, text, buttons);
        }
        BoxAnswer answer = BoxAnswer::Closed;
        QMetaObject::invokeMethod(
            app, [&] { answer = ShowQtMessageBox(kind, text, buttons); },
            Qt::BlockingQueuedConnection);
        return answer;
    });
}

}  // namespace zelvanor::platform
