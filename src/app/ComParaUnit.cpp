#include "ComParaUnit.h"
#include "platform/AdapterPresets.h"
#include "platform/widgets/DialogKeys.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <cmath>

namespace zelvanor {

TComParaForm* ComParaForm = nullptr;

// --- Radio group -------------------------------------------------------------

TRadioGroup::TRadioGroup(const QString& caption, const QStringList& items, int columns,
                         QWidget* parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this)) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(6, 0, 6, 1);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(0);
    const int count = static_cast<int>(items.size());
    const int rows = std::max(1, (count + columns - 1) / columns);
    for (int i = 0; i < count; ++i) {
        auto* button = new QRadioButton(items.at(i), this);
        group_->addButton(button, i);
        buttons_.append(button);
        grid->addWidget(button, i % rows, i / rows);
    }
    for (int column = 0; column < columns; ++column) {
        grid->setColumnStretch(column, 1);
    }
    UpdateTabStop();
    connect(group_, &QButtonGroup::idToggled, this, &TRadioGroup::UpdateTabStop);
}

void TRadioGroup::UpdateTabStop() {
    // The group is one stop of the tab order, at its selected item (the first
    // without one); the arrow keys move within it.
    const int stop = std::max(0, ItemIndex());
    for (int i = 0; i < Count(); ++i) {
        buttons_.at(i)->setFocusPolicy(i == stop ? Qt::StrongFocus : Qt::ClickFocus);
    }
}

int TRadioGroup::ItemIndex() const {
    return group_->checkedId();
}

void TRadioGroup::SetItemIndex(int index) {
    index = std::clamp(index, -1, Count() - 1);
    if (index >= 0) {
        buttons_.at(index)->setChecked(true);
        return;
    }
    // An exclusive group never lets its last checked button go by itself.
    if (QAbstractButton* checked = group_->checkedButton()) {
        group_->setExclusive(false);
        checked->setChecked(false);
        group_->setExclusive(true);
        UpdateTabStop();
    }
}

// --- The dialog --------------------------------------------------------------

