#include "EditUnit.h"

#include <QHBoxLayout>
#include <QHideEvent>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/widgets/Controls.h"
#include "platform/widgets/HexView.h"

namespace zelvanor {

TEditForm* EditForm = nullptr;

namespace {

// The window's outer size by design, and the frame a desktop usually adds
// around the client area (borders and caption).
constexpr int kOuterWidthPx = 511;
constexpr int kOuterHeightPx = 128;
constexpr int kMinOuterWidthPx = 205;
constexpr int kMinOuterHeightPx = 102;
constexpr int kFrameWidthPx = 8;
constexpr int kFrameHeightPx = 27;
constexpr int kPanelHeightPx = 33;
constexpr int kButtonWidthPx = 41;
constexpr int kButtonHeightPx = 25;

}  // namespace

TEditForm::TEditForm(EngineContext& context, QWidget* parent)
    : QWidget(parent, Qt::Window), context_(context) {
    setWindowTitle(QStringLiteral("Edit Buffer"));
    setAttribute(Qt::WA_QuitOnClose, false);
    QFont formFont(QStringLiteral("Arial"));
    formFont.setStyleHint(QFont::SansSerif);
    formFont.setPixelSize(11);
    setFont(formFont);

    HexEd = new platform::HexView(this);
    HexEd->setObjectName(QStringLiteral("HexEd"));
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(kPanelHeightPx);
    Button1 = platform::PanelButton(QStringLiteral("&Ok"), kButtonWidthPx, kButtonHeightPx, Panel1);
    Button2 =
        platform::PanelButton(QStringLiteral("&Exit"), kButtonWidthPx, kButtonHeightPx, Panel1);
    Button3 =
        platform::PanelButton(QStringLiteral("&Undo"), kButtonWidthPx, kButtonHeightPx, Panel1);
    Button4 =
        platform::PanelButton(QStringLiteral("&Grid"), kButtonWidthPx, kButtonHeightPx, Panel1);

    // The buttons keep their designed distances from the panel's right edge
    // (Grid 314, Undo 361, Exit 409, Ok 456 in the designed 503-pixel panel).
    auto* buttons = new QHBoxLayout(Panel1);
    buttons->setContentsMargins(0, 4, 6, 4);
    buttons->setSpacing(0);
    buttons->addStretch(1);
    buttons->addWidget(Button4);
    buttons->addSpacing(6);
    buttons->addWidget(Button3);
    buttons->addSpacing(7);
    buttons->addWidget(Button2);
    buttons->addSpacing(6);
    buttons->addWidget(Button1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(HexEd, 1);
    layout->addWidget(Panel1);

    // Tab order: the panel's buttons (Ok, Exit, Undo, Grid), then the view.
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Button3);
    setTabOrder(Button3, Button4);
    setTabOrder(Button4, HexEd);

    connect(Button1, &QPushButton::clicked, this, &TEditForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TEditForm::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TEditForm::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TEditForm::Button4Click);

    busyPoll_ = new QTimer(this);
    busyPoll_->setInterval(100);
    connect(busyPoll_, &QTimer::timeout, this, &TEditForm::UpdateOkEnabled);

    // The designed size, but wide enough for a whole line of 16 bytes, since
    // the system's Courier replacement is wider than the designed one.
    const int clientWidthPx = std::max(kOuterWidthPx - kFrameWidthPx, HexEd->sizeHint().width());
    resize(clientWidthPx, kOuterHeightPx - kFrameHeightPx);
    setMinimumSize(kMinOuterWidthPx - kFrameWidthPx, kMinOuterHeightPx - kFrameHeightPx);
}

void TEditForm::FormShow() {
    const int size = WorkingSize(context_.Settings.Device);
    HexEd->CreateEmptyFile(QStringLiteral("Temp.Fil"));
    HexEd->InsertBuffer(context_.Buffer.data(), size, 0);
    HexEd->SetSelStart(0);
    HexEd->SetSelEnd(0);
}

void TEditForm::Button1Click() {
    // A running job reads or writes the buffer; Ok waits until it has ended
    // (the button is disabled meanwhile, this covers the poll's gap).
    if (context_.Status.Busy)
        return;
    // The document may still hold the old working size after a change of the
    // device kind, until the refresh after the idle job: copy only what both
    // cover.
    const int size = std::min(WorkingSize(context_.Settings.Device), HexEd->DataSize());
    bool changed = false;
    for (int i = 0; i < size; ++i) {
        const uint8_t value = HexEd->GetMemory(i);
        if (value != context_.Buffer[static_cast<size_t>(i)]) {
            context_.Buffer[static_cast<size_t>(i)] = value;
            changed = true;
        }
    }
    if (changed)
        context_.Extent.WholeBuffer = true;
    close();
}

void TEditForm::Button2Click() {
    close();
}

void TEditForm::Button3Click() {
    // The load's step ("Insert buffer") is never undone.
    if (!HexEd->UndoDescription().contains(QStringLiteral("Insert")))
        HexEd->Undo();
}

void TEditForm::Button4Click() {
    HexEd->SetGridLineWidth(HexEd->GridLineWidth() != 0 ? 0 : 1);
}

void TEditForm::Refresh() {
    if (!isVisible())
        return;
    close();
    show();
}

void TEditForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only a real show loads the view, not a window that comes back from
    // being minimised.
    if (event->spontaneous())
        return;
    FormShow();
    UpdateOkEnabled();
    busyPoll_->start();
}

void TEditForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        busyPoll_->stop();
}

void TEditForm::UpdateOkEnabled() {
    Button1->setEnabled(!context_.Status.Busy);
}

}  // namespace zelvanor
