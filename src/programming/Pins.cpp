// The pin layer: each line operation is one property write or one status read
// on the port, with the adapter's wiring and inversion; bytes shifted MSB first.
#include "programming/ProgUnit.h"

#include "programming/Waits.h"
#include "serial/QCCom32.h"

namespace zelvanor {

void SetOutputLine(EngineContext& ctx, int32_t line, bool physicalState) {
    if (ctx.QCom == nullptr) {
        return;
    }
    // TXD carries a level only by being held in break.
    switch (line) {
        case kLineTxd:
            ctx.QCom->SetBreak(physicalState);
            break;
        case kLineRts:
            ctx.QCom->SetRts(physicalState);
            break;
        case kLineDtr:
            ctx.QCom->SetDtr(physicalState);
            break;
        default:
            break;
    }
}

void SckLow(EngineContext& ctx) {
    SetOutputLine(ctx, ctx.Settings.Scl_Line, LineLevel(false, ctx.Settings.SCLInvert));
}

void SckHigh(EngineContext& ctx) {
    SetOutputLine(ctx, ctx.Settings.Scl_Line, LineLevel(true, ctx.Settings.SCLInvert));
}

void SetMosi(EngineContext& ctx, uint8_t bit) {
    SetOutputLine(ctx, ctx.Settings.Mosi_Line, LineLevel(bit != 0, ctx.Settings.MOSIInvert));
}

void SetReset(EngineContext& ctx, uint8_t level) {
    SetOutputLine(ctx, ctx.Settings.Reset_Line, LineLevel(level != 0, ctx.Settings.RESETInvert));
}

bool ReadMiso(EngineContext& ctx) {
    bool state = false;
    const bool open = ctx.QCom != nullptr;
    switch (ctx.Settings.Miso_Line) {
        case kInputCts:
            state = open && ctx.QCom->GetCts();
            break;
        case kInputDsr:
            state = open && ctx.QCom->GetDsr();
            break;
        case kInputRlsd:
            state = open && ctx.QCom->GetRlsd();
            break;
        case kInputRi:
            state = open && ctx.QCom->GetRing();
            break;
        default:
            // No input selected: logical 0 whatever the inverter flag says.
            return false;
    }
    return LineLevel(state, ctx.Settings.MISOInvert);
}

void SendByte(EngineContext& ctx, uint8_t b) {
    for (int bit = 7; bit >= 0; --bit) {
        SetMosi(ctx, static_cast<uint8_t>((b >> bit) & 1));
        // MOSI is stable for half a period before the rising edge, where the
        // chip samples it.
        Delay(ctx, ctx.Settings.ClockDelay / 2);
        SckHigh(ctx);
        Delay(ctx, ctx.Settings.ClockDelay / 2);
        SckLow(ctx);
    }
}

uint8_t ReceiveByte(EngineContext& ctx) {
    // The chip shifts in whatever MOSI shows; hold it at 0 so it gets $00.
    SetMosi(ctx, 0);
    uint8_t result = 0;
    for (int bit = 7; bit >= 0; --bit) {
        SckHigh(ctx);
        // Sampled half a period after the rising edge, just before the falling
        // edge, after which the chip moves on to its next bit.
        Delay(ctx, ctx.Settings.ClockDelay / 2);
        if (ReadMiso(ctx)) {
            result = static_cast<uint8_t>(result | (1u << bit));
        }
        SckLow(ctx);
        Delay(ctx, ctx.Settings.ClockDelay / 2);
    }
    return result;
}

}  // namespace zelvanor