namespace {

constexpr int kDesignedWidthPx = 345;
constexpr int kDesignedHeightPx = 452;

const QStringList kOutputLines = {QStringLiteral("TXD"), QStringLiteral("RTS"),
                                  QStringLiteral("DTR")};

// A captioned box holding one numeric field.
QGroupBox* FieldBox(const QString& caption, TFloatEdit*& edit, QWidget* parent) {
    auto* box = new QGroupBox(caption, parent);
    edit = new TFloatEdit(box);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(6, 0, 6, 1);
    layout->addWidget(edit);
    return box;
}

QPushButton* PlainButton(const QString& caption, QWidget* parent) {
    auto* button = new QPushButton(caption, parent);
    // No button is the dialog's default: Enter acts on the focused one only.
    button->setAutoDefault(false);
    button->setDefault(false);
    // Narrower than the style's usual minimum button width where the caption
    // allows: five presets share one row of the dialog's width.
    button->setMinimumWidth(button->fontMetrics().horizontalAdvance(caption) + 12);
    return button;
}

// The presets number the lines as the settings do.
static_assert(platform::kPresetTxd == kLineTxd && platform::kPresetRts == kLineRts &&
              platform::kPresetDtr == kLineDtr && platform::kPresetCts == kInputCts);

// The caption of the preset button for the table's row `index`.
QString PresetCaption(size_t index) {
    const std::string_view name = platform::kAdapterPresets[index].name;
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

}  // namespace

TComParaForm::TComParaForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                          Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("Parameter"));
    setModal(true);
    setAttribute(Qt::WA_QuitOnClose, false);
    // A fixed pixel size, so the dialog keeps its layout whatever the
    // desktop's font scaling; Liberation Sans or another sans serif stands in
    // where Arial is missing.
    QFont formFont(QStringLiteral("Arial"));
    formFont.setStyleHint(QFont::SansSerif);
    formFont.setPixelSize(11);
    setFont(formFont);

    Button1 = PlainButton(QStringLiteral("&Ok"), this);
    Button2 = PlainButton(QStringLiteral("&Cancel"), this);
    GroupBox2 = FieldBox(QStringLiteral("Duration Reset / ms"), FloatEdit1, this);
    GroupBox3 = FieldBox(QStringLiteral("Delay after Reset / ms"), FloatEdit2, this);
    GroupBox4 = FieldBox(QStringLiteral("Clock Delay / ms"), FloatEdit3, this);
    GroupBox5 = FieldBox(QStringLiteral("Delay after Byte Write / ms"), FloatEdit4, this);
    BaudGroup =
        new TRadioGroup(QStringLiteral("Terminal Baud Rate"),
                        {QStringLiteral("300"), QStringLiteral("600"), QStringLiteral("1200"),
                         QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600"),
                         QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("57600"),
                         QStringLiteral("115200")},
                        5, this);
    GroupBox6 = FieldBox(QStringLiteral("Com"), FloatEdit5, this);
    ResetGroup =
        new TRadioGroup(QStringLiteral("RS232 Pin used for RESET function"), kOutputLines, 3, this);
    ResetInv = new QCheckBox(QStringLiteral("Invert Pin"), this);
    MosiGroup =
        new TRadioGroup(QStringLiteral("RS232 Pin used for MOSI function"), kOutputLines, 3, this);
    MosiInv = new QCheckBox(QStringLiteral("Invert Pin"), this);
    SclGroup =
        new TRadioGroup(QStringLiteral("RS232 Pin used for SCL function"), kOutputLines, 3, this);
    SclInv = new QCheckBox(QStringLiteral("Invert Pin"), this);
    MisoGroup = new TRadioGroup(QStringLiteral("RS232 Pin used for MISO function"),
                                {QStringLiteral("CTS"), QStringLiteral("DSR"),
                                 QStringLiteral("RLSD"), QStringLiteral("RI")},
                                4, this);
    MisoInv = new QCheckBox(QStringLiteral("Invert Pin"), this);
    DeviceGroup =
        new TRadioGroup(QStringLiteral("Device"),
                        {QStringLiteral("AT89S8252"), QStringLiteral("AT89S53")}, 2, this);
    GroupBox1 = new QGroupBox(QStringLiteral("Hardware Compatibility"), this);
    Button3 = PlainButton(PresetCaption(0), GroupBox1);
    Button4 = PlainButton(PresetCaption(1), GroupBox1);
    Button5 = PlainButton(PresetCaption(2), GroupBox1);
    Button6 = PlainButton(PresetCaption(3), GroupBox1);
    Button7 = PlainButton(PresetCaption(4), GroupBox1);

    // The delays in milliseconds: up to 999 with three decimals in 7
    // characters. The port number is whole, 1 to 255.
    for (TFloatEdit* delay : {FloatEdit1, FloatEdit2, FloatEdit3, FloatEdit4}) {
        delay->SetDigits(3);
        delay->SetMax(999);
        delay->SetMaxLength(7);
    }
    FloatEdit1->SetMin(1);
    FloatEdit2->SetMin(1);
    FloatEdit5->SetDigits(0);
    FloatEdit5->SetMax(255);
    FloatEdit5->SetMin(1);

    // Layout, top to bottom: port and chip; the four delays in two rows; one
    // row per pin with its inversion at the right; baud rate; presets; the
    // buttons at the bottom right.
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(8, 4, 8, 6);
    rows->setSpacing(2);
    auto pair = [rows](QWidget* left, int leftStretch, QWidget* right, int rightStretch) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        row->addWidget(left, leftStretch);
        row->addWidget(right, rightStretch);
        rows->addLayout(row);
    };
    pair(GroupBox6, 1, DeviceGroup, 2);
    pair(GroupBox2, 1, GroupBox3, 1);
    pair(GroupBox4, 1, GroupBox5, 1);
    for (auto [group, invert] : {std::pair<QWidget*, QCheckBox*>{ResetGroup, ResetInv},
                                 {MosiGroup, MosiInv},
                                 {SclGroup, SclInv},
                                 {MisoGroup, MisoInv}}) {
        auto* row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(group, 1);
        row->addWidget(invert, 0);
        rows->addLayout(row);
    }
    rows->addWidget(BaudGroup);
    auto* presets = new QHBoxLayout(GroupBox1);
    presets->setContentsMargins(6, 1, 6, 3);
    presets->setSpacing(4);
    for (QPushButton* preset : {Button3, Button4, Button5, Button6, Button7}) {
        presets->addWidget(preset);
    }
    rows->addWidget(GroupBox1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch();
    buttons->addWidget(Button2);
    buttons->addWidget(Button1);
    rows->addLayout(buttons);

    // The designed size, grown only where the font in use needs more room.
    const QSize needed = rows->totalMinimumSize();
    setFixedSize(std::max(kDesignedWidthPx, needed.width()),
                 std::max(kDesignedHeightPx, needed.height()));

    // Tab order: Ok, Cancel, the delays, baud rate, port, the pins each with
    // its inversion, chip, presets.
    QList<QWidget*> order = {Button1, Button2, FloatEdit1, FloatEdit2, FloatEdit3, FloatEdit4};
    auto addGroup = [&order](const TRadioGroup* group) {
        for (int i = 0; i < group->Count(); ++i) {
            order.append(group->Item(i));
        }
    };
    addGroup(BaudGroup);
    order.append(FloatEdit5);
    addGroup(ResetGroup);
    order.append(ResetInv);
    addGroup(MosiGroup);
    order.append(MosiInv);
    addGroup(SclGroup);
    order.append(SclInv);
    addGroup(MisoGroup);
    order.append(MisoInv);
    addGroup(DeviceGroup);
    order.append({Button3, Button4, Button5, Button6, Button7});
    for (qsizetype i = 1; i < order.size(); ++i) {
        setTabOrder(order.at(i - 1), order.at(i));
    }

    connect(Button1, &QPushButton::clicked, this, &TComParaForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, [this] { done(2); });
    connect(Button3, &QPushButton::clicked, this, &TComParaForm::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TComParaForm::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TComParaForm::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TComParaForm::Button6Click);
    connect(Button7, &QPushButton::clicked, this, &TComParaForm::Button7Click);
}

