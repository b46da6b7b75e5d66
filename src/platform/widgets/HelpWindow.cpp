#include "HelpWindow.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include "platform/ProgramFile.h"
#include "platform/WholeFile.h"
#include "platform/widgets/FileNames.h"

namespace zelvanor::platform {

QString FindHelpDocument(const QString& fileName, const QString& programDir) {
    // The program's folder as the system names it, also when Qt cannot.
    static CarriedFolder programFolder;
    const QString dir =
        !programDir.isEmpty() ? programDir : programFolder.Carry(FolderOf(ProgramFile()));
    const QStringList candidates = {
        QDir(dir).filePath(fileName),
        QDir(dir).filePath(QStringLiteral("../share/zelvanor/") + fileName),
    };
    for (const QString& path : candidates) {
        // A carried folder is a link the system follows: ".." behind it
        // means its parent, which no cleaning of the text can know.
        if (QFileInfo(path).isFile())
            return dir.startsWith(QStringLiteral("/proc/")) ? path : QDir::cleanPath(path);
    }
    return QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                  QStringLiteral("zelvanor/") + fileName);
}

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setWindowTitle(QStringLiteral("Zelvanor Help"));
    // Only the main window ends the program when it is closed.
    setAttribute(Qt::WA_QuitOnClose, false);
    browser_ = new QTextBrowser(this);
    browser_->setOpenExternalLinks(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(browser_);
    resize(780, 600);
}

void HelpWindow::Open(const QString& path, const QString& fileName) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) {
        browser_->setHtml(
            QStringLiteral("<h2>Help not found</h2><p>The help document %1 was not found "
                           "beside the program or in its installed data folder.</p>")
                .arg(fileName.toHtmlEscaped()));
        return;
    }
    // The document is HTML whatever its file name says.
    browser_->setSource(QUrl::fromLocalFile(path), QTextDocument::HtmlResource);
}

HelpWindow* ShowHelp(const QString& fileName) {
    static QPointer<HelpWindow> window;
    if (window == nullptr)
        window = new HelpWindow();
    window->Open(FindHelpDocument(fileName), fileName);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

}  // namespace zelvanor::platform
