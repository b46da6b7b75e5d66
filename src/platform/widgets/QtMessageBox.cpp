#include "QtMessageBox.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <vector>

#include "platform/GuiThread.h"
#include "platform/ProgramFile.h"

namespace zelvanor::platform {

namespace {

// Both only used on the GUI thread.
QPointer<QWidget> gMainWindow;
std::vector<QPointer<QWidget>> gScopedOwners;

bool IsShown(const QWidget* window) {
    return window != nullptr && window->isVisible() && !window->isMinimized();
}

}  // namespace

void SetBoxMainWindow(QWidget* mainWindow) {
    gMainWindow = mainWindow;
}

ScopedBoxOwner::ScopedBoxOwner(QWidget* owner) {
    // Without an application object no box is shown, so no owner is kept.
    if (OnGuiThread(WithoutApplication::OtherThread)) {
        gScopedOwners.emplace_back(owner);
    }
}

ScopedBoxOwner::~ScopedBoxOwner() {
    if (OnGuiThread(WithoutApplication::OtherThread) && !gScopedOwners.empty()) {
        gScopedOwners.pop_back();
    }
}

QWidget* BoxOwner() {
    if (!gScopedOwners.empty()) {
        QWidget* asking = gScopedOwners.back();
        if (IsShown(asking)) {
            return asking->window();
        }
    }
    if (QWidget* modal = QApplication::activeModalWidget(); IsShown(modal)) {
        return modal;
    }
    if (QWidget* active = QApplication::activeWindow();
        IsShown(active) && !(active->windowType() == Qt::Popup)) {
        return active;
    }
    if (IsShown(gMainWindow)) {
        return gMainWindow;
    }
    return nullptr;
}

void KeepAboveMainWindow(QWidget* window) {
    if (window == nullptr || (window->windowFlags() & Qt::WindowStaysOnTopHint)) {
        return;
    }
    // Changing the flags of a window that is shown hides it.
    const bool shown = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (shown) {
        window->show();
    }
}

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
    // On the heap and watched: the owner may go while the box waits (the
    // program's end), and would take the box with it.
    QPointer<QMessageBox> owned = new QMessageBox(BoxOwner());
    QMessageBox& box = *owned;
    KeepAboveMainWindow(&box);
    const QString title =
        ApplicationTitle(QFile::decodeName(QByteArray::fromStdString(ProgramFile())));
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
    if (owned.isNull()) {
        return BoxAnswer::Closed;
    }
    BoxAnswer result = BoxAnswer::Closed;
    for (const auto& [button, answer] : answers) {
        if (box.clickedButton() == button)
            result = answer;
    }
    delete owned.data();
    return result;
}

void InstallQtMessageBoxHandler() {
    SetMessageBoxHandler([](BoxKind kind, const std::string& text, BoxButtons buttons) {
        QCoreApplication* app = QCoreApplication::instance();
        if (qobject_cast<QApplication*>(app) == nullptr) {
            // No GUI: the box cannot be shown; answer as an unshown box does,
            // with the button that ends or refuses.
            return DefaultAnswer(buttons);
        }
        if (OnGuiThread(WithoutApplication::OtherThread)) {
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
