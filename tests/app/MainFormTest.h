// The main window offscreen, with the seven windows as the program creates
// them, for the tests of its three parts (MainUnit, DeviceCommands,
// BufferCommands). The port is the recording fake (which answers like a port
// without a chip), so every line switch can be checked; a test may put the
// simulated target or another driver there instead. Every message box is
// recorded and answered with `answer`.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "FastSettings.h"
#include "MainFormJobs.h"
#include "app/MainUnit.h"
#include "platform/MessageBox.h"
#include "platform/widgets/Console.h"
#include "programming/Precise_Delay.h"
#include "sim/SimTarget.h"
#include "support/RecordingComm.h"
#include "support/TempFiles.h"
#include "terminal/DebugUnit.h"

namespace zelvanor::testing {

// One Intel-HEX record that stores $55 at address 0. Read as raw binary the
// same file puts ':' ($3A) there instead.
inline constexpr char kOneByteHex[] = ":0100000055AA\n";

// Files that read well yet store nothing for this chip: a text file named
// .hex, an S-record file, records that all lie above the working size.
inline const std::pair<const char*, const char*> kNoDataFiles[] = {
    {"notes.hex", "just some text\n"},
    {"srec.hex", "S00600004844521B\nS1130000285F245F2212226A000424290008237C2A\n"},
    {"high.hex", ":0130000055AA\n"},
};

struct Box {
    platform::BoxKind kind;
    std::string text;
    platform::BoxButtons buttons;
    bool operator==(const Box&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Box& box) {
    return out << static_cast<int>(box.kind) << " \"" << box.text << "\"";
}

// Runs `fn` on the dialog or box that the next modal call opens.
inline void OnNextModal(std::function<void(QWidget*)> fn) {
    QTimer::singleShot(0, [fn = std::move(fn)] {
        QWidget* modal = QApplication::activeModalWidget();
        ASSERT_NE(modal, nullptr);
        fn(modal);
    });
}

class MainFormTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { CalibrateDelay(); }

    void SetUp() override {
        dir_ = MakeTempDir("zelvanor-main");
        ASSERT_FALSE(dir_.empty());
        ini_ = dir_ / "zelvanor.ini";
        WriteFile(ini_, kFastIni);
        oldHandler_ = platform::SetMessageBoxHandler(
            [this](platform::BoxKind kind, const std::string& text, platform::BoxButtons buttons) {
                boxes.push_back({kind, text, buttons});
                return answer;
            });
    }

    void TearDown() override {
        DestroyWindows();
        platform::SetMessageBoxHandler(oldHandler_);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Creates the seven windows and shows the main window, which starts the
    // idle-lines job (or the command-line run), and waits for that job.
    void Start(std::vector<std::string> arguments = {}) {
        TMainForm::Options options;
        options.Arguments = std::move(arguments);
        options.IniPath = ini_.string();
        options.Driver = otherDriver != nullptr ? otherDriver
                         : onSim                ? static_cast<platform::CommDriver*>(&sim)
                                                : &comm;
        options.TrayIcon = false;
        CreateWindows(std::move(options));
        FillJobHooks();
        MainForm->show();
        WaitForJob();
    }

    void WaitForJob() { WaitForMainFormJob(); }

    size_t EscapeCount() const { return comm.Escapes().size(); }

    void ShowTerminal() {
        DebugForm->show();
        DebugForm->activateWindow();
        QCoreApplication::processEvents();
    }

    static bool ConsoleHasFocus() {
        QCoreApplication::processEvents();
        return QApplication::focusWidget() == DebugForm->Console1;
    }

    RecordingComm comm;
    // The simulated target with a chip on the default wiring, for the tests
    // that set onSim before Start.
    sim::SimCommDriver sim;
    bool onSim = false;
    // Another driver, for the tests that set it before Start.
    platform::CommDriver* otherDriver = nullptr;
    std::vector<Box> boxes;
    platform::BoxAnswer answer = platform::BoxAnswer::Ok;
    std::filesystem::path dir_;
    std::filesystem::path ini_;

  private:
    platform::MessageBoxHandler oldHandler_;
};

}  // namespace zelvanor::testing
