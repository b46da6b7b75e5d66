// Settings for tests that start the main window or the program: short
// protocol delays, so that each job takes milliseconds.
#pragma once

namespace zelvanor::testing {

inline constexpr char kFastIni[] =
    "[General]\r\nLastFilename=\r\nLastFiletyp=H\r\nDevice=0\r\n\r\n"
    "[Serialport]\r\nPort=1\r\n\r\n"
    "[Delays]\r\nResetDelay1=1\r\nResetDelay2=1\r\nClockDelay=0\r\nWriteDelay=0\r\n\r\n";

}  // namespace zelvanor::testing
