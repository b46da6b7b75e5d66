// The parameter dialog: the adapter presets, filling and copying back with
// out-of-limit settings, the radio groups' index limits, the keys, the tab
// order and the layout; and Parameter on the main window with a preset
// followed by Cancel or Ok, against the settings file and the port.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "MainFormJobs.h"
#include "app/ComParaUnit.h"
#include "app/MainUnit.h"
#include "platform/MessageBox.h"
#include "programming/Precise_Delay.h"
#include "support/RecordingComm.h"
#include "support/TempFiles.h"

namespace zelvanor {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;

// Everything the dialog shows, as the settings hold it.
struct Shown {
    int32_t port, baudrate, device;
    int32_t resetLine, mosiLine, sclLine, misoLine;
    bool resetInvert, mosiInvert, sclInvert, misoInvert;
    double resetDelay1, resetDelay2, clockDelay, writeDelay;
    bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& s) {
    return out << "port " << s.port << " baud " << s.baudrate << " device " << s.device << " lines "
               << s.resetLine << s.mosiLine << s.sclLine << s.misoLine << " inv " << s.resetInvert
               << s.mosiInvert << s.sclInvert << s.misoInvert << " delays " << s.resetDelay1 << '/'
               << s.resetDelay2 << '/' << s.clockDelay << '/' << s.writeDelay;
}

Shown Of(const ProgrammerSettings& s) {
    return {s.Port,       s.Baudrate,    s.Device,      s.Reset_Line, s.Mosi_Line,
            s.Scl_Line,   s.Miso_Line,   s.RESETInvert, s.MOSIInvert, s.SCLInvert,
            s.MISOInvert, s.ResetDelay1, s.ResetDelay2, s.ClockDelay, s.WriteDelay};
}

// Settings unlike every preset, so each preset changes every value it owns.
ProgrammerSettings Unusual() {
    ProgrammerSettings s;
    s.Port = 7;
    s.Baudrate = 4;
    s.Device = kAT89S53;
    s.Reset_Line = kLineRts;
    s.Mosi_Line = kLineDtr;
    s.Scl_Line = kLineDtr;
    s.Miso_Line = kInputRi;
    s.RESETInvert = true;
    s.MOSIInvert = false;
    s.SCLInvert = false;
    s.MISOInvert = false;
    s.ResetDelay1 = 12.5;
    s.ResetDelay2 = 13.25;
    s.ClockDelay = 0.125;
    s.WriteDelay = 7;
    return s;
}

TEST(ParameterForm, EachPresetSetsItsWiringAndDelaysAndNothingElse) {
    struct Case {
        QPushButton* TComParaForm::*button;
        void (TComParaForm::*click)();
        const char* caption;
        int32_t reset, mosi, scl, miso;
        bool resetInv, mosiInv, sclInv, misoInv;
        double duration, afterReset, clock, write;
    };
    const Case cases[] = {
        {&TComParaForm::Button3, &TComParaForm::Button3Click, "Pellorin", kLineDtr, kLineTxd,
         kLineRts, kInputCts, false, true, false, true, 100, 100, 0, 3},
        {&TComParaForm::Button4, &TComParaForm::Button4Click, "Vashtel", kLineDtr, kLineRts,
         kLineTxd, kInputCts, false, true, true, true, 200, 200, 0, 3},
        {&TComParaForm::Button5, &TComParaForm::Button5Click, "Trevalk", kLineDtr, kLineRts,
         kLineTxd, kInputCts, true, true, true, true, 500, 500, 0, 3},
        {&TComParaForm::Button6, &TComParaForm::Button6Click, "Morvik", kLineDtr, kLineTxd,
         kLineRts, kInputCts, false, true, true, true, 100, 100, 0, 3},
        {&TComParaForm::Button7, &TComParaForm::Button7Click, "PonyProg", kLineTxd, kLineDtr,
         kLineRts, kInputCts, false, true, true, true, 100, 100, 0, 3},
    };
    TComParaForm form;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caption);
        const ProgrammerSettings before = Unusual();
        form.Fill(before);
        QPushButton* button = form.*c.button;
        EXPECT_EQ(button->text().toStdString(), c.caption);
        button->click();
        ProgrammerSettings after = before;
        form.CopyBack(after);
        Shown expected = Of(before);
        expected.resetLine = c.reset;
        expected.mosiLine = c.mosi;
        expected.sclLine = c.scl;
        expected.misoLine = c.miso;
        expected.resetInvert = c.resetInv;
        expected.mosiInvert = c.mosiInv;
        expected.sclInvert = c.sclInv;
        expected.misoInvert = c.misoInv;
        expected.resetDelay1 = c.duration;
        expected.resetDelay2 = c.afterReset;
        expected.clockDelay = c.clock;
        expected.writeDelay = c.write;
        EXPECT_EQ(Of(after), expected);
        EXPECT_EQ(form.FloatEdit1->text().toStdString(),
                  QString::number(c.duration, 'f', 3).toStdString());

