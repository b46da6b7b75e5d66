#include "SimChip.h"

#include <cmath>

#include "platform/Clock.h"

namespace zelvanor::sim {

SimChip::SimChip(ChipKind kind) : kind_(kind) {
    Erase();
}

void SimChip::SetTiming(bool on, double writeCycleMs) {
    timing_ = on;
    writeCycleMs_ = writeCycleMs;
    writing_ = false;
}

void SimChip::Erase() {
    code_.fill(0xFF);
    data_.fill(0xFF);
    lockBits_ = 0;
}

void SimChip::SetPins(bool reset, bool scl, bool mosi) {
    if (reset != reset_) {
        reset_ = reset;
        // Either edge of RESET ends serial programming and drops a half-shifted
        // instruction: the chip starts over and waits for Programming Enable.
        enabled_ = false;
        bitCount_ = 0;
        shift_ = 0;
        miso_ = true;
        mosi_ = mosi;
        scl_ = scl;  // a clock level present when RESET changes is no edge
        return;
    }
    mosi_ = mosi;
    if (scl == scl_) {
        return;
    }
    scl_ = scl;
    if (!reset_) {
        return;  // the chip runs; its programming interface is idle
    }
    if (scl) {
        OnRisingEdge();
    } else {
        OnFallingEdge();
    }
}

void SimChip::OnRisingEdge() {
    shift_ = static_cast<uint8_t>((shift_ << 1) | (mosi_ ? 1 : 0));
    ++bitCount_;
    if (bitCount_ % 8 != 0) {
        return;
    }
    bytes_[static_cast<size_t>(bitCount_ / 8 - 1)] = shift_;
    shift_ = 0;
    if (bitCount_ == 16) {
        Decode();
    } else if (bitCount_ == 24) {
        Execute();
        bitCount_ = 0;
    }
}

void SimChip::OnFallingEdge() {
    // After the falling edge that ends byte 2 the chip presents answer bit 7,
    // after each falling edge of byte 3 the next bit; after the last one (the
    // instruction is complete and the count back at 0) MISO is released.
    if (bitCount_ >= 16) {
        const int bit = 7 - (bitCount_ - 16);
        miso_ = ((answer_ >> bit) & 1) != 0;
    } else {
        miso_ = true;
    }
}

SimChip::Target SimChip::Address(uint8_t byte1, uint8_t byte2) const {
    Target t;
    const uint8_t op = byte1 & kOpMask;
    if (byte1 == kInstrControl || (op != kOpRead && op != kOpWrite)) {
        return t;
    }
    t.write = op == kOpWrite;
    if (kind_ == ChipKind::AT89S8252 && (byte1 & kByte1Bit2) != 0) {
        // 00aaa101 / 00aaa110: address bits 10..8 in bits 5..3.
        t.memory = Memory::Data;
        t.address = static_cast<uint16_t>((((byte1 >> 3) & 0x07) << 8) | byte2);
        return t;
    }
    // aaaaa001 / aaaaa010: address bits 12..8 in bits 7..3; on the AT89S53
    // bit 2 is address bit 13.
    uint32_t address = (static_cast<uint32_t>(byte1 >> 3) << 8) | byte2;
    if (kind_ == ChipKind::AT89S53 && (byte1 & kByte1Bit2) != 0) {
        address |= 0x2000;
    }
    t.memory = Memory::Code;
    t.address = static_cast<uint16_t>(address % CodeSizeBytes(kind_));
    return t;
}

uint8_t& SimChip::Cell(const Target& t) {
    return t.memory == Memory::Data ? data_[t.address] : code_[t.address];
}

bool SimChip::InWriteCycle() const {
    return timing_ && writing_ && platform::Counter().Counter() < writeEndTicks_;
}

void SimChip::Decode() {
    answer_ = 0xFF;
    if (!enabled_) {
        return;
    }
    const Target t = Address(bytes_[0], bytes_[1]);
    if (t.memory == Memory::None || t.write) {
        return;
    }
    if (InWriteCycle()) {
        // Data polling: the byte being written reads with bit 7 complemented
        // until the cycle is over; any other read is ignored.
        if (t.memory == written_.memory && t.address == written_.address) {
            answer_ = static_cast<uint8_t>(Cell(t) ^ 0x80);
        }
        return;
    }
    if ((lockBits_ & (kLockBit1 | kLockBit2)) == (kLockBit1 | kLockBit2)) {
        return;  // read protection
    }
    answer_ = Cell(t);
}

void SimChip::Execute() {
    const uint8_t byte1 = bytes_[0];
    const uint8_t byte2 = bytes_[1];
    if (!enabled_) {
        enabled_ = byte1 == kInstrControl && byte2 == kEnableByte2;
        return;
    }
    if (InWriteCycle()) {
        return;
    }
    if (byte1 == kInstrControl) {
        if ((byte2 & kByte2LowMask) == kEraseByte2Low) {
            Erase();
        } else if ((byte2 & kByte2LowMask) == kLockByte2Low) {
            // LB1..LB3 in bits 7..5; a 0 programs the bit, a 1 leaves it as it is.
            const uint8_t programmed = static_cast<uint8_t>((~byte2 >> 5) & 0x07);
            const uint8_t mask = static_cast<uint8_t>(((programmed & 0x04) ? kLockBit1 : 0) |
                                                      ((programmed & 0x02) ? kLockBit2 : 0) |
                                                      ((programmed & 0x01) ? kLockBit3 : 0));
            lockBits_ |= mask;
        }
        return;
    }
    const Target t = Address(byte1, byte2);
    if (t.memory == Memory::None || !t.write || (lockBits_ & kLockBit1) != 0) {
        return;
    }
    Cell(t) = bytes_[2];
    if (timing_) {
        int64_t ticksPerSecond = 0;
        if (platform::Counter().Frequency(ticksPerSecond) && ticksPerSecond > 0) {
            writing_ = true;
            written_ = t;
            writeEndTicks_ = platform::Counter().Counter() +
                             static_cast<int64_t>(std::llround(
                                 writeCycleMs_ * 1e-3 * static_cast<double>(ticksPerSecond)));
        }
    }
}

}  // namespace zelvanor::sim
