// The serial programming instructions of the AT89S8252/AT89S53, programming
// mode, the reset pulse and the device probe.
#include "programming/ProgUnit.h"

#include "programming/Waits.h"
#include "serial/QCCom32.h"

namespace zelvanor {

uint8_t CodeHighByte(const EngineContext& ctx, uint16_t address, bool write) {
    // Address bits 12..8 in bits 7..3; the AT89S53's bit 13 in bit 2. Any
    // higher bit is never sent, so the chip sees the address modulo its size.
    uint8_t high = static_cast<uint8_t>(((address >> 8) << 3) & 0xF8);
    if (ctx.Settings.Device == kAT89S53 && (address & 0x2000) != 0) {
        high = static_cast<uint8_t>(high | 0x04);
    }
    return static_cast<uint8_t>(high | (write ? kCodeWrite : kCodeRead));
}

uint8_t DataHighByte(uint16_t address, bool write) {
    // Address bits 10..8 in bits 5..3: data addresses repeat every 2048 bytes.
    const uint8_t high = static_cast<uint8_t>(((address >> 8) << 3) & 0x38);
    return static_cast<uint8_t>(high | (write ? kDataWrite : kDataRead));
}

void ReadCodeByte(EngineContext& ctx, uint16_t address, uint8_t& result) {
    SendByte(ctx, CodeHighByte(ctx, address, false));
    SendByte(ctx, static_cast<uint8_t>(address & 0xFF));
    result = ReceiveByte(ctx);
}

void WriteCodeByte(EngineContext& ctx, uint16_t address, uint8_t value) {
    SendByte(ctx, CodeHighByte(ctx, address, true));
    SendByte(ctx, static_cast<uint8_t>(address & 0xFF));
    SendByte(ctx, value);
    // A fixed wait for the chip's write cycle; the chip is never polled.
    WriteCycleWait(ctx, ctx.Settings.WriteDelay);
}

void ReadDataByte(EngineContext& ctx, uint16_t address, uint8_t& result) {
    SendByte(ctx, DataHighByte(address, false));
    SendByte(ctx, static_cast<uint8_t>(address & 0xFF));
    result = ReceiveByte(ctx);
}

void WriteDataByte(EngineContext& ctx, uint16_t address, uint8_t value) {
    SendByte(ctx, DataHighByte(address, true));
    SendByte(ctx, static_cast<uint8_t>(address & 0xFF));
    SendByte(ctx, value);
    WriteCycleWait(ctx, ctx.Settings.WriteDelay);
}

void ProgrammingEnable(EngineContext& ctx) {
    SendByte(ctx, kInstrProgrammingEnable1);
    SendByte(ctx, kInstrProgrammingEnable2);
    // The chip's answer is not looked at; only the probe notices a missing chip.
    ReceiveByte(ctx);
}

void ChipErase(EngineContext& ctx) {
    SendByte(ctx, kInstrChipErase1);
    SendByte(ctx, kInstrChipErase2);
    ReceiveByte(ctx);
}

void WriteLockBits(EngineContext& ctx) {
    SendByte(ctx, kInstrWriteLockBits1);
    SendByte(ctx, ctx.LockByte.load());
    ReceiveByte(ctx);
}

void EnterProgramming(EngineContext& ctx) {
    // SCL and MOSI must be low before RESET rises (datasheet: serial
    // programming enable sequence).
    SckLow(ctx);
    SetMosi(ctx, 0);
    SetReset(ctx, 1);
    Delay(ctx, ctx.Settings.ResetDelay1);
}

void LeaveProgramming(EngineContext& ctx) {
    SetReset(ctx, 0);
    Delay(ctx, ctx.Settings.ResetDelay1);
    Delay(ctx, ctx.Settings.ResetDelay2);
}

void ResetPulse(EngineContext& ctx) {
    const int32_t line = ctx.Settings.Reset_Line;
    if (line < kLineTxd || line > kLineDtr) {
        return;
    }
    SetReset(ctx, 1);
    Delay(ctx, ctx.Settings.ResetDelay1);
    SetReset(ctx, 0);
    Delay(ctx, ctx.Settings.ResetDelay2);
}

bool ProbeDevice(EngineContext& ctx) {
    // A chip has to give back both $00 and $FF, so MISO stuck at either level
    // (no chip, wrong wiring or inversion, closed port) fails.
    uint8_t old = 0;
    ReadCodeByte(ctx, 0, old);
    // Address 0 holds the chip's reset vector. Before the first test write a
    // stop leaves it untouched; from that write on the check runs to its end,
    // its waits at most shortened, so that the old byte goes back.
    if (JobMustEnd(ctx)) {
        return false;
    }
    const ChipChange change(ctx);
    WriteCodeByte(ctx, 0, 0x00);
    Pause(ctx, kProbePauseMs);
    uint8_t back = 0;
    ReadCodeByte(ctx, 0, back);
    if (back != 0x00) {
        return false;
    }
    Pause(ctx, kProbePauseMs);
    WriteCodeByte(ctx, 0, 0xFF);
    Pause(ctx, kProbePauseMs);
    ReadCodeByte(ctx, 0, back);
    if (back != 0xFF) {
        return false;
    }
    WriteCodeByte(ctx, 0, old);
    return true;
}

}  // namespace zelvanor
