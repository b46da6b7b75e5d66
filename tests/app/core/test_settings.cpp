#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "app/core/Settings.h"
#include "platform/MessageBox.h"
#include "serial/QCCom32.h"
#include "support/AsNobody.h"
#include "support/RecordingComm.h"
#include "support/TempFiles.h"

namespace zelvanor {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

ino_t Inode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_ino;
}

// Settings with no field at its default, so a read that forgets one shows.
ProgrammerSettings Scrambled() {
    ProgrammerSettings s;
    s.Port = 99;
    s.Baudrate = 99;
    s.RESETInvert = s.SCLInvert = s.MOSIInvert = s.MISOInvert = true;
    s.Reset_Line = s.Mosi_Line = s.Scl_Line = s.Miso_Line = 99;
    s.ResetDelay1 = s.ResetDelay2 = s.ClockDelay = s.WriteDelay = -9.5;
    s.Secure = true;
    s.Device = 99;
    s.LastFilename = "scrambled";
    s.LastFiletyp = "scrambled";
    return s;
}

void ExpectSame(const ProgrammerSettings& a, const ProgrammerSettings& b) {
    EXPECT_EQ(a.Port, b.Port);
    EXPECT_EQ(a.Baudrate, b.Baudrate);
    EXPECT_EQ(a.RESETInvert, b.RESETInvert);
    EXPECT_EQ(a.SCLInvert, b.SCLInvert);
    EXPECT_EQ(a.MOSIInvert, b.MOSIInvert);
    EXPECT_EQ(a.MISOInvert, b.MISOInvert);
    EXPECT_EQ(a.Reset_Line, b.Reset_Line);
    EXPECT_EQ(a.Mosi_Line, b.Mosi_Line);
    EXPECT_EQ(a.Scl_Line, b.Scl_Line);
    EXPECT_EQ(a.Miso_Line, b.Miso_Line);
    EXPECT_EQ(a.ResetDelay1, b.ResetDelay1);
    EXPECT_EQ(a.ResetDelay2, b.ResetDelay2);
    EXPECT_EQ(a.ClockDelay, b.ClockDelay);
    EXPECT_EQ(a.WriteDelay, b.WriteDelay);
    EXPECT_EQ(a.Secure, b.Secure);
    EXPECT_EQ(a.Device, b.Device);
    EXPECT_EQ(a.LastFilename, b.LastFilename);
    EXPECT_EQ(a.LastFiletyp, b.LastFiletyp);
}

TEST(SettingsFile, IniFileLiesBesideTheProgram) {
    const struct {
        const char* program;
        const char* ini;
    } cases[] = {
        {"/usr/bin/zelvanor", "/usr/bin/zelvanor.ini"},
        {"/opt/z/ZELVANOR.EXE", "/opt/z/ZELVANOR.ini"},
        {"/opt/z.v1/zelvanor", "/opt/z.v1/zelvanor.ini"},
        {"/opt/z/zel.v1.bin", "/opt/z/zel.v1.ini"},
        {"zelvanor", "zelvanor.ini"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IniPathForProgram(c.program), c.ini) << c.program;
    }
}

TEST(SettingsFile, FirstRunCreatesTheFileAndASecondRunLeavesItAlone) {
    TempDir dir;
    const std::string path = dir.File("zelvanor.ini");
    {
        platform::IniFile ini(path);
        ProgrammerSettings s = Scrambled();
        ReadSettings(ini, s);
        ExpectSame(s, ProgrammerSettings{});
        const FileResult r = WriteSettings(ini, s);
        ASSERT_TRUE(r.ok) << r.error;
    }
    EXPECT_EQ(ReadFile(path), ReadFile(ZELVANOR_APPCORE_FIXTURES "/first.ini"));

    const ino_t before = Inode(path);
    platform::IniFile ini(path);
    ProgrammerSettings s;
    ReadSettings(ini, s);
    ASSERT_TRUE(WriteSettings(ini, s).ok);
    EXPECT_FALSE(ini.Changed());
    EXPECT_EQ(Inode(path), before) << "equal values must not rewrite the file";
}

