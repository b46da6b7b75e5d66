#include "Settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/WholeFile.h"
#include "serial/QCCom32.h"

namespace zelvanor {
namespace {

bool IsAbsoluteFolder(const char* path) {
    return path != nullptr && path[0] == '/';
}

// The user's configuration folder: $XDG_CONFIG_HOME, else ~/.config.
std::string ConfigFolder() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); IsAbsoluteFolder(config)) {
        return config;
    }
    const char* home = std::getenv("HOME");
    if (!IsAbsoluteFolder(home)) {
        const passwd* entry = ::getpwuid(::geteuid());
        home = entry != nullptr ? entry->pw_dir : nullptr;
    }
    return std::string(IsAbsoluteFolder(home) ? home : "") + "/.config";
}

// Creates `folder` and the folders above it that are missing, private to the
// user: 0, or the errno of the first folder that could not be made. A failure
// shows when the settings file is written (see WriteSettings).
int MakeFolders(const std::string& folder) {
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            return errno;
        }
        if (slash == std::string::npos) {
            return 0;
        }
    }
}

bool FolderExists(const std::string& folder) {
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::string IniPathForProgram(const std::string& programPath) {
    const size_t slash = programPath.rfind('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = programPath.rfind('.');
    if (dot == std::string::npos || dot < nameStart) {
        return programPath + ".ini";
    }
    return programPath.substr(0, dot) + ".ini";
}

std::string SettingsPathForProgram(const std::string& programPath) {
    const std::string beside = IniPathForProgram(programPath);
    if (::access(beside.c_str(), F_OK) == 0 ||
        ::faccessat(AT_FDCWD, platform::FolderOf(beside).c_str(), W_OK | X_OK, AT_EACCESS) == 0) {
        return beside;
    }
    const std::string folder = ConfigFolder() + "/zelvanor";
    (void)MakeFolders(folder);
    return folder + "/zelvanor.ini";
}

void ReadSettings(const platform::IniFile& ini, ProgrammerSettings& s) {
    s.LastFilename = ini.ReadString("General", "LastFilename", "");
    s.LastFiletyp = ini.ReadString("General", "LastFiletyp", "H");
    s.Device = ini.ReadInteger("General", "Device", 0);
    s.Port = ini.ReadInteger("SerialPort", "Port", 1);
    s.Baudrate = ini.ReadInteger("SerialPort", "Baudrate", 0);
    s.RESETInvert = ini.ReadBool("SerialPort", "RESETInvert", false);
    s.SCLInvert = ini.ReadBool("SerialPort", "SCLInvert", false);
    s.MOSIInvert = ini.ReadBool("SerialPort", "MOSIInvert", false);
    s.MISOInvert = ini.ReadBool("SerialPort", "MISOInvert", false);
    s.Reset_Line = ini.ReadInteger("SerialPort", "Reset_Line", kLineDtr);
    s.Mosi_Line = ini.ReadInteger("SerialPort", "Mosi_Line", kLineRts);
    s.Scl_Line = ini.ReadInteger("SerialPort", "Scl_Line", kLineTxd);
    s.Miso_Line = ini.ReadInteger("SerialPort", "Miso_Line", kInputCts);
    s.ResetDelay1 = ini.ReadFloat("Delays", "ResetDelay1", 200.0);
    s.ResetDelay2 = ini.ReadFloat("Delays", "ResetDelay2", 200.0);
    s.ClockDelay = ini.ReadFloat("Delays", "ClockDelay", 0.0);
    s.WriteDelay = ini.ReadFloat("Delays", "WriteDelay", 3.0);
    s.Secure = ini.ReadBool("General", "Secure", false);
}

FileResult WriteSettings(platform::IniFile& ini, const ProgrammerSettings& s) {
    ini.WriteString("General", "LastFilename", s.LastFilename);
    ini.WriteString("General", "LastFiletyp", s.LastFiletyp);
    ini.WriteInteger("General", "Device", s.Device);
    // "Serialport" and "SerialPort" are one section; the port goes first, so a
    // new file's header reads "Serialport", as the files of earlier releases do.
    ini.WriteInteger("Serialport", "Port", s.Port);
    ini.WriteInteger("SerialPort", "Baudrate", s.Baudrate);
    ini.WriteBool("SerialPort", "RESETInvert", s.RESETInvert);
    ini.WriteBool("SerialPort", "SCLInvert", s.SCLInvert);
    ini.WriteBool("SerialPort", "MOSIInvert", s.MOSIInvert);
    ini.WriteBool("SerialPort", "MISOInvert", s.MISOInvert);
    ini.WriteInteger("SerialPort", "Reset_Line", s.Reset_Line);
    ini.WriteInteger("SerialPort", "Mosi_Line", s.Mosi_Line);
    ini.WriteInteger("SerialPort", "Scl_Line", s.Scl_Line);
    ini.WriteInteger("SerialPort", "Miso_Line", s.Miso_Line);
    ini.WriteFloat("Delays", "ResetDelay1", s.ResetDelay1);
    ini.WriteFloat("Delays", "ResetDelay2", s.ResetDelay2);
    ini.WriteFloat("Delays", "ClockDelay", s.ClockDelay);
    ini.WriteFloat("Delays", "WriteDelay", s.WriteDelay);
    FileResult result;
    result.ok = ini.UpdateFile(result.error);
    // A settings folder that could not be made shows here as a missing
    // folder; the cause is what making it gives now (EACCES, say), and when it
    // can be made by now, the file is written after all.
    if (const std::string folder = platform::FolderOf(ini.FileName());
        !result.ok && !FolderExists(folder)) {
        if (const int code = MakeFolders(folder); code != 0) {
            result.error = platform::FileErrorText("create", ini.FileName(), code);
        } else {
            result.ok = ini.UpdateFile(result.error);
        }
    }
    return result;
}

void ApplyPortSettings(const platform::IniFile& ini, ProgrammerSettings& settings,
                       T_QCCom32& qcom) {
    ReadSettings(ini, settings);
    qcom.SetPort(settings.Port);
    // The port would otherwise ask Abort/Retry for a port that is missing.
    qcom.SetShowErrors(false);
    // Compared as unsigned, so negative indexes leave the rate alone too.
    if (static_cast<uint32_t>(settings.Baudrate) <= 9) {
        qcom.SetBaud(kBaudRates[static_cast<size_t>(settings.Baudrate)]);
    }
    qcom.Open();
}

}  // namespace zelvanor