void TComParaForm::Button1Click() {
    const std::array fields = {FloatEdit1, FloatEdit2, FloatEdit3, FloatEdit4, FloatEdit5};
    // A click, and Tab onto Ok, take the focus first: the field it left has
    // run its exit check, and a refusal keeps the dialog open. The user sees
    // the field restored and leaves it only with an accepted text.
    for (TFloatEdit* field : fields) {
        if (field->ExitRefused()) {
            field->setFocus(Qt::OtherFocusReason);
            field->selectAll();
            return;
        }
    }
    // The access key leaves the focus where it is: the field that has it is
    // being left now, and runs the same check.
    if (const auto focused = std::find(fields.begin(), fields.end(), focusWidget());
        focused != fields.end() && !(*focused)->DoExit()) {
        return;
    }
    done(1);
}

int TComParaForm::ShowModal() {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    Button1->setFocus();
    const int result = exec();
    // The close box rejects (0): the same as Cancel.
    return result == 1 ? 1 : 2;
}

void TComParaForm::Fill(const ProgrammerSettings& settings) {
    DeviceGroup->SetItemIndex(settings.Device);
    FloatEdit5->SetValue(settings.Port);
    ResetInv->setChecked(settings.RESETInvert);
    SclInv->setChecked(settings.SCLInvert);
    MosiInv->setChecked(settings.MOSIInvert);
    MisoInv->setChecked(settings.MISOInvert);
    FloatEdit1->SetValue(settings.ResetDelay1);
    FloatEdit2->SetValue(settings.ResetDelay2);
    FloatEdit3->SetValue(settings.ClockDelay);
    FloatEdit4->SetValue(settings.WriteDelay);
    ResetGroup->SetItemIndex(settings.Reset_Line);
    MosiGroup->SetItemIndex(settings.Mosi_Line);
    SclGroup->SetItemIndex(settings.Scl_Line);
    MisoGroup->SetItemIndex(settings.Miso_Line);
    BaudGroup->SetItemIndex(settings.Baudrate);
}

void TComParaForm::CopyBack(ProgrammerSettings& settings) const {
    settings.Device = DeviceGroup->ItemIndex();
    // The field holds 1..255; rounding to nearest, half to even.
    settings.Port = static_cast<int32_t>(std::nearbyint(FloatEdit5->Value()));
    settings.RESETInvert = ResetInv->isChecked();
    settings.SCLInvert = SclInv->isChecked();
    settings.MOSIInvert = MosiInv->isChecked();
    settings.MISOInvert = MisoInv->isChecked();
    settings.ResetDelay1 = static_cast<double>(FloatEdit1->Value());
    settings.ResetDelay2 = static_cast<double>(FloatEdit2->Value());
    settings.ClockDelay = static_cast<double>(FloatEdit3->Value());
    settings.WriteDelay = static_cast<double>(FloatEdit4->Value());
    settings.Reset_Line = ResetGroup->ItemIndex();
    settings.Mosi_Line = MosiGroup->ItemIndex();
    settings.Scl_Line = SclGroup->ItemIndex();
    settings.Miso_Line = MisoGroup->ItemIndex();
    settings.Baudrate = BaudGroup->ItemIndex();
}

void TComParaForm::ApplyPreset(const platform::AdapterPreset& preset) {
    ResetGroup->SetItemIndex(preset.reset.line);
    ResetInv->setChecked(preset.reset.inverted);
    MosiGroup->SetItemIndex(preset.mosi.line);
    MosiInv->setChecked(preset.mosi.inverted);
    SclGroup->SetItemIndex(preset.scl.line);
    SclInv->setChecked(preset.scl.inverted);
    MisoGroup->SetItemIndex(preset.miso.line);
    MisoInv->setChecked(preset.miso.inverted);
    FloatEdit1->SetValue(preset.resetDelay1Ms);
    FloatEdit2->SetValue(preset.resetDelay2Ms);
    FloatEdit3->SetValue(preset.clockDelayMs);
    FloatEdit4->SetValue(preset.writeDelayMs);
}

// The presets' buttons, left to right, in the order of the table.
void TComParaForm::Button3Click() {
    ApplyPreset(platform::kAdapterPresets[0]);
}

void TComParaForm::Button4Click() {
    ApplyPreset(platform::kAdapterPresets[1]);
}

void TComParaForm::Button5Click() {
    ApplyPreset(platform::kAdapterPresets[2]);
}

void TComParaForm::Button6Click() {
    ApplyPreset(platform::kAdapterPresets[3]);
}

void TComParaForm::Button7Click() {
    ApplyPreset(platform::kAdapterPresets[4]);
}

void TComParaForm::keyPressEvent(QKeyEvent* event) {
    // No button is marked as default or cancel.
    if (!platform::HandleKeyWithoutDefaultButtons(this, event)) {
        QDialog::keyPressEvent(event);
    }
}

}  // namespace zelvanor
