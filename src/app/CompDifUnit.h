// The differences window: one line per byte in which the chip differed from
// the buffer during the last compare. The compare jobs fill it through the
// hooks OnClearDifferences and OnAddDifference (ClearDifferences and
// AddDifference here); "Show Differences" shows it.
#pragma once

#include <QWidget>
#include <string>

class QPlainTextEdit;

namespace zelvanor {

class TCompDifForm : public QWidget {
    Q_OBJECT

  public:
    explicit TCompDifForm(QWidget* parent = nullptr);

    // The list; the user may select and edit its text.
    QPlainTextEdit* Memo;

    // Empties the list (OnClearDifferences).
    void ClearDifferences();
    // Appends `line` as the last line (OnAddDifference).
    void AddDifference(const std::string& line);
};

extern TCompDifForm* CompDifForm;

}  // namespace zelvanor