        // The handler itself does the same as the click.
        form.Fill(before);
        (form.*c.click)();
        ProgrammerSettings byHandler = before;
        form.CopyBack(byHandler);
        EXPECT_EQ(Of(byHandler), expected);
    }
}

TEST(ParameterForm, FillLimitsWhatItShowsAndCopyBackStoresTheLimitedValues) {
    ProgrammerSettings s = Unusual();
    s.ResetDelay1 = 0.5;
    s.ResetDelay2 = 1234;
    s.ClockDelay = -2;
    s.WriteDelay = 1.23456;
    s.Port = 300;
    s.Reset_Line = 5;
    s.Mosi_Line = -7;
    s.Baudrate = 12;
    s.Device = -3;
    s.Miso_Line = 3;
    s.Secure = true;
    s.LastFilename = "prog.hex";

    TComParaForm form;
    form.Fill(s);
    EXPECT_EQ(form.FloatEdit1->text().toStdString(), "1.000");
    EXPECT_EQ(form.FloatEdit2->text().toStdString(), "999.000");
    EXPECT_EQ(form.FloatEdit3->text().toStdString(), "0.000");
    EXPECT_EQ(form.FloatEdit4->text().toStdString(), "1.235");
    EXPECT_EQ(form.FloatEdit5->text().toStdString(), "255");
    EXPECT_EQ(form.ResetGroup->ItemIndex(), kLineDtr);
    EXPECT_TRUE(form.ResetGroup->Item(2)->isChecked());
    EXPECT_EQ(form.ResetGroup->Item(2)->text().toStdString(), "DTR");
    EXPECT_EQ(form.MosiGroup->ItemIndex(), -1);
    EXPECT_EQ(form.BaudGroup->Item(form.BaudGroup->ItemIndex())->text().toStdString(), "115200");
    EXPECT_EQ(form.DeviceGroup->ItemIndex(), -1);
    EXPECT_EQ(form.MisoGroup->Item(form.MisoGroup->ItemIndex())->text().toStdString(), "RI");

    ProgrammerSettings stored = s;
    form.CopyBack(stored);
    EXPECT_EQ(stored.ResetDelay1, 1.0);
    EXPECT_EQ(stored.ResetDelay2, 999.0);
    EXPECT_EQ(stored.ClockDelay, 0.0);
    EXPECT_EQ(stored.WriteDelay, 1.235);
    EXPECT_EQ(stored.Port, 255);
    EXPECT_EQ(stored.Reset_Line, kLineDtr);
    EXPECT_EQ(stored.Mosi_Line, -1);
    EXPECT_EQ(stored.Baudrate, 9);
    EXPECT_EQ(stored.Device, -1);
    EXPECT_EQ(stored.Miso_Line, kInputRi);
    EXPECT_TRUE(stored.Secure) << "not the dialog's";
    EXPECT_EQ(stored.LastFilename, "prog.hex");

    // A second Fill shows the settings afresh, whatever the controls showed.
    form.Button5Click();
    form.FloatEdit5->setText(QStringLiteral("9"));
    form.Fill(Unusual());
    ProgrammerSettings again;
    form.CopyBack(again);
    EXPECT_EQ(Of(again), Of(Unusual()));
}

