// The programmer settings and their INI file.
//
// The settings live in a ProgrammerSettings owned by the application and are
// kept between runs in an INI file (see SettingsPathForProgram). They change only
// on the GUI thread while no job runs (the job thread reads them unlocked).
#pragma once

#include <string>

#include "app/core/FileResult.h"
#include "platform/IniFile.h"
#include "programming/SharedTypes.h"

namespace zelvanor {

// The INI file of a program file: its path with ".ini" in place of the
// extension (appended when the file name has none), e.g. from
// QCoreApplication::applicationFilePath().
std::string IniPathForProgram(const std::string& programPath);

// Where the settings of a program file live: its INI file beside it when that
// file exists or the program's folder may be written (a copy in a folder of
// its own keeps its settings with it); otherwise, as for an installed program,
// the user's configuration folder: $XDG_CONFIG_HOME/zelvanor/zelvanor.ini, or
// ~/.config/zelvanor/zelvanor.ini without that variable. The folder is created
// (mode 0700) when it is missing.
std::string SettingsPathForProgram(const std::string& programPath);

// Copies every setting, Secure included, from the INI copy; a missing or
// unreadable value takes its default. No range is enforced: values reach the
// engine and the port as read.
void ReadSettings(const platform::IniFile& ini, ProgrammerSettings& settings);

// Copies every setting but Secure (which only the user puts in the file) into
// the INI copy and writes the file back when something changed. On failure the
// error text names the file; the copy stays changed, so the next call tries
// again. The command that called it ends there and shows the error.
FileResult WriteSettings(platform::IniFile& ini, const ProgrammerSettings& settings);

// ReadSettings, then sets up the port and opens it: the port number, no
// messages of the port's own (a port that cannot be opened stays closed
// silently), the Terminal's baud rate when Baudrate is 0 to 9 (otherwise the
// rate stays as it is), and the open, whose result is not looked at.
void ApplyPortSettings(const platform::IniFile& ini, ProgrammerSettings& settings, T_QCCom32& qcom);

}  // namespace zelvanor
