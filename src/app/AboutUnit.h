// The About box: the credit lines and the program's picture. Not modal.
#pragma once

#include <QWidget>

class QLabel;

namespace zelvanor {

inline constexpr char kAboutProgrammedBy[] = "Zelvanor programmed by";
inline constexpr char kAboutName[] = "The Zelvanor developers";
inline constexpr char kAboutContact[] = "see the project's README";

class TAboutForm : public QWidget {
    Q_OBJECT

  public:
    explicit TAboutForm(QWidget* parent = nullptr);

    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Image1;
};

extern TAboutForm* AboutForm;

}  // namespace zelvanor