TEST(ParameterForm, PortIsRoundedToTheNearestHalfToEven) {
    const std::pair<const char*, int32_t> cases[] = {{"2.5", 2}, {"3.5", 4}, {"3.4", 3}, {"", 1}};
    TComParaForm form;
    for (const auto& [text, port] : cases) {
        form.FloatEdit5->setText(QString::fromLatin1(text));
        ProgrammerSettings s;
        form.CopyBack(s);
        EXPECT_EQ(s.Port, port) << '"' << text << '"';
    }
}

TEST(ParameterForm, ItemIndexIsLimitedToTheGroup) {
    const std::pair<int, int> cases[] = {{-5, -1}, {-1, -1}, {0, 0}, {2, 2}, {3, 2}, {99, 2}};
    TRadioGroup group(QStringLiteral("Pins"),
                      {QStringLiteral("TXD"), QStringLiteral("RTS"), QStringLiteral("DTR")}, 3);
    for (const auto& [index, shown] : cases) {
        group.SetItemIndex(1);
        group.SetItemIndex(index);
        EXPECT_EQ(group.ItemIndex(), shown) << index;
        int checked = 0;
        for (int i = 0; i < group.Count(); ++i) {
            checked += group.Item(i)->isChecked() ? 1 : 0;
        }
        EXPECT_EQ(checked, shown < 0 ? 0 : 1) << index;
    }
}

// Runs `action` inside the dialog's modal loop and returns ShowModal's result.
int ShowModalAnd(TComParaForm& form, std::function<void()> action) {
    QTimer::singleShot(0, &form, std::move(action));
    return form.ShowModal();
}

void Press(QWidget* widget, int key, const QString& text = {}) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(widget, &release);
}

TEST(ParameterForm, OkAndCancelAreTheOnlyWaysOutEscAndEnterOnAFieldDoNothing) {
    TComParaForm form;
    std::vector<bool> stillOpen;
    const int cancelled = ShowModalAnd(form, [&] {
        Press(form.Button1, Qt::Key_Escape, QString(QChar(27)));
        form.FloatEdit1->setFocus();
        Press(form.FloatEdit1, Qt::Key_Escape, QString(QChar(27)));
        Press(form.FloatEdit1, Qt::Key_Return, QStringLiteral("\r"));
        stillOpen.push_back(form.isVisible());
        form.Button2->setFocus();
        Press(form.Button2, Qt::Key_Return, QStringLiteral("\r"));  // Cancel has the focus
    });
    EXPECT_EQ(cancelled, 2);
    EXPECT_EQ(stillOpen, std::vector<bool>{true});
    form.Button2->setFocus();
    EXPECT_EQ(ShowModalAnd(form,
                           [&] {
                               stillOpen.push_back(form.focusWidget() == form.Button1);
                               form.Button1->click();
                           }),
              1);
    EXPECT_EQ(ShowModalAnd(form, [&] { form.reject(); }), 2) << "the close box";
    EXPECT_EQ(stillOpen, (std::vector<bool>{true, true})) << "Ok has the focus first";
    for (QPushButton* button : form.findChildren<QPushButton*>()) {
        EXPECT_FALSE(button->isDefault() || button->autoDefault()) << button->text().toStdString();
    }
}

// A click on a button first takes the focus (the field's exit check runs) and
// then clicks; the access key does the same with the click 100 ms later.
void ClickTakingTheFocus(QPushButton* button, Qt::FocusReason reason) {
    button->setFocus(reason);
    if (reason == Qt::ShortcutFocusReason) {
        QCoreApplication::processEvents();
    }
    button->click();
    QCoreApplication::processEvents();
}

