// An AT89S8252 or AT89S53 as its serial programming interface sees the world:
// four pins (RESET, SCL, MOSI in, MISO out) at their logical levels, the code
// and data memories and the lock bits.
//
// Datasheet behaviour modelled here:
// - RESET is active high. While it is high the chip shifts MOSI in on every
//   rising SCL edge, most significant bit first, and changes MISO after every
//   falling edge.
// - Every instruction is three bytes. Programming Enable ($AC $53 xx) must come
//   first after RESET rises; everything before it is ignored.
// - The answer of a read goes out during the third byte: bit 7 is put on MISO
//   after the last falling edge of the second byte, so a programmer that
//   samples while SCL is high reads bit 7 in the first clock of byte 3.
// - A byte write replaces the byte (the chip erases it itself first).
// - Lock bit 1 programmed: writes are ignored. Lock bits 1 and 2 programmed:
//   reads give $FF as well. Only Chip Erase clears them.
// - Optionally the self-timed write cycle: an instruction that completes
//   within the write cycle of the last byte write is ignored, and a read of the
//   byte being written gives its bit 7 complemented (data polling).
//
// Not thread-safe: its owner serialises access.
#pragma once

#include <array>
#include <cstdint>

namespace zelvanor::sim {

enum class ChipKind : uint8_t { AT89S8252 = 0, AT89S53 = 1 };

inline constexpr uint32_t kCodeCapacityBytes = 12288;  // the larger of the two chips
inline constexpr uint32_t kDataSizeBytes = 2048;       // AT89S8252 only

// Code memory size of a chip: 8 KB on the AT89S8252, 12 KB on the AT89S53.
constexpr uint32_t CodeSizeBytes(ChipKind kind) {
    return kind == ChipKind::AT89S53 ? 12288u : 8192u;
}
constexpr bool HasDataMemory(ChipKind kind) {
    return kind == ChipKind::AT89S8252;
}

// Lock bits as a mask of the programmed bits.
inline constexpr uint8_t kLockBit1 = 0x01;
inline constexpr uint8_t kLockBit2 = 0x02;
inline constexpr uint8_t kLockBit3 = 0x04;

// Instruction bytes of the serial programming interface.
inline constexpr uint8_t kInstrControl = 0xAC;   // byte 1 of enable, erase, lock bits
inline constexpr uint8_t kEnableByte2 = 0x53;    // Programming Enable
inline constexpr uint8_t kEraseByte2Low = 0x04;  // Chip Erase: xxx00100
inline constexpr uint8_t kLockByte2Low = 0x07;   // Write Lock Bits: LB1 LB2 LB3 00111
inline constexpr uint8_t kByte2LowMask = 0x1F;
inline constexpr uint8_t kOpMask = 0x03;  // byte 1 bits 1..0
inline constexpr uint8_t kOpRead = 0x01;
inline constexpr uint8_t kOpWrite = 0x02;
inline constexpr uint8_t kByte1Bit2 = 0x04;  // A13 (AT89S53) or data memory (AT89S8252)

// A byte write cycle that the default 3 ms write delay of the programmer covers.
inline constexpr double kDefaultWriteCycleMs = 2.5;

class SimChip {
  public:
    explicit SimChip(ChipKind kind = ChipKind::AT89S8252);

    ChipKind Kind() const { return kind_; }

    // The write-cycle model; off by default.
    void SetTiming(bool on, double writeCycleMs = kDefaultWriteCycleMs);

    // Presents the pins' logical levels; call it on every change of any of
    // them. RESET is looked at first, then MOSI, then the SCL edge, so a line
    // that carries both MOSI and SCL sets up MOSI before the edge samples it.
    void SetPins(bool reset, bool scl, bool mosi);
    bool Miso() const { return miso_; }

    bool Reset() const { return reset_; }
    bool ProgrammingEnabled() const { return enabled_; }

    // The memories and lock bits, for persistence and for tests.
    std::array<uint8_t, kCodeCapacityBytes>& Code() { return code_; }
    const std::array<uint8_t, kCodeCapacityBytes>& Code() const { return code_; }
    std::array<uint8_t, kDataSizeBytes>& Data() { return data_; }
    const std::array<uint8_t, kDataSizeBytes>& Data() const { return data_; }
    uint8_t LockBits() const { return lockBits_; }
    void SetLockBits(uint8_t programmed) { lockBits_ = programmed & 0x07; }
    // Code and data to $FF, lock bits cleared.
    void Erase();

  private:
    enum class Memory : uint8_t { None, Code, Data };
    struct Target {
        Memory memory = Memory::None;
        uint16_t address = 0;
        bool write = false;
    };

    void OnRisingEdge();
    void OnFallingEdge();
    void Decode();   // after byte 2: what the answer is
    void Execute();  // after byte 3
    Target Address(uint8_t byte1, uint8_t byte2) const;
    uint8_t& Cell(const Target& t);
    bool InWriteCycle() const;

    ChipKind kind_;
    std::array<uint8_t, kCodeCapacityBytes> code_{};
    std::array<uint8_t, kDataSizeBytes> data_{};
    uint8_t lockBits_ = 0;

    bool reset_ = false;
    bool scl_ = false;
    bool mosi_ = false;
    // A port pin with its pull-up reads high whenever the chip is not driving
    // an answer bit.
    bool miso_ = true;
    bool enabled_ = false;

    int bitCount_ = 0;  // bits of the present instruction shifted in (0..23)
    uint8_t shift_ = 0;
    std::array<uint8_t, 3> bytes_{};
    uint8_t answer_ = 0xFF;

    bool timing_ = false;
    double writeCycleMs_ = kDefaultWriteCycleMs;
    bool writing_ = false;
    int64_t writeEndTicks_ = 0;
    Target written_;
};

}  // namespace zelvanor::sim
