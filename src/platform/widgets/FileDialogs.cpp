#include "FileDialogs.h"

#include <QCompleter>
#include <QEvent>
#include <QPointer>
#include <utility>
#include <vector>

#include "platform/widgets/QtMessageBox.h"

namespace zelvanor::platform {

namespace {

// Ties the completion lists of a dialog to its runs. Qt shows such a list as
// a popup window of its own. Enter pressed while it is open reaches the name
// field through the list, and the dialog accepts and hides; the list stays,
// because while a popup is open Qt leaves the focus where it was, so the
// hidden field still counts as focused. It would swallow the next click and
// take the keys of the next dialog, and a folder read that ends later would
// open it again. A dialog deleted after its run takes its lists with it;
// these dialogs live on, so the lists leave their fields while the dialog is
// hidden: that closes a list and keeps it closed.
class CompletionWithDialog final : public QObject {
  public:
    explicit CompletionWithDialog(QFileDialog* dialog) : QObject(dialog), dialog_(dialog) {
        dialog->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != dialog_) {
            return false;
        }
        if (event->type() == QEvent::Hide) {
            for (QCompleter* completer : dialog_->findChildren<QCompleter*>()) {
                if (QWidget* field = completer->widget()) {
                    fields_.emplace_back(completer, field);
                    completer->setWidget(nullptr);  // hides its list
                }
            }
        } else if (event->type() == QEvent::Show) {
            for (const auto& [completer, field] : fields_) {
                if (completer != nullptr && field != nullptr && completer->widget() == nullptr) {
                    completer->setWidget(field);
                }
            }
            fields_.clear();
        }
        return false;
    }

  private:
    QFileDialog* dialog_;
    std::vector<std::pair<QPointer<QCompleter>, QPointer<QWidget>>> fields_;
};

}  // namespace

QFileDialog* NewFileDialog(QWidget* owner, QFileDialog::AcceptMode mode) {
    auto* dialog = new QFileDialog(owner);
    dialog->setAcceptMode(mode);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    KeepAboveMainWindow(dialog);
    new CompletionWithDialog(dialog);
    return dialog;
}

}  // namespace zelvanor::platform