// What the dialog shows of its first delay field.
struct Seen {
    bool open;
    bool fieldFocused;
    std::string text, selected;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << (s.open ? "open" : "closed") << (s.fieldFocused ? " focused" : "") << " \""
               << s.text << "\" selected \"" << s.selected << '"';
}

TEST(ParameterForm, OkWithARefusedEntryKeepsTheDialogOpenWithTheFieldRestoredAndFocused) {
    TComParaForm form;
    form.Fill(ProgrammerSettings{});
    std::vector<Seen> seen;
    const auto look = [&] {
        seen.push_back({form.isVisible(), QApplication::focusWidget() == form.FloatEdit1,
                        form.FloatEdit1->text().toStdString(),
                        form.FloatEdit1->selectedText().toStdString()});
    };
    EXPECT_EQ(
        ShowModalAnd(form,
                     [&] {
                         form.activateWindow();
                         QCoreApplication::processEvents();
                         form.FloatEdit1->setFocus(Qt::TabFocusReason);
                         ASSERT_EQ(QApplication::focusWidget(), form.FloatEdit1);
                         for (const auto reason : {Qt::MouseFocusReason, Qt::ShortcutFocusReason}) {
                             form.FloatEdit1->setText(QStringLiteral("1000"));
                             ClickTakingTheFocus(form.Button1, reason);
                             look();
                         }
                         // Leaving with the restored text is accepted.
                         ClickTakingTheFocus(form.Button1, Qt::MouseFocusReason);
                     }),
        1);
    const Seen kept{true, true, "200.000", "200.000"};
    EXPECT_EQ(seen, (std::vector<Seen>{kept, kept}));
    ProgrammerSettings stored;
    form.CopyBack(stored);
    EXPECT_EQ(stored.ResetDelay1, 200.0);

    // Cancel still closes, whatever the field holds.
    EXPECT_EQ(ShowModalAnd(form,
                           [&] {
                               form.activateWindow();
                               QCoreApplication::processEvents();
                               form.FloatEdit5->setFocus(Qt::TabFocusReason);
                               form.FloatEdit5->setText(QStringLiteral("0"));
                               ClickTakingTheFocus(form.Button2, Qt::MouseFocusReason);
                           }),
              2);
}

// The ways of pressing Ok. A click and Tab onto the button move the focus
// first; Alt+O clicks it 100 ms later with the focus left where it is.
enum class OkBy { Click, AltO, Space, Enter };

const char* Name(OkBy way) {
    switch (way) {
        case OkBy::Click:
            return "click";
        case OkBy::AltO:
            return "Alt+O";
        case OkBy::Space:
            return "Space";
        case OkBy::Enter:
            return "Enter";
    }
    return "?";
}