TEST(SettingsFile, ValuesReadAsTheirEncodingsSay) {
    using Check = std::function<void(const ProgrammerSettings&)>;
    const struct {
        const char* lines;
        Check check;
    } cases[] = {
        {"[SerialPort]\nRESETInvert=true", [](auto& s) { EXPECT_FALSE(s.RESETInvert); }},
        {"[SerialPort]\nMISOInvert=True", [](auto& s) { EXPECT_TRUE(s.MISOInvert); }},
        {"[SerialPort]\nPort= 3", [](auto& s) { EXPECT_EQ(s.Port, 3); }},
        {"[SerialPort]\nPort=3 ", [](auto& s) { EXPECT_EQ(s.Port, 1); }},
        {"[SerialPort]\nPort=0x1F", [](auto& s) { EXPECT_EQ(s.Port, 31); }},
        {"[SerialPort]\nPort=$1F", [](auto& s) { EXPECT_EQ(s.Port, 31); }},
        {"[SerialPort]\nPort=", [](auto& s) { EXPECT_EQ(s.Port, 1); }},
        {"[serialport]\nport=3", [](auto& s) { EXPECT_EQ(s.Port, 3); }},
        {"[SerialPort]\nBaudrate=-1", [](auto& s) { EXPECT_EQ(s.Baudrate, -1); }},
        {"[General]\nLastFiletyp=", [](auto& s) { EXPECT_EQ(s.LastFiletyp, ""); }},
        {"[General]\nLastFilename=/a b/c.hex",
         [](auto& s) { EXPECT_EQ(s.LastFilename, "/a b/c.hex"); }},
        {"[General]\nDevice=7", [](auto& s) { EXPECT_EQ(s.Device, 7); }},
        {"[General]\nSecure=True", [](auto& s) { EXPECT_TRUE(s.Secure); }},
        {"[Delays]\nResetDelay1=150", [](auto& s) { EXPECT_EQ(s.ResetDelay1, 150.0); }},
        {"[Delays]\nResetDelay1= 1.5E2", [](auto& s) { EXPECT_EQ(s.ResetDelay1, 150.0); }},
        {"[Delays]\nResetDelay1=1.5e+002", [](auto& s) { EXPECT_EQ(s.ResetDelay1, 150.0); }},
        {"[Delays]\nResetDelay1=150,5", [](auto& s) { EXPECT_EQ(s.ResetDelay1, 200.0); }},
        {"[Delays]\nWriteDelay=-1", [](auto& s) { EXPECT_EQ(s.WriteDelay, -1.0); }},
        {"[Delays]\nClockDelay=0.25", [](auto& s) { EXPECT_EQ(s.ClockDelay, 0.25); }},
        {"[General]\nPort=5", [](auto& s) { EXPECT_EQ(s.Port, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        ProgrammerSettings s = Scrambled();
        ReadSettings(platform::IniFile::FromText("x.ini", c.lines), s);
        c.check(s);
    }
}

TEST(SettingsFile, WriteBackRewritesOnlyWhatItOwns) {
    TempDir dir;
    const std::string path = dir.File("zelvanor.ini");
    WriteFile(path,
              "written by hand\r\n"
              "[serialport]\r\n"
              "port=3\r\n"
              "; adapter on the desk\r\n"
              "\r\n"
              "\x1a\r\n"
              "Unknown=kept\r\n"
              "[Delays]\r\n"
              "ResetDelay1=150\r\n"
              "[General]\r\n"
              "Secure=True\r\n");
    platform::IniFile ini(path);
    ProgrammerSettings s;
    ReadSettings(ini, s);
    EXPECT_EQ(s.Port, 3);
    EXPECT_TRUE(s.Secure);
    s.Secure = false;  // never written, whatever the variable says
    ASSERT_TRUE(WriteSettings(ini, s).ok);
    EXPECT_EQ(ReadFile(path),
              "[serialport]\r\n"
              "Port=3\r\n"
              "; adapter on the desk\r\n"
              "Unknown=kept\r\n"
              "Baudrate=0\r\n"
              "RESETInvert=False\r\n"
              "SCLInvert=False\r\n"
              "MOSIInvert=False\r\n"
              "MISOInvert=False\r\n"
              "Reset_Line=2\r\n"
              "Mosi_Line=1\r\n"
              "Scl_Line=0\r\n"
              "Miso_Line=0\r\n"
              "\r\n"
              "[Delays]\r\n"
              "ResetDelay1= 1.50000000000000E+0002\r\n"
              "ResetDelay2= 2.00000000000000E+0002\r\n"
              "ClockDelay= 0.00000000000000E+0000\r\n"
              "WriteDelay= 3.00000000000000E+0000\r\n"
              "\r\n"
              "[General]\r\n"
              "Secure=True\r\n"
              "LastFilename=\r\n"
              "LastFiletyp=H\r\n"
              "Device=0\r\n"
              "\r\n");
}

TEST(SettingsFile, EverySettingSurvivesARoundTrip) {
    TempDir dir;
    const std::string path = dir.File("zelvanor.ini");
    ProgrammerSettings written;
    written.Port = 17;
    written.Baudrate = 9;
    written.RESETInvert = true;
    written.MISOInvert = true;
    written.Reset_Line = 0;
    written.Mosi_Line = 2;
    written.Scl_Line = 1;
    written.Miso_Line = 3;
    written.ResetDelay1 = 12.5;
    written.ResetDelay2 = 0.1;
    written.ClockDelay = 0.003;
    written.WriteDelay = 4.0;
    written.Device = kAT89S53;
    written.LastFilename = "/home/u/x y/prog.bin";
    written.LastFiletyp = "B";
    {
        platform::IniFile ini(path);
        ASSERT_TRUE(WriteSettings(ini, written).ok);
    }
    ProgrammerSettings read = Scrambled();
    ReadSettings(platform::IniFile(path), read);
    ExpectSame(read, written);
}

TEST(SettingsFile, FailedWriteBackReportsAndTriesAgain) {
    TempDir dir;
    WriteFile(dir.File("plain"), "x");
    const std::string path = dir.File("plain/zelvanor.ini");
    platform::IniFile ini(path);
    const FileResult r = WriteSettings(ini, ProgrammerSettings{});
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(path), std::string::npos) << r.error;
    EXPECT_TRUE(ini.Changed());
    EXPECT_FALSE(WriteSettings(ini, ProgrammerSettings{}).ok) << "the next write tries again";
}

// A settings folder that cannot be made says why (the user may not write the
// folder above it), not that some file does not exist.
TEST(SettingsFile, ASettingsFolderThatCannotBeMadeGivesTheCause) {
    TempDir root("zelvanor-settings");
    testing::OpenToNobody(root.path(), false);  // the user may not write here
    const std::string home = (root.path() / "home").string();
    std::filesystem::create_directory(home);
    testing::OpenToNobody(home, false);
    const std::string result = testing::RunAsNobody([&] {
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
        platform::IniFile ini(SettingsPathForProgram("/usr/bin/zelvanor"));
        const FileResult r = WriteSettings(ini, ProgrammerSettings{});
        return r.ok ? std::string("ok") : r.error;
    });
    EXPECT_EQ(result, "Cannot create file \"" + home +
                          "/.config/zelvanor/zelvanor.ini\": Permission denied");
}

class ApplyPortSettingsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetMessageBoxHandler(
            [this](platform::BoxKind, const std::string& text, platform::BoxButtons) {
                boxes.push_back(text);
                return platform::BoxAnswer::Abort;
            });
    }
    void TearDown() override { platform::SetMessageBoxHandler({}); }

    void Apply(const std::string& serialPortLines) {
        ApplyPortSettings(platform::IniFile::FromText("x.ini", "[SerialPort]\n" + serialPortLines),
                          settings, qcom);
    }
    // The port numbers of the driver's opens and the baud rates it was set to.
    std::vector<std::string> Calls(const char* name) const {
        std::vector<std::string> args;
        for (const auto& c : comm.calls) {
            if (c.name == name) {
                args.push_back(c.arg.substr(0, c.arg.find(',')));
            }
        }
        return args;
    }

    testing::RecordingComm comm;
    T_QCCom32 qcom{&comm};
    ProgrammerSettings settings;
    std::vector<std::string> boxes;
};

