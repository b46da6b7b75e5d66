// A minimal programmer for the simulated target's tests: it drives RESET, SCL
// and MOSI and samples MISO on a port the way a serial-port programmer does
// (MOSI set up before the rising edge, MISO sampled while SCL is high), with
// its own line assignment and inversions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/CommDriver.h"
#include "sim/SimAdapter.h"
#include "sim/SimChip.h"

namespace zelvanor::sim::testing {

// Turns programming instructions into line changes on a CommPort. The address and data methods
// build the instruction bytes, Send and Receive shift them bit by bit, and Set and Miso translate
// between logical and physical levels by the wiring. Chip access starts with EnterAndEnable and
// ends with Leave. Send and Receive both finish with SCL low, which the next bit needs for its
// rising edge. A failing port call is reported as a test failure, not returned.
class BitBang {
  public:
    // `wiring` is what the programmer believes: the lines and inversions of
    // its settings.
    explicit BitBang(platform::CommPort& port, AdapterWiring wiring = {},
                     ChipKind kind = ChipKind::AT89S8252)
        : port_(port), wiring_(wiring), kind_(kind) {}

    void Set(const OutputWire& wire, bool level) {
        // Flips the level for an inverted wire and passes it through otherwise: logical high on an
        // inverted wire is physical low.
        const bool physical = level != wire.inverted;
        platform::Escape e{};
        switch (wire.line) {
            case OutputLine::Txd:
                e = physical ? platform::Escape::SetBreak : platform::Escape::ClrBreak;
                break;
            case OutputLine::Rts:
                e = physical ? platform::Escape::SetRts : platform::Escape::ClrRts;
                break;
            case OutputLine::Dtr:
                e = physical ? platform::Escape::SetDtr : platform::Escape::ClrDtr;
                break;
        }
        ASSERT_TRUE(port_.EscapeFunction(e));
    }
    void Reset(bool level) { Set(wiring_.reset, level); }
    void Scl(bool level) { Set(wiring_.scl, level); }
    void Mosi(bool level) { Set(wiring_.mosi, level); }
    bool Miso() {
        uint32_t status = 0;
        EXPECT_TRUE(port_.GetModemStatus(status));
        // Indexed by the numeric value of the input line, so this order has to match the InputLine
        // enumeration.
        static constexpr uint32_t kBits[] = {platform::kStatusCts, platform::kStatusDsr,
                                             platform::kStatusRlsd, platform::kStatusRing};
        const bool physical = (status & kBits[static_cast<int>(wiring_.miso.line)]) != 0;
        return physical != wiring_.miso.inverted;
    }

    void Send(uint8_t b) {
        // Highest bit first: 0xA5 goes out as 1, 0, 1, 0, 0, 1, 0, 1.
        for (int i = 7; i >= 0; --i) {
            Mosi(((b >> i) & 1) != 0);
            Scl(true);
            Scl(false);
        }
    }
    uint8_t Receive() {
        Mosi(false);
        uint8_t result = 0;
        for (int i = 7; i >= 0; --i) {
            Scl(true);
            if (Miso()) {
                result = static_cast<uint8_t>(result | (1u << i));
            }
            Scl(false);
        }
        return result;
    }

    // SCL and MOSI low, then RESET up.
    void Enter() {
        Scl(false);
        Mosi(false);
        Reset(true);
    }
    void Leave() { Reset(false); }
    void Enable() { Command(kInstrControl, kEnableByte2); }
    void EnterAndEnable() {
        Enter();
        Enable();
    }
    uint8_t Command(uint8_t b1, uint8_t b2) {
        Send(b1);
        Send(b2);
        // The third byte is clocked even where the result is dropped, as in ChipErase, to complete
        // the three-byte frame.
        return Receive();
    }
    void Write3(uint8_t b1, uint8_t b2, uint8_t b3) {
        Send(b1);
        Send(b2);
        Send(b3);
    }

    uint8_t CodeHigh(uint16_t address, bool write) const {
        // Address bits 8 to 12 land in bits 3 to 7, and bit 13 falls out here. Reading 0x2FFF
        // gives 0x78, then 0x7C and 0x7D on the AT89S53; the AT89S8252 gets 0x79, the same as for
        // 0x0FFF.
        uint8_t b = static_cast<uint8_t>(((address >> 8) << 3) & 0xF8);
        if (kind_ == ChipKind::AT89S53 && (address & 0x2000) != 0) {
            b |= 0x04;
        }
        return static_cast<uint8_t>(b | (write ? 0x02 : 0x01));
    }
    static uint8_t DataHigh(uint16_t address, bool write) {
        // Three address bits survive the mask, so addresses repeat every 2 KB: a write to 0x07FF
        // gives 0x3E, and one to 0x0800 gives 0x06, as address 0 does.
        return static_cast<uint8_t>((((address >> 8) << 3) & 0x38) | (write ? 0x06 : 0x05));
    }
    uint8_t ReadCode(uint16_t a) { return Command(CodeHigh(a, false), a & 0xFF); }
    void WriteCode(uint16_t a, uint8_t v) { Write3(CodeHigh(a, true), a & 0xFF, v); }
    uint8_t ReadData(uint16_t a) { return Command(DataHigh(a, false), a & 0xFF); }
    void WriteData(uint16_t a, uint8_t v) { Write3(DataHigh(a, true), a & 0xFF, v); }
    void ChipErase() { Command(kInstrControl, 0x04); }
    void WriteLockBits(uint8_t lockByte) { Command(kInstrControl, lockByte); }

  private:
    platform::CommPort& port_;
    AdapterWiring wiring_;
    ChipKind kind_;
};

}  // namespace zelvanor::sim::testing
