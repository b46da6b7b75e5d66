// The programming engine: pin access with the adapter's wiring and inversion,
// byte shifting MSB first, the AT89S8252/AT89S53 serial programming
// instructions, the device probe, the ten jobs and the job thread.
//
// The pin layer, the instructions and the jobs are free functions on an
// EngineContext: they read its settings afresh at every call and reach the
// port only through ctx.QCom. With ctx.QCom null they behave as on a closed
// port (no line moves, every status input reads off).
//
// The job thread touches windows only through JobHooks, which run on the GUI
// thread (the thread that owns the QCoreApplication) while the job waits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "programming/SharedTypes.h"

namespace zelvanor {

// The application's hooks; an empty hook does nothing. All run on the GUI
// thread.
struct JobHooks {
    // Once per job, after the job's work and its end steps, with the job code
    // and the two flags as the job left them.
    std::function<void(JobCode job, bool deviceFound, bool differencesFound)> OnJobTerminated;
    // At the start of each compare job.
    std::function<void()> OnClearDifferences;
    // For each differing byte of a compare, in ascending address order.
    std::function<void(const std::string& line)> OnAddDifference;
    // At the end of every job, after Busy has dropped: reload an open buffer
    // editor from the buffer.
    std::function<void()> OnReloadEditor;
    // At the end of every job, with the elapsed-time text (ElapsedText).
    std::function<void(const std::string& text)> OnShowElapsed;
};

// The serial programming instruction bytes (AT89S8252/AT89S53 datasheet,
// serial programming instruction set).
inline constexpr uint8_t kInstrProgrammingEnable1 = 0xAC;
inline constexpr uint8_t kInstrProgrammingEnable2 = 0x53;
inline constexpr uint8_t kInstrChipErase1 = 0xAC;
inline constexpr uint8_t kInstrChipErase2 = 0x04;
inline constexpr uint8_t kInstrWriteLockBits1 = 0xAC;
inline constexpr uint8_t kCodeRead = 0x01;  // low bits of the code high byte
inline constexpr uint8_t kCodeWrite = 0x02;
inline constexpr uint8_t kDataRead = 0x05;  // low bits of the data high byte
inline constexpr uint8_t kDataWrite = 0x06;

// The fixed pauses (thread sleeps through platform::SleepMs, in steps of at
// most 10 ms with a look at the stop request before each).
inline constexpr int32_t kProbePauseMs = 10;
inline constexpr int32_t kEraseLockPauseMs = 1000;
// What a stop leaves of those pauses: the chip's erase cycle (up to 500 ms in
// the family's datasheets) and, for the lock bits, the write cycle
// (kStoppedWriteWaitMs), so a stopped erase or lock-bit write is never cut off
// by RESET in the middle.
inline constexpr int32_t kStoppedErasePauseMs = 500;

// The data memory's size for every chip.
inline constexpr int32_t kDataJobSizeBytes = kDataMemorySizeBytes;

// --- The stop --------------------------------------------------------------
// Every protocol delay of the engine waits through PreciseDelay with
// ctx.Status.StopRequested and every fixed pause looks at it at least every
// 10 ms: once it is set, the remaining waits are skipped, while the line
// switches still happen. Two kinds of wait are only shortened: the delay
// after a byte write, which the chip's write cycle needs, and every wait of
// the device check from its first test write on, so that the check always
// writes code address 0's old byte back. The delays after writes and the
// check's pauses then last at most kStoppedWriteWaitMs, four times the
// AT89S8252's self-timed write cycle (about 2.5 ms, datasheet), and the
// check's clock half-periods at most kStoppedClockHalfMs: the rest of the
// check takes at most about 0.3 s whatever delays are stored. The pause after
// a chip erase or a lock-bit write is shortened the same way, to the chip's
// cycle (kStoppedErasePauseMs, kStoppedWriteWaitMs).
inline constexpr double kStoppedWriteWaitMs = 10.0;
inline constexpr double kStoppedClockHalfMs = 1.0;

// True once the job must end early: a stop was requested, or a line switch or
// status read failed on the port since the job began. The jobs look before
// each byte and before an erase or a lock-bit write.
bool JobMustEnd(const EngineContext& ctx);

// --- Pin layer -----------------------------------------------------------
// Each line operation is exactly one property write or one status read on
// ctx.QCom. Output line indexes: 0 TXD (break), 1 RTS, 2 DTR, other: none.
// MISO input indexes: 0 CTS, 1 DSR, 2 RLSD, 3 RI, other: reads logical 0.

// Writes a physical state to an output line by index (nothing for an index
// outside 0 to 2).
void SetOutputLine(EngineContext& ctx, int32_t line, bool physicalState);
void SckLow(EngineContext& ctx);
void SckHigh(EngineContext& ctx);
void SetMosi(EngineContext& ctx, uint8_t bit);
// RESET to a logical level (1 active: chip held in reset).
void SetReset(EngineContext& ctx, uint8_t level);
bool ReadMiso(EngineContext& ctx);
// Shifts b out MSB first; expects SCL low, leaves SCL low and MOSI at bit 0.
void SendByte(EngineContext& ctx, uint8_t b);
// Shifts one byte in MSB first with MOSI held at 0; leaves SCL low.
uint8_t ReceiveByte(EngineContext& ctx);

// --- Instructions --------------------------------------------------------
// The instructions' first byte for an address (code: bits 12..8, bit 13 only
// for the AT89S53; data: bits 10..8).
uint8_t CodeHighByte(const EngineContext& ctx, uint16_t address, bool write);
uint8_t DataHighByte(uint16_t address, bool write);

void ReadCodeByte(EngineContext& ctx, uint16_t address, uint8_t& result);
void WriteCodeByte(EngineContext& ctx, uint16_t address, uint8_t value);
void ReadDataByte(EngineContext& ctx, uint16_t address, uint8_t& result);
void WriteDataByte(EngineContext& ctx, uint16_t address, uint8_t value);
void ProgrammingEnable(EngineContext& ctx);
void ChipErase(EngineContext& ctx);
// Sends Write Lock Bits with ctx.LockByte.
void WriteLockBits(EngineContext& ctx);
// SCL low, MOSI low, RESET active, then ResetDelay1.
void EnterProgramming(EngineContext& ctx);
// RESET inactive, then ResetDelay1 and ResetDelay2.
void LeaveProgramming(EngineContext& ctx);
// RESET active, ResetDelay1, RESET inactive, ResetDelay2; nothing at all when
// Reset_Line selects no line.
void ResetPulse(EngineContext& ctx);
// True when a chip gives back both $00 and $FF written to code address 0; on
// success address 0 holds its old byte again. A stop (or a failed port) before
// the first test write ends the check there with false and address 0
// untouched; from that write on a stop lets the check run to its end.
bool ProbeDevice(EngineContext& ctx);

// --- Jobs ----------------------------------------------------------------
// Each job sets ctx.Status.DeviceFound and Progress (0..100, rounded half to
// even); compare jobs call the difference hooks through Synchronize. The job
// thread clears the port's failure record at a job's start and reports a job
// during which the port failed as one that found no device.
void ReadCodeJob(EngineContext& ctx);
void ReadDataJob(EngineContext& ctx);
void WriteCodeJob(EngineContext& ctx);
void WriteDataJob(EngineContext& ctx);
void ChipEraseJob(EngineContext& ctx);
void LockBitsJob(EngineContext& ctx);
void CompareCodeJob(EngineContext& ctx, const JobHooks& hooks);
void CompareDataJob(EngineContext& ctx, const JobHooks& hooks);
// Runs the job that ctx.Job names (nothing for 7 and unknown codes).
void RunJob(EngineContext& ctx, const JobHooks& hooks);

// The progress percentage after byte `index`: index * 100 / divisor in floating
// point, rounded half to even; 100 when the divisor is 0 (a one-byte job).
int32_t ProgressPercent(int32_t index, int32_t divisor);

// The compare's text for one differing byte.
std::string DifferenceLine(int32_t address, uint8_t deviceByte, uint8_t bufferByte);

// SCL high, MOSI high, LeaveProgramming: the lines' idle state. Every job
// ends with it; a Device-menu job also runs it as its first step
// (ctx.IdleLinesFirst), on the job thread, where a stop ends the two reset
// delays and the windows never wait for them.
void IdleLines(EngineContext& ctx);

// Runs fn on the GUI thread and waits for it; directly when already there.
void Synchronize(const std::function<void()>& fn);

// The elapsed-time text: one decimal, the locale's decimal separator, " s".
std::string ElapsedText(double seconds);

class TProgThread {
  public:
    // Starts the self-freeing job thread for ctx.Job. The caller (GUI thread)
    // has set ctx.Job, the job's inputs and ctx.Status.Busy. Hooks run on the
    // GUI thread; the job thread waits for each. The hooks are copied; ctx
    // must outlive the job (WaitForRunningJob at the program's end sees to
    // that). Only one job runs at a time: the caller starts a job only while
    // Running() is false.
    static void Start(EngineContext& ctx, const JobHooks& hooks);
    // Asks the running job, if any, to stop (GUI thread). The job skips its
    // remaining waits and work, but still takes the chip out of programming
    // mode (RESET inactive, the lines idle) and then ends as usual with
    // ctx.Status.Stopped set. No wait holds it up for more than a few
    // milliseconds, but a device check past its first test write runs to its
    // end (at most about 0.3 s; see kStoppedWriteWaitMs). Start clears the
    // request.
    static void RequestStop(EngineContext& ctx);
    // True while a job thread exists (from Start until its termination hook
    // has returned).
    static bool Running();
    // The program's end: waits (processing GUI events, so synchronised calls
    // can still run) until the running job thread, if any, has finished. Call
    // on the GUI thread.
    static void WaitForRunningJob();
};

}  // namespace zelvanor