TEST_F(ApplyPortSettingsTest, FirstCallOpensOnceWithThePortAndBaudRate) {
    Apply("Port=4\nBaudrate=9\n");
    EXPECT_EQ(settings.Port, 4);
    EXPECT_EQ(Calls("Open"), std::vector<std::string>{"4"});
    EXPECT_EQ(Calls("SetState"), std::vector<std::string>{"115200"});
    EXPECT_TRUE(qcom.GetOpened());
    EXPECT_FALSE(qcom.ShowErrors());
}

TEST_F(ApplyPortSettingsTest, BaudIndexOutsideTheTableKeepsTheRate) {
    for (const char* index : {"10", "-1", "$FFFFFFFF"}) {
        SCOPED_TRACE(index);
        comm.Clear();
        Apply(std::string("Port=1\nBaudrate=") + index + "\n");
        EXPECT_EQ(qcom.Baud(), 9600);
        EXPECT_EQ(Calls("SetState").back(), "9600");
    }
    Apply("Port=1\nBaudrate=2\n");
    Apply("Port=1\nBaudrate=10\n");
    EXPECT_EQ(qcom.Baud(), 1200);
}

TEST_F(ApplyPortSettingsTest, ReopensOnTheNewPortWithoutMessages) {
    Apply("Port=4\nBaudrate=5\n");
    comm.Clear();
    Apply("Port=6\nBaudrate=5\n");
    // The open handle is closed before the new port is opened; every open is
    // on the new port, and the last one leaves it open.
    ASSERT_FALSE(comm.calls.empty());
    EXPECT_EQ(comm.calls.front().name, "Close");
    for (const std::string& port : Calls("Open")) {
        EXPECT_EQ(port, "6");
    }
    EXPECT_TRUE(qcom.GetOpened());
    EXPECT_EQ(comm.openPorts, 1);

    comm.line.openSucceeds = false;
    Apply("Port=7\n");
    EXPECT_FALSE(qcom.GetOpened());
    EXPECT_TRUE(boxes.empty()) << "the port is set up silently";
}

