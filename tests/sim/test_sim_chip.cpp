// The simulated chip driven at line level through a port with the default
// adapter: the serial programming instructions, addressing, lock bits and the
// write cycle.
#include <gtest/gtest.h>

#include <atomic>

#include "BitBang.h"
#include "platform/Clock.h"
#include "sim/SimTarget.h"

namespace zelvanor::sim {
namespace {

using testing::BitBang;

struct Rig {
    explicit Rig(SimOptions options = {}) {
        std::string error;
        port = OpenSim(options, error);
        EXPECT_NE(port, nullptr) << error;
        bang = std::make_unique<BitBang>(*port, AdapterWiring{}, options.chip);
    }
    SimChip& chip() { return port->Target().Chip(); }
    std::unique_ptr<SimCommPort> port;
    std::unique_ptr<BitBang> bang;
};

SimOptions Chip(ChipKind kind) {
    SimOptions o;
    o.chip = kind;
    return o;
}

TEST(SimChip, ReadsBackWhatItWroteByteForByte) {
    Rig rig;
    rig.bang->EnterAndEnable();
    EXPECT_TRUE(rig.chip().ProgrammingEnabled());
    // $00, $FF and alternating patterns catch a MISO that is stuck, inverted
    // or one bit late.
    const uint8_t values[] = {0x00, 0xFF, 0xA5, 0x5A, 0x01, 0x80};
    for (uint16_t a = 0; a < std::size(values); ++a) {
        rig.bang->WriteCode(a, values[a]);
    }
    for (uint16_t a = 0; a < std::size(values); ++a) {
        EXPECT_EQ(rig.bang->ReadCode(a), values[a]) << "address " << a;
        EXPECT_EQ(rig.chip().Code()[a], values[a]);
    }
    // A write replaces the byte, it does not AND into it.
    rig.bang->WriteCode(2, 0x5A);
    EXPECT_EQ(rig.bang->ReadCode(2), 0x5A);
}

TEST(SimChip, IgnoresEverythingBeforeProgrammingEnable) {
    Rig rig;
    rig.chip().Code()[0x10] = 0x3C;
    rig.bang->Enter();
    rig.bang->WriteCode(0x10, 0x00);
    EXPECT_EQ(rig.bang->ReadCode(0x10), 0xFF);  // no answer: MISO stays high
    rig.bang->Command(kInstrControl, 0x54);     // not the enable pattern
    EXPECT_FALSE(rig.chip().ProgrammingEnabled());
    rig.bang->ChipErase();
    EXPECT_EQ(rig.chip().Code()[0x10], 0x3C);

    rig.bang->Enable();
    EXPECT_EQ(rig.bang->ReadCode(0x10), 0x3C);
}

TEST(SimChip, ResetLowEndsProgrammingAndDropsAHalfShiftedInstruction) {
    Rig rig;
    rig.bang->EnterAndEnable();
    rig.bang->Send(rig.bang->CodeHigh(0x20, true));  // one byte of a write, then reset
    rig.bang->Leave();
    EXPECT_FALSE(rig.chip().ProgrammingEnabled());

    rig.bang->Enter();
    rig.bang->WriteCode(0x20, 0x11);  // not enabled again yet: ignored
    EXPECT_EQ(rig.chip().Code()[0x20], 0xFF);
    rig.bang->Enable();  // framing starts afresh after RESET rose
    rig.bang->WriteCode(0x20, 0x22);
    EXPECT_EQ(rig.chip().Code()[0x20], 0x22);
}

struct AddressCase {
    ChipKind kind;
    uint16_t sent;     // address the programmer puts into the instruction
    uint16_t reaches;  // cell of the chip's code memory
};

class SimChipAddressing : public ::testing::TestWithParam<AddressCase> {};

TEST_P(SimChipAddressing, CodeAddressBitsLandInTheRightCell) {
    const AddressCase c = GetParam();
    Rig rig(Chip(c.kind));
    rig.bang->EnterAndEnable();
    rig.bang->WriteCode(c.sent, 0x42);
    EXPECT_EQ(rig.chip().Code()[c.reaches], 0x42);
    EXPECT_EQ(std::count(rig.chip().Code().begin(), rig.chip().Code().end(), 0x42), 1);
    EXPECT_EQ(rig.bang->ReadCode(c.reaches), 0x42);
}

INSTANTIATE_TEST_SUITE_P(Cases, SimChipAddressing,
                         ::testing::Values(AddressCase{ChipKind::AT89S8252, 0x0000, 0x0000},
                                           AddressCase{ChipKind::AT89S8252, 0x1FFF, 0x1FFF},
                                           // the AT89S8252 has no bit 13: $2FFF is $0FFF
                                           AddressCase{ChipKind::AT89S8252, 0x2FFF, 0x0FFF},
                                           AddressCase{ChipKind::AT89S53, 0x1FFF, 0x1FFF},
                                           // bit 13 travels in byte 1 bit 2 on the AT89S53
                                           AddressCase{ChipKind::AT89S53, 0x2000, 0x2000},
                                           AddressCase{ChipKind::AT89S53, 0x2FFF, 0x2FFF},
                                           // beyond 12 KB the AT89S53 wraps
                                           AddressCase{ChipKind::AT89S53, 0x3001, 0x0001}));

TEST(SimChip, DataMemoryIsSeparateAndRepeatsEvery2KB) {
    Rig rig;
    rig.bang->EnterAndEnable();
    rig.bang->WriteData(0x07FF, 0x5A);
    rig.bang->WriteData(0x0800, 0x11);  // the same cell as address 0
    EXPECT_EQ(rig.chip().Data()[0x07FF], 0x5A);
    EXPECT_EQ(rig.chip().Data()[0x0000], 0x11);
    EXPECT_EQ(rig.bang->ReadData(0x0000), 0x11);
    EXPECT_EQ(rig.bang->ReadData(0x07FF), 0x5A);
    EXPECT_EQ(rig.chip().Code()[0x07FF], 0xFF);  // code memory untouched
    EXPECT_EQ(rig.chip().Code()[0x0000], 0xFF);
}

TEST(SimChip, TheAT89S53HasNoDataMemory) {
    Rig rig(Chip(ChipKind::AT89S53));
    rig.bang->EnterAndEnable();
    // A data-write pattern is a code write with bit 13 on this chip.
    rig.bang->WriteData(0x0010, 0x77);
    EXPECT_EQ(rig.chip().Code()[0x2010], 0x77);
    EXPECT_EQ(rig.chip().Data()[0x0010], 0xFF);
}

TEST(SimChip, ChipEraseClearsBothMemoriesAndTheLockBits) {
    Rig rig;
    rig.bang->EnterAndEnable();
    rig.bang->WriteCode(0x100, 0x00);
    rig.bang->WriteData(0x100, 0x00);
    rig.bang->WriteLockBits(0x27);  // LB1 and LB2
    ASSERT_EQ(rig.chip().LockBits(), kLockBit1 | kLockBit2);
    rig.bang->ChipErase();
    EXPECT_EQ(rig.chip().LockBits(), 0);
    EXPECT_EQ(rig.chip().Code()[0x100], 0xFF);
    EXPECT_EQ(rig.chip().Data()[0x100], 0xFF);
    rig.bang->WriteCode(0x100, 0x12);  // writable again
    EXPECT_EQ(rig.bang->ReadCode(0x100), 0x12);
}

TEST(SimChip, LockBitsProtectWritesThenReads) {
    struct Case {
        uint8_t lockByte;
        uint8_t programmed;
        bool writesIgnored;
        bool readsBlank;
    };
    const Case cases[] = {
        {0xE7, 0, false, false},                                // nothing programmed
        {0x67, kLockBit1, true, false},                         // lock bit 1
        {0x27, kLockBit1 | kLockBit2, true, true},              // lock bits 1 and 2
        {0x07, kLockBit1 | kLockBit2 | kLockBit3, true, true},  // all three
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "lock byte $" << std::hex << int{c.lockByte});
        Rig rig;
        rig.chip().Code()[5] = 0x3C;
        rig.chip().Data()[5] = 0x3D;
        rig.bang->EnterAndEnable();
        rig.bang->WriteLockBits(c.lockByte);
        EXPECT_EQ(rig.chip().LockBits(), c.programmed);
        rig.bang->WriteCode(5, 0x00);
        rig.bang->WriteData(5, 0x00);
        EXPECT_EQ(rig.chip().Code()[5], c.writesIgnored ? 0x3C : 0x00);
        EXPECT_EQ(rig.chip().Data()[5], c.writesIgnored ? 0x3D : 0x00);
        EXPECT_EQ(rig.bang->ReadCode(5), c.readsBlank ? 0xFF : rig.chip().Code()[5]);
        EXPECT_EQ(rig.bang->ReadData(5), c.readsBlank ? 0xFF : rig.chip().Data()[5]);
    }
}

TEST(SimChip, ProgrammedLockBitsStayProgrammed) {
    Rig rig;
    rig.bang->EnterAndEnable();
    rig.bang->WriteLockBits(0x67);  // LB1
    rig.bang->WriteLockBits(0xE7);  // all ones: programs nothing, clears nothing
    rig.bang->Leave();
    rig.bang->EnterAndEnable();
    EXPECT_EQ(rig.chip().LockBits(), kLockBit1);
}

// A counter the test moves by hand, in microseconds.
class ManualCounter final : public platform::HighResCounter {
  public:
    bool Frequency(int64_t& ticksPerSecond) override {
        ticksPerSecond = 1'000'000;
        return true;
    }
    int64_t Counter() override { return now.load(); }
    std::atomic<int64_t> now{1'000'000};
};

class SimChipTiming : public ::testing::Test {
  protected:
    void SetUp() override { platform::SetCounter(&clock); }
    void TearDown() override { platform::SetCounter(nullptr); }
    ManualCounter clock;
};

TEST_F(SimChipTiming, InstructionsWithinTheWriteCycleAreIgnoredAndPollingShowsBit7Inverted) {
    SimOptions options;
    options.timing = true;
    options.writeCycleMs = 2.0;
    Rig rig(options);
    rig.chip().Code()[1] = 0x33;
    rig.bang->EnterAndEnable();

    rig.bang->WriteCode(0, 0x5A);
    clock.now += 1999;
    EXPECT_EQ(rig.bang->ReadCode(0), 0x5A ^ 0x80);  // data polling: bit 7 complemented
    EXPECT_EQ(rig.bang->ReadCode(1), 0xFF);         // another read: ignored
    rig.bang->WriteCode(2, 0x01);                   // too soon: lost
    rig.bang->WriteCode(0, 0x00);
    EXPECT_EQ(rig.chip().Code()[2], 0xFF);
    EXPECT_EQ(rig.chip().Code()[0], 0x5A);

    clock.now += 1;  // the cycle is over
    EXPECT_EQ(rig.bang->ReadCode(0), 0x5A);
    EXPECT_EQ(rig.bang->ReadCode(1), 0x33);
    rig.bang->WriteCode(2, 0x01);
    EXPECT_EQ(rig.chip().Code()[2], 0x01);
}

TEST_F(SimChipTiming, WithoutTheTimingOptionBackToBackWritesAllLand) {
    Rig rig;
    rig.bang->EnterAndEnable();
    for (uint16_t a = 0; a < 4; ++a) {
        rig.bang->WriteCode(a, static_cast<uint8_t>(a + 1));
    }
    for (uint16_t a = 0; a < 4; ++a) {
        EXPECT_EQ(rig.bang->ReadCode(a), a + 1);
    }
}

}  // namespace
}  // namespace zelvanor::sim
