// The program's help window: a browser window that shows the help document.
//
// The Help command asks for the document by its file name, "ZELVANOR.HLP" (an
// HTML file installed under that name). It is looked for, in this order:
//   1. beside the program file: <program folder>/ZELVANOR.HLP
//   2. in the installed data folder: <program folder>/../share/zelvanor/ZELVANOR.HLP
//   3. in the desktop's data folders: <XDG data dir>/zelvanor/ZELVANOR.HLP
#pragma once

#include <QString>
#include <QWidget>

class QTextBrowser;

namespace zelvanor::platform {

// The path of the help document `fileName` by the rule above, empty when it
// is found nowhere. `programDir` defaults to the running program's folder.
QString FindHelpDocument(const QString& fileName, const QString& programDir = {});

class HelpWindow : public QWidget {
    Q_OBJECT

  public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // Loads the document at `path` and shows its beginning; an empty or
    // missing path shows a page that says the document was not found.
    void Open(const QString& path, const QString& fileName);
    QTextBrowser* Browser() const { return browser_; }

  private:
    QTextBrowser* browser_;
};

// Opens the help document named `fileName` in the program's one help window
// (created at the first call, shown and brought to the front at each call).
// Reports nothing when the document is missing beyond what the window shows.
HelpWindow* ShowHelp(const QString& fileName);

}  // namespace zelvanor::platform