TEST_F(ApplyPortSettingsTest, ErrorsAreOffBeforeTheFirstOpen) {
    comm.line.openSucceeds = false;
    EXPECT_TRUE(qcom.ShowErrors());
    Apply("Port=2\n");
    EXPECT_EQ(Calls("Open"), std::vector<std::string>{"2"});
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(qcom.GetOpened());
}

// Where the settings live, for an unprivileged user: beside the program while
// its folder may be written or the file is there, else in the user's
// configuration folder, which is created.
TEST(SettingsLocation, BesideTheProgramOrInTheUsersConfigurationFolder) {
    TempDir root("zelvanor-location");
    testing::OpenToNobody(root.path(), true);
    const std::filesystem::path own = root.path() / "own";          // the user's folder
    const std::filesystem::path shared = root.path() / "shared";    // the user may not write
    const std::filesystem::path withIni = root.path() / "withini";  // nor this one
    for (const auto& folder : {own, shared, withIni}) {
        std::filesystem::create_directory(folder);
    }
    testing::OpenToNobody(own, true);
    testing::OpenToNobody(shared, false);
    testing::OpenToNobody(withIni, false);
    WriteFile(withIni / "zelvanor.ini", "");
    const std::string home = (root.path() / "home").string();
    const std::string config = (root.path() / "config").string();

    struct Case {
        const char* name;
        std::filesystem::path folder;
        const char* xdgConfigHome;  // null: unset
        std::string expected;
    };
    const Case cases[] = {
        {"own folder", own, nullptr, (own / "zelvanor.ini").string()},
        {"INI beside", withIni, config.c_str(), (withIni / "zelvanor.ini").string()},
        {"installed", shared, config.c_str(), config + "/zelvanor/zelvanor.ini"},
        {"installed, no XDG_CONFIG_HOME", shared, nullptr, home + "/.config/zelvanor/zelvanor.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string program = (c.folder / "zelvanor").string();
        const std::string path = testing::RunAsNobody([&] {
            ::setenv("HOME", home.c_str(), 1);
            if (c.xdgConfigHome != nullptr) {
                ::setenv("XDG_CONFIG_HOME", c.xdgConfigHome, 1);
            } else {
                ::unsetenv("XDG_CONFIG_HOME");
            }
            return SettingsPathForProgram(program);
        });
        EXPECT_EQ(path, c.expected);
        const std::filesystem::path folder = std::filesystem::path(c.expected).parent_path();
        EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
    }
    struct stat st {};
    ASSERT_EQ(::stat((home + "/.config/zelvanor").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, testing::UnprivilegedUid());
}

}  // namespace
}  // namespace zelvanor