// Presses Ok and lets the dialog act on it: closed, or open with whatever
// the press left.
void PressOk(TComParaForm& form, OkBy way) {
    switch (way) {
        case OkBy::Click:
            QTest::mouseClick(form.Button1, Qt::LeftButton);
            break;
        case OkBy::AltO:
            QTest::keyClick(&form, Qt::Key_O, Qt::AltModifier);
            break;
        case OkBy::Space:
        case OkBy::Enter:
            // Tab onto the button: the same exit check as any move of the
            // focus; the key comes before the refused field takes it back.
            form.Button1->setFocus(Qt::TabFocusReason);
            QTest::keyClick(form.Button1, way == OkBy::Space ? Qt::Key_Space : Qt::Key_Return);
            break;
    }
    QElapsedTimer clock;
    clock.start();
    while (form.Button1->isDown() && clock.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QCoreApplication::processEvents();
}

TEST(ParameterForm, EveryWayOfPressingOkRunsTheExitCheckOfTheFieldItLeaves) {
    struct Field {
        TFloatEdit* TComParaForm::*edit;
        const char* refused;
        const char* accepted;
        std::string restored;
        double ProgrammerSettings::*delay;  // null: the port
    };
    const Field fields[] = {
        {&TComParaForm::FloatEdit1, "1000", "500", "200.000", &ProgrammerSettings::ResetDelay1},
        {&TComParaForm::FloatEdit2, "1000", "500", "200.000", &ProgrammerSettings::ResetDelay2},
        {&TComParaForm::FloatEdit3, "1000", "500", "200.000", &ProgrammerSettings::ClockDelay},
        {&TComParaForm::FloatEdit4, "1000", "500", "200.000", &ProgrammerSettings::WriteDelay},
        {&TComParaForm::FloatEdit5, "300", "200", "4", nullptr},
    };
    // Refused one way, then accepted one way: each way in both roles, and a
    // refusal by click followed by Alt+O with an accepted entry.
    const std::pair<OkBy, OkBy> presses[] = {{OkBy::Click, OkBy::AltO},
                                             {OkBy::AltO, OkBy::AltO},
                                             {OkBy::AltO, OkBy::Space},
                                             {OkBy::Space, OkBy::Enter},
                                             {OkBy::Enter, OkBy::Click}};
    ProgrammerSettings shown;
    shown.Port = 4;
    shown.ResetDelay1 = shown.ResetDelay2 = shown.ClockDelay = shown.WriteDelay = 200;
    TComParaForm form;
    for (const Field& field : fields) {
        TFloatEdit* edit = form.*(field.edit);
        for (const auto& [refusedBy, acceptedBy] : presses) {
            SCOPED_TRACE(::testing::Message()
                         << edit->parentWidget()->property("title").toString().toStdString()
                         << ": refused by " << Name(refusedBy) << ", accepted by "
                         << Name(acceptedBy));
            form.Fill(shown);
            std::vector<Seen> seen;
            const int result = ShowModalAnd(form, [&] {
                form.activateWindow();
                QCoreApplication::processEvents();
                edit->setFocus(Qt::TabFocusReason);
                QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClicks(edit, QString::fromLatin1(field.refused));
                PressOk(form, refusedBy);
                seen.push_back({form.isVisible(), QApplication::focusWidget() == edit,
                                edit->text().toStdString(), edit->selectedText().toStdString()});
                if (!form.isVisible()) {
                    return;
                }
                // The restored text is selected: typing replaces it.
                QTest::keyClicks(edit, QString::fromLatin1(field.accepted));
                PressOk(form, acceptedBy);
                if (form.isVisible()) {
                    seen.push_back({true,
                                    QApplication::focusWidget() == edit,
                                    edit->text().toStdString(),
                                    {}});
                    form.Button2->click();
                }
            });
            EXPECT_EQ(seen, (std::vector<Seen>{{true, true, field.restored, field.restored}}));
            EXPECT_EQ(result, 1) << "the accepted entry closes the dialog";
            ProgrammerSettings stored;
            form.CopyBack(stored);
            if (field.delay != nullptr) {
                EXPECT_EQ(stored.*(field.delay), 500.0);
            } else {
                EXPECT_EQ(stored.Port, 200);
            }
        }
    }
}

TEST(ParameterForm, TabVisitsTheControlsInOrder) {
    TComParaForm form;
    form.Fill(ProgrammerSettings{});
    std::vector<QWidget*> visited;
    ShowModalAnd(form, [&] {
        for (int i = 0; i < 24 && form.focusWidget() != nullptr; ++i) {
            QWidget* focused = form.focusWidget();
            visited.push_back(focused);
            if (visited.size() > 1 && (focused == form.Button1 || focused == visited.end()[-2])) {
                break;
            }
            Press(focused, Qt::Key_Tab, QStringLiteral("\t"));
        }
        // Within a group the arrow keys move the selection.
        form.activateWindow();
        form.ResetGroup->Item(kLineDtr)->setFocus();
        QCoreApplication::processEvents();
        Press(form.ResetGroup->Item(kLineDtr), Qt::Key_Left);
        form.Button2->click();
    });
    EXPECT_EQ(form.ResetGroup->ItemIndex(), kLineRts);
    // A radio group takes the focus once, on its selected item.
    const std::vector<QWidget*> expected = {form.Button1,
                                            form.Button2,
                                            form.FloatEdit1,
                                            form.FloatEdit2,
                                            form.FloatEdit3,
                                            form.FloatEdit4,
                                            form.BaudGroup->Item(0),
                                            form.FloatEdit5,
                                            form.ResetGroup->Item(kLineDtr),
                                            form.ResetInv,
                                            form.MosiGroup->Item(kLineRts),
                                            form.MosiInv,
                                            form.SclGroup->Item(kLineTxd),
                                            form.SclInv,
                                            form.MisoGroup->Item(kInputCts),
                                            form.MisoInv,
                                            form.DeviceGroup->Item(0),
                                            form.Button3,
                                            form.Button4,
                                            form.Button5,
                                            form.Button6,
                                            form.Button7,
                                            form.Button1};
    EXPECT_EQ(visited, expected);
}

TEST(ParameterForm, FixedSizeWithEveryCaptionInFull) {
    TComParaForm form;
    form.show();
    QCoreApplication::processEvents();
    EXPECT_GE(form.width(), 345);
    EXPECT_GE(form.height(), 452);
    EXPECT_EQ(form.minimumSize(), form.maximumSize()) << "not resizable";
    EXPECT_EQ(form.windowTitle().toStdString(), "Parameter");
    EXPECT_FALSE(form.windowFlags() &
                 (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    for (QWidget* control : form.findChildren<QWidget*>()) {
        if (!control->isVisible() || control->minimumSizeHint().isEmpty()) {
            continue;
        }
        const QRect inForm(control->mapTo(&form, QPoint(0, 0)), control->size());
        EXPECT_TRUE(form.rect().contains(inForm)) << control->metaObject()->className();
        // What the layout grants at least: a set minimum, else the hint.
        const QSize least(control->minimumWidth() > 0 ? control->minimumWidth()
                                                      : control->minimumSizeHint().width(),
                          control->minimumHeight() > 0 ? control->minimumHeight()
                                                       : control->minimumSizeHint().height());
        EXPECT_GE(control->width(), least.width()) << control->metaObject()->className();
        EXPECT_GE(control->height(), least.height()) << control->metaObject()->className();
    }
    form.hide();
}

// --- Parameter on the main window --------------------------------------------

constexpr char kFastIni[] =
    "[General]\r\nLastFilename=\r\nLastFiletyp=H\r\nDevice=1\r\n\r\n"
    "[Serialport]\r\nPort=3\r\nBaudrate=6\r\n\r\n"
    "[Delays]\r\nResetDelay1=1\r\nResetDelay2=1\r\nClockDelay=0\r\nWriteDelay=0\r\n\r\n";

class ParameterCommandTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { CalibrateDelay(); }

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zelvanor-param-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        ini_ = dir_ / "zelvanor.ini";
        std::ofstream(ini_, std::ios::binary) << kFastIni;
        oldHandler_ = platform::SetMessageBoxHandler(
            [](platform::BoxKind, const std::string&, platform::BoxButtons) {
                return platform::BoxAnswer::Ok;
            });
        TMainForm::Options options;
        options.IniPath = ini_.string();
        options.Driver = &comm;
        options.TrayIcon = false;
        CreateWindows(std::move(options));
        FillJobHooks();
        MainForm->show();
        WaitForJob();
    }

    void TearDown() override {
        DestroyWindows();
        platform::SetMessageBoxHandler(oldHandler_);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    void WaitForJob() { testing::WaitForMainFormJob(); }

    // Runs Parameter with `inDialog` acting on the open dialog.
    void RunParameter(std::function<void()> inDialog) {
        comm.Clear();
        QTimer::singleShot(0, [inDialog = std::move(inDialog)] {
            ASSERT_EQ(QApplication::activeModalWidget(), ComParaForm);
            inDialog();
        });
        MainForm->Parameter1Click();
        WaitForJob();
    }

    testing::RecordingComm comm;
    fs::path dir_;
    fs::path ini_;

  private:
    platform::MessageBoxHandler oldHandler_;
};

TEST_F(ParameterCommandTest, APresetThenCancelChangesNothingButStillReopensThePort) {
    const Shown before = Of(MainForm->Settings);
    const std::string iniBefore = ReadFile(ini_);
    RunParameter([] {
        ComParaForm->Button5Click();
        ComParaForm->FloatEdit5->SetValue(9);
        ComParaForm->Button2->click();
    });
    EXPECT_EQ(Of(MainForm->Settings), before);
    EXPECT_EQ(ReadFile(ini_), iniBefore);
    const auto names = comm.Names();
    EXPECT_NE(std::find(names.begin(), names.end(), "Open"), names.end());
    EXPECT_FALSE(comm.Escapes().empty()) << "the idle-lines job ran";
}

TEST_F(ParameterCommandTest, VashtelThenOkStoresItsWiringAndKeepsPortDeviceAndBaudRate) {
    RunParameter([] {
        ComParaForm->Button3Click();
        ComParaForm->Button4Click();
        ComParaForm->Button1->click();
    });
    const ProgrammerSettings& s = MainForm->Settings;
    EXPECT_EQ(Of(s), (Shown{3, 6, kAT89S53, kLineDtr, kLineRts, kLineTxd, kInputCts, false, true,
                            true, true, 200, 200, 0, 3}));
    const std::string ini = ReadFile(ini_);
    EXPECT_NE(ini.find("ResetDelay1= 2.00000000000000E+0002"), std::string::npos) << ini;
    EXPECT_NE(ini.find("SCLInvert=True"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Scl_Line=0"), std::string::npos) << ini;
    // The idle lines with the new wiring: SCL high on TXD inverted is break
    // off, MOSI high on RTS inverted is RTS off, RESET low on DTR is DTR off.
    const auto escapes = comm.Escapes();
    ASSERT_GE(escapes.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(escapes.end() - 3, escapes.end()),
              (std::vector<std::string>{"CLRBREAK", "CLRRTS", "CLRDTR"}));
}

TEST_F(ParameterCommandTest, OkStoresLimitedValuesFromAHandEditedFile) {
    MainForm->Settings.ResetDelay1 = 0.5;
    MainForm->Settings.Port = 300;
    MainForm->Settings.Reset_Line = 5;
    MainForm->Settings.Baudrate = 12;
    MainForm->Settings.Device = -3;
    RunParameter([] { ComParaForm->Button2->click(); });
    // Cancel: the settings come back from the file as they were there.
    EXPECT_EQ(MainForm->Settings.Port, 3);

    MainForm->Settings.ResetDelay1 = 0.5;
    MainForm->Settings.Port = 300;
    MainForm->Settings.Reset_Line = 5;
    MainForm->Settings.Baudrate = 12;
    MainForm->Settings.Device = -3;
    RunParameter([] { ComParaForm->Button1->click(); });
    EXPECT_EQ(MainForm->Settings.ResetDelay1, 1.0);
    EXPECT_EQ(MainForm->Settings.Port, 255);
    EXPECT_EQ(MainForm->Settings.Reset_Line, 2);
    EXPECT_EQ(MainForm->Settings.Baudrate, 9);
    EXPECT_EQ(MainForm->Settings.Device, -1);
    EXPECT_NE(ReadFile(ini_).find("Port=255"), std::string::npos);
}

}  // namespace
}  // namespace zelvanor
