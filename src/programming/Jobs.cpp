// The ten jobs: read, write and compare code and data memory, chip erase,
// lock bits, chip reset and idle lines, with progress and differences.
#include "programming/ProgUnit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>

#include "programming/Waits.h"
#include "serial/QCCom32.h"

namespace zelvanor {

int32_t ProgressPercent(int32_t index, int32_t divisor) {
    if (divisor == 0) {
        return 100;
    }
    // Round to nearest, ties to even (12.5 gives 12, 37.5 gives 38).
    return static_cast<int32_t>(
        std::nearbyint(static_cast<double>(index * 100) / static_cast<double>(divisor)));
}

std::string DifferenceLine(int32_t address, uint8_t deviceByte, uint8_t bufferByte) {
    char text[64];
    std::snprintf(text, sizeof text, "Byte $%04X Buffer: $%02X Device: $%02X",
                  static_cast<unsigned>(address), static_cast<unsigned>(bufferByte),
                  static_cast<unsigned>(deviceByte));
    return text;
}

namespace {

enum class Memory { Code, Data };
enum class Action { Read, Write, Compare };

int32_t MemoryLastAddress(const EngineContext& ctx, Memory memory) {
    return memory == Memory::Code ? WorkingSize(ctx.Settings.Device) - 1 : kDataMemorySizeBytes - 1;
}

// The range of a write or compare. With WholeBuffer clear it ends at the last
// loaded address, but never past the memory's own last address: the chip sees
// only the address bits an instruction carries, so going further would write
// (or compare) the lower addresses a second time.
int32_t LoadedLastAddress(const EngineContext& ctx, Memory memory) {
    const int32_t memoryLast = MemoryLastAddress(ctx, memory);
    if (ctx.Extent.WholeBuffer.load()) {
        return memoryLast;
    }
    return std::min(ctx.Extent.LastLoadedIndex.load(), memoryLast);
}

void ClearDifferences(const JobHooks& hooks) {
    if (hooks.OnClearDifferences) {
        hooks.OnClearDifferences();
    }
}

// The current difference, handed to the GUI thread while the job waits.
struct Difference {
    int32_t address = 0;
    uint8_t bufferByte = 0;
    uint8_t deviceByte = 0;
};

void AddDifference(const JobHooks& hooks, const Difference& d) {
    if (hooks.OnAddDifference) {
        hooks.OnAddDifference(DifferenceLine(d.address, d.deviceByte, d.bufferByte));
    }
}

// Programming mode and the device check. Without a chip (or after a stop
// that came before the check's first test write) the chip leaves programming
// mode again, DeviceFound is cleared and the job ends. A stop that came later
// lets the check finish; the job looks at it again after the check.
bool EnterAndFindChip(EngineContext& ctx) {
    EnterProgramming(ctx);
    ProgrammingEnable(ctx);
    if (JobMustEnd(ctx) || !ProbeDevice(ctx)) {
        LeaveProgramming(ctx);
        ctx.Status.DeviceFound.store(false);
        return false;
    }
    return true;
}

void ReadByte(EngineContext& ctx, Memory memory, uint16_t address, uint8_t& result) {
    if (memory == Memory::Code) {
        ReadCodeByte(ctx, address, result);
    } else {
        ReadDataByte(ctx, address, result);
    }
}

void WriteByte(EngineContext& ctx, Memory memory, uint16_t address, uint8_t value) {
    if (memory == Memory::Code) {
        WriteCodeByte(ctx, address, value);
    } else {
        WriteDataByte(ctx, address, value);
    }
}

void MemoryJob(EngineContext& ctx, const JobHooks* hooks, Memory memory, Action action) {
    if (action == Action::Compare) {
        // Emptied before the device check, so a compare without a chip leaves
        // the list empty.
        Synchronize([hooks] { ClearDifferences(*hooks); });
    }
    ctx.Status.DeviceFound.store(true);
    int32_t last = 0;
    int32_t divisor = 0;
    if (action == Action::Read) {
        last = MemoryLastAddress(ctx, memory);
        // The data read divides by the memory's size, the others by the last
        // address; both end at 100.
        divisor = memory == Memory::Data ? kDataMemorySizeBytes : last;
    } else {
        last = LoadedLastAddress(ctx, memory);
        divisor = last;
    }
    if (!EnterAndFindChip(ctx)) {
        return;
    }
    for (int32_t i = 0; i <= last; ++i) {
        // A stop or a failed port ends the job before its next byte.
        if (JobMustEnd(ctx)) {
            break;
        }
        const auto address = static_cast<uint16_t>(i);
        uint8_t& cell = ctx.Buffer[static_cast<size_t>(i)];
        uint8_t chipByte = 0;
        if (action == Action::Write) {
            WriteByte(ctx, memory, address, cell);
        } else {
            ReadByte(ctx, memory, address, chipByte);
            // A byte read while the port failed (or with its waits cut short
            // by a stop) is not the chip's: it reaches neither the buffer nor
            // the differences list.
            if (JobMustEnd(ctx)) {
                break;
            }
            if (action == Action::Read) {
                cell = chipByte;
            }
        }
        ctx.Status.Progress.store(ProgressPercent(i, divisor));
        if (action == Action::Compare && cell != chipByte) {
            const Difference d{i, cell, chipByte};
            Synchronize([hooks, d] { AddDifference(*hooks, d); });
            ctx.Status.DifferencesFound.store(true);
        }
    }
    LeaveProgramming(ctx);
}

const JobHooks& NoHooks() {
    static const JobHooks none;
    return none;
}

}  // namespace

void ReadCodeJob(EngineContext& ctx) {
    MemoryJob(ctx, &NoHooks(), Memory::Code, Action::Read);
}

void ReadDataJob(EngineContext& ctx) {
    MemoryJob(ctx, &NoHooks(), Memory::Data, Action::Read);
}

void WriteCodeJob(EngineContext& ctx) {
    MemoryJob(ctx, &NoHooks(), Memory::Code, Action::Write);
}

void WriteDataJob(EngineContext& ctx) {
    MemoryJob(ctx, &NoHooks(), Memory::Data, Action::Write);
}

void CompareCodeJob(EngineContext& ctx, const JobHooks& hooks) {
    MemoryJob(ctx, &hooks, Memory::Code, Action::Compare);
}

void CompareDataJob(EngineContext& ctx, const JobHooks& hooks) {
    MemoryJob(ctx, &hooks, Memory::Data, Action::Compare);
}

void ChipEraseJob(EngineContext& ctx) {
    // No device check: erasing never reports a missing chip.
    ctx.Status.DeviceFound.store(true);
    EnterProgramming(ctx);
    ProgrammingEnable(ctx);
    if (!JobMustEnd(ctx)) {
        ChipErase(ctx);
        Pause(ctx, kEraseLockPauseMs, kStoppedErasePauseMs);
    }
    LeaveProgramming(ctx);
}

void LockBitsJob(EngineContext& ctx) {
    ctx.Status.DeviceFound.store(true);
    if (!EnterAndFindChip(ctx)) {
        return;
    }
    if (!JobMustEnd(ctx)) {
        WriteLockBits(ctx);
        Pause(ctx, kEraseLockPauseMs, static_cast<int32_t>(kStoppedWriteWaitMs));
    }
    LeaveProgramming(ctx);
}

void RunJob(EngineContext& ctx, const JobHooks& hooks) {
    switch (ctx.Job.load()) {
        case kJobReadCode:
            ReadCodeJob(ctx);
            break;
        case kJobReadData:
            ReadDataJob(ctx);
            break;
        case kJobWriteCode:
            WriteCodeJob(ctx);
            break;
        case kJobWriteData:
            WriteDataJob(ctx);
            break;
        case kJobChipErase:
            ChipEraseJob(ctx);
            break;
        case kJobChipReset:
            ResetPulse(ctx);
            break;
        case kJobLockBits:
            LockBitsJob(ctx);
            break;
        case kJobCompareCode:
            CompareCodeJob(ctx, hooks);
            break;
        case kJobCompareData:
            CompareDataJob(ctx, hooks);
            break;
        default:
            // The idle job and unknown codes do nothing here.
            break;
    }
}

void IdleLines(EngineContext& ctx) {
    SckHigh(ctx);
    SetMosi(ctx, 1);
    LeaveProgramming(ctx);
}

}  // namespace zelvanor
