// The types that the engine, the application and the Terminal share: the chip
// kind and its sizes, the device buffer and its extent, the job code and the
// job status, and the programmer settings.
//
// Flags and counters that cross between the GUI thread and the job thread are
// atomics. The settings are written only on the GUI thread while no job runs,
// and the job thread only reads them, so they need no lock.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace zelvanor {

class T_QCCom32;

// The selected chip: 0 AT89S8252, 1 AT89S53.
using DeviceKind = int32_t;
inline constexpr DeviceKind kAT89S8252 = 0;
inline constexpr DeviceKind kAT89S53 = 1;

inline constexpr int32_t kBufferSizeBytes = 12288;
inline constexpr int32_t kDataMemorySizeBytes = 2048;

// The number of buffer cells that code-memory jobs, buffer files, fills and the
// buffer editor cover.
constexpr int32_t WorkingSize(DeviceKind kind) {
    switch (kind) {
        case kAT89S8252:
            return 8192;
        case kAT89S53:
            return 12288;
        default:
            return 16;
    }
}

// The memory image shared by code and data jobs (both address it from 0).
using DeviceBuffer = std::array<uint8_t, kBufferSizeBytes>;

struct BufferExtent {
    // Jobs cover the whole memory when set, else 0 to LastLoadedIndex.
    std::atomic<bool> WholeBuffer{false};
    // Highest buffer address stored by the last file load: -1 after a load
    // that stored nothing (an empty binary file, an Intel-HEX file without a
    // data byte for the chip), 0 before the first load.
    std::atomic<int32_t> LastLoadedIndex{0};
};

// The operation a job carries out.
using JobCode = uint8_t;
inline constexpr JobCode kJobReadCode = 0;
inline constexpr JobCode kJobReadData = 1;
inline constexpr JobCode kJobWriteCode = 2;
inline constexpr JobCode kJobWriteData = 3;
inline constexpr JobCode kJobChipErase = 4;
inline constexpr JobCode kJobChipReset = 5;
inline constexpr JobCode kJobLockBits = 6;
inline constexpr JobCode kJobIdle = 7;
inline constexpr JobCode kJobCompareCode = 8;
inline constexpr JobCode kJobCompareData = 9;

struct JobStatus {
    std::atomic<bool> Busy{false};
    std::atomic<int32_t> Progress{0};
    std::atomic<bool> DeviceFound{false};
    std::atomic<bool> DifferencesFound{false};
    // Written and read by the job thread only (the GUI gets the finished text).
    double ElapsedSeconds = 0.0;
    std::atomic<bool> AutoClose{false};
    std::atomic<bool> CloseRequested{false};
    // Set by the GUI thread to stop the running job (TProgThread::RequestStop);
    // cleared when the next job starts. The job thread looks at it before each
    // byte and inside every wait.
    std::atomic<bool> StopRequested{false};
    // Set by the job thread when its job ended on a stop request, before the
    // termination hook runs: the job's work is not complete.
    std::atomic<bool> Stopped{false};
    // Set by the GUI thread when the program begins to end (its main window
    // closes): from then on no job starts and the port is not reopened.
    std::atomic<bool> Ending{false};
};

// Port line indexes of RESET, MOSI and SCL.
inline constexpr int32_t kLineTxd = 0;
inline constexpr int32_t kLineRts = 1;
inline constexpr int32_t kLineDtr = 2;
// Status input indexes of MISO.
inline constexpr int32_t kInputCts = 0;
inline constexpr int32_t kInputDsr = 1;
inline constexpr int32_t kInputRlsd = 2;
inline constexpr int32_t kInputRi = 3;

// The values kept in the INI file, named after their keys.
struct ProgrammerSettings {
    int32_t Port = 1;
    int32_t Baudrate = 0;  // index into 300 ... 115200
    bool RESETInvert = false;
    bool SCLInvert = false;
    bool MOSIInvert = false;
    bool MISOInvert = false;
    int32_t Reset_Line = kLineDtr;
    int32_t Mosi_Line = kLineRts;
    int32_t Scl_Line = kLineTxd;
    int32_t Miso_Line = kInputCts;
    double ResetDelay1 = 200.0;  // ms, reset duration
    double ResetDelay2 = 200.0;  // ms, delay after reset
    double ClockDelay = 0.0;     // ms, one clock period
    double WriteDelay = 3.0;     // ms, delay after each byte write
    bool Secure = false;         // read from the file, never written
    DeviceKind Device = kAT89S8252;
    std::string LastFilename;
    std::string LastFiletyp = "H";
};

// The Terminal's baud rates by Baudrate index.
inline constexpr std::array<int32_t, 10> kBaudRates = {300,  600,   1200,  2400,  4800,
                                                       9600, 19200, 38400, 57600, 115200};

// Logical pin level to physical line state, and back for MISO.
constexpr bool LineLevel(bool logical, bool inverted) {
    return logical != inverted;
}

// Everything the engine works on: the port, the settings, the status, the
// buffer and the job's inputs. The application owns one; tests build their own.
struct EngineContext {
    T_QCCom32* QCom = nullptr;
    ProgrammerSettings Settings;
    JobStatus Status;
    DeviceBuffer Buffer{};
    BufferExtent Extent;
    std::atomic<JobCode> Job{kJobIdle};
    std::atomic<uint8_t> LockByte{0xE7};
    // Asked for with a Device-menu job: the job thread first puts the lines
    // into their idle state (IdleLines), where a stop ends the reset delays.
    std::atomic<bool> IdleLinesFirst{false};
    // True while the engine runs the steps between a change to the chip and
    // its undoing, where a stop shortens the waits but skips none. Used only
    // by the thread that runs the engine.
    bool InChipChange = false;
};

}  // namespace zelvanor
