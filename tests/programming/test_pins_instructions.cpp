#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineTrace.h"
#include "programming/ProgUnit.h"

#include <QLocale>
#include <algorithm>

namespace zelvanor {
namespace {

using testing::RecordedPort;
using testing::Rx;
using testing::ShiftedBytes;
using testing::Trace;
using testing::Tx;
using Strings = std::vector<std::string>;

const char* const kLineNames[3][2] = {
    {"CLRBREAK", "SETBREAK"}, {"CLRRTS", "SETRTS"}, {"CLRDTR", "SETDTR"}};

class PinTest : public ::testing::Test {
  protected:
    PinTest() { ctx.QCom = &port.qcom; }
    RecordedPort port;
    EngineContext ctx;
};

// Every output line and inversion for each of the three output pins: one
// escape per operation, physical state = logical level xor the invert flag,
// and none at all for a line index outside 0 to 2.
TEST_F(PinTest, OutputPinsFollowLineAndInversion) {
    enum Pin { Scl, Mosi, Reset };
    for (Pin pin : {Scl, Mosi, Reset}) {
        for (int32_t line : {0, 1, 2, 3, -1}) {
            for (bool invert : {false, true}) {
                for (uint8_t level : {0, 1}) {
                    ctx.Settings = {};
                    ctx.Settings.Scl_Line = ctx.Settings.Mosi_Line = ctx.Settings.Reset_Line = 7;
                    switch (pin) {
                        case Scl:
                            ctx.Settings.Scl_Line = line;
                            ctx.Settings.SCLInvert = invert;
                            level ? SckHigh(ctx) : SckLow(ctx);
                            break;
                        case Mosi:
                            ctx.Settings.Mosi_Line = line;
                            ctx.Settings.MOSIInvert = invert;
                            SetMosi(ctx, level);
                            break;
                        case Reset:
                            ctx.Settings.Reset_Line = line;
                            ctx.Settings.RESETInvert = invert;
                            SetReset(ctx, level);
                            break;
                    }
                    const Strings expected = line >= 0 && line <= 2
                                                 ? Strings{kLineNames[line][level ^ invert]}
                                                 : Strings{};
                    EXPECT_EQ(port.comm.Escapes(), expected)
                        << "pin " << pin << " line " << line << " invert " << invert;
                    port.comm.Clear();
                }
            }
        }
    }
}

TEST_F(PinTest, RepeatedWritesStillSwitchTheLine) {
    SckHigh(ctx);
    SckHigh(ctx);
    EXPECT_EQ(port.comm.Escapes(), (Strings{"SETBREAK", "SETBREAK"}));
}

TEST_F(PinTest, MisoReadsTheSelectedInputOnce) {
    const uint32_t bits[4] = {platform::kStatusCts, platform::kStatusDsr, platform::kStatusRlsd,
                              platform::kStatusRing};
    for (int32_t input = 0; input < 4; ++input) {
        for (bool invert : {false, true}) {
            for (bool on : {false, true}) {
                ctx.Settings.Miso_Line = input;
                ctx.Settings.MISOInvert = invert;
                // The other inputs show the opposite level, so a wrong input shows.
                port.comm.line.modemStatus = on ? bits[input] : (0xF0 & ~bits[input]);
                port.comm.Clear();
                EXPECT_EQ(ReadMiso(ctx), on != invert) << input << invert << on;
                EXPECT_EQ(port.comm.Names(), Strings{"GetModemStatus"});
            }
        }
    }
}

TEST_F(PinTest, MisoOutsideTheInputsReadsZeroWithoutAnyCall) {
    port.comm.line.modemStatus = 0xF0;
    for (bool invert : {false, true}) {
        ctx.Settings.Miso_Line = 4;
        ctx.Settings.MISOInvert = invert;
        EXPECT_FALSE(ReadMiso(ctx));
        EXPECT_EQ(ReceiveByte(ctx), 0x00);
    }
    EXPECT_EQ(port.comm.Names(), (Strings(2 * 17, "Escape")));
}

TEST_F(PinTest, SendByteShiftsMsbFirstAndEndsWithSclLow) {
    SendByte(ctx, 0xA5);
    const Strings escapes = port.comm.Escapes();
    ASSERT_EQ(escapes.size(), 24u);
    std::string mosiAtEdges;
    for (size_t i = 0; i < 24; i += 3) {
        EXPECT_EQ(escapes[i + 1], "SETBREAK");
        EXPECT_EQ(escapes[i + 2], "CLRBREAK");
        mosiAtEdges += escapes[i] == "SETRTS" ? '1' : '0';
    }
    EXPECT_EQ(mosiAtEdges, "10100101");
    EXPECT_EQ(escapes.back(), "CLRBREAK");
    EXPECT_EQ(escapes[21], "SETRTS");
}

TEST_F(PinTest, ReceiveByteHoldsMosiLowAndSamplesBeforeTheFallingEdge) {
    port.comm.line.modemStatus = platform::kStatusCts;
    EXPECT_EQ(ReceiveByte(ctx), 0xFF);
    Strings expected{"CLRRTS"};
    for (int i = 0; i < 8; ++i) {
        expected.insert(expected.end(), {"SETBREAK", "status", "CLRBREAK"});
    }
    EXPECT_EQ(Trace(port.comm), expected);
}

TEST_F(PinTest, ClockDelayIsSplitIntoTwoHalfPeriods) {
    testing::LoggingClock clock(port.comm);
    ctx.Settings.ClockDelay = 4.0;  // 2 ticks per half period
    SendByte(ctx, 0x80);
    const Strings trace = Trace(port.comm);
    ASSERT_GE(trace.size(), 5u);
    EXPECT_EQ(trace[0], "SETRTS");
    EXPECT_EQ(trace[1], "wait 3");  // the start reading and two ticks
    EXPECT_EQ(trace[2], "SETBREAK");
    EXPECT_EQ(trace[3], "wait 3");
    EXPECT_EQ(trace[4], "CLRBREAK");
    EXPECT_EQ(trace.back(), "CLRBREAK");  // no wait after the last falling edge
}

TEST_F(PinTest, ClosedPortMovesNothingAndReadsOff) {
    port.qcom.Close();
    port.comm.Clear();
    SendByte(ctx, 0xFF);
    EXPECT_EQ(ReceiveByte(ctx), 0x00);
    ctx.Settings.MISOInvert = true;
    EXPECT_EQ(ReceiveByte(ctx), 0xFF);
    EXPECT_TRUE(port.comm.calls.empty());
    // No port component at all behaves the same.
    ctx.QCom = nullptr;
    SckHigh(ctx);
    EXPECT_EQ(ReceiveByte(ctx), 0xFF);
}

TEST_F(PinTest, SclOnNoLineStillShiftsMosiAndSamplesMiso) {
    ctx.Settings.Scl_Line = 3;
    SendByte(ctx, 0x0F);
    EXPECT_EQ(port.comm.Escapes(), (Strings{"CLRRTS", "CLRRTS", "CLRRTS", "CLRRTS", "SETRTS",
                                            "SETRTS", "SETRTS", "SETRTS"}));
    port.comm.Clear();
    ReceiveByte(ctx);
    EXPECT_EQ(Trace(port.comm), (Strings{"CLRRTS", "status", "status", "status", "status", "status",
                                         "status", "status", "status"}));
}

TEST_F(PinTest, SclAndMosiOnOneLineWriteInTurn) {
    ctx.Settings.Mosi_Line = kLineTxd;
    SendByte(ctx, 0x80);
    const Strings escapes = port.comm.Escapes();
    ASSERT_EQ(escapes.size(), 24u);
    EXPECT_EQ((Strings{escapes[0], escapes[1], escapes[2], escapes[3]}),
              (Strings{"SETBREAK", "SETBREAK", "CLRBREAK", "CLRBREAK"}));
    EXPECT_EQ(escapes.back(), "CLRBREAK");
}

// --- Instructions ---------------------------------------------------------

class InstructionTest : public PinTest {
  protected:
    InstructionTest() {
        ctx.Settings.ResetDelay1 = 2.0;
        ctx.Settings.ResetDelay2 = 5.0;
        ctx.Settings.WriteDelay = 3.0;
    }
    std::vector<testing::ShiftedByte> Bytes() const {
        return ShiftedBytes(port.comm, ctx.Settings);
    }
    testing::LoggingClock clock{port.comm};
};

TEST_F(InstructionTest, ByteInstructionsSendTheirAddressBits) {
    struct Case {
        const char* name;
        DeviceKind device;
        void (*run)(EngineContext&);
        std::vector<testing::ShiftedByte> bytes;
    };
    const Case cases[] = {
        {"code read $0000",
         kAT89S8252,
         [](EngineContext& c) {
             uint8_t b;
             ReadCodeByte(c, 0x0000, b);
         },
         {Tx(0x01), Tx(0x00), Rx()}},
        {"code write $1FFF",
         kAT89S8252,
         [](EngineContext& c) { WriteCodeByte(c, 0x1FFF, 0x5A); },
         {Tx(0xFA), Tx(0xFF), Tx(0x5A)}},
        {"code read $2FFF on the S53",
         kAT89S53,
         [](EngineContext& c) {
             uint8_t b;
             ReadCodeByte(c, 0x2FFF, b);
         },
         {Tx(0x7D), Tx(0xFF), Rx()}},
        {"code read $2FFF on the S8252",
         kAT89S8252,
         [](EngineContext& c) {
             uint8_t b;
             ReadCodeByte(c, 0x2FFF, b);
         },
         {Tx(0x79), Tx(0xFF), Rx()}},
        {"code write $2000 on another kind",
         5,
         [](EngineContext& c) { WriteCodeByte(c, 0x2000, 1); },
         {Tx(0x02), Tx(0x00), Tx(0x01)}},
        {"data read $07FF",
         kAT89S8252,
         [](EngineContext& c) {
             uint8_t b;
             ReadDataByte(c, 0x07FF, b);
         },
         {Tx(0x3D), Tx(0xFF), Rx()}},
        {"data read $0800",
         kAT89S8252,
         [](EngineContext& c) {
             uint8_t b;
             ReadDataByte(c, 0x0800, b);
         },
         {Tx(0x05), Tx(0x00), Rx()}},
        {"data write $0123",
         kAT89S8252,
         [](EngineContext& c) { WriteDataByte(c, 0x0123, 0xC3); },
         {Tx(0x0E), Tx(0x23), Tx(0xC3)}},
        {"programming enable", kAT89S8252, &ProgrammingEnable, {Tx(0xAC), Tx(0x53), Rx()}},
        {"chip erase", kAT89S8252, &ChipErase, {Tx(0xAC), Tx(0x04), Rx()}},
        {"lock bit 1", kAT89S8252, &WriteLockBits, {Tx(0xAC), Tx(0x67), Rx()}},
    };
    ctx.LockByte = 0x67;
    for (const Case& c : cases) {
        port.comm.Clear();
        ctx.Settings.Device = c.device;
        c.run(ctx);
        EXPECT_EQ(Bytes(), c.bytes) << c.name;
    }
}

TEST_F(InstructionTest, WritesWaitTheWriteDelayAfterTheirLastByte) {
    WriteCodeByte(ctx, 0x1FFF, 0x5A);
    Strings trace = Trace(port.comm);
    EXPECT_EQ(trace.back(), "wait 4");  // 3 ms at 1000 ticks/s, plus the start reading
    EXPECT_EQ(trace[trace.size() - 2], "CLRBREAK");
    port.comm.Clear();
    uint8_t b;
    ReadCodeByte(ctx, 0, b);
    EXPECT_EQ(Trace(port.comm).back(), "CLRBREAK");
}

TEST_F(InstructionTest, ReadsDeliverWhatMisoShows) {
    port.comm.line.modemStatus = platform::kStatusCts;
    uint8_t b = 0;
    ReadCodeByte(ctx, 0x0100, b);
    EXPECT_EQ(b, 0xFF);
    ctx.Settings.MISOInvert = true;
    ReadDataByte(ctx, 0x0100, b);
    EXPECT_EQ(b, 0x00);
}

TEST_F(InstructionTest, ProgrammingModeAndResetSequences) {
    EnterProgramming(ctx);
    EXPECT_EQ(Trace(port.comm), (Strings{"CLRBREAK", "CLRRTS", "SETDTR", "wait 3"}));
    port.comm.Clear();
    LeaveProgramming(ctx);
    // Back-to-back waits merge in the trace: 3 reads for 2 ms, 6 for 5 ms.
    EXPECT_EQ(Trace(port.comm), (Strings{"CLRDTR", "wait 9"}));
    port.comm.Clear();
    ResetPulse(ctx);
    EXPECT_EQ(Trace(port.comm), (Strings{"SETDTR", "wait 3", "CLRDTR", "wait 6"}));
    port.comm.Clear();
    IdleLines(ctx);
    EXPECT_EQ(Trace(port.comm), (Strings{"SETBREAK", "SETRTS", "CLRDTR", "wait 9"}));
}

TEST_F(InstructionTest, ResetOnNoLineSkipsOnlyThePulse) {
    ctx.Settings.Reset_Line = 5;
    ResetPulse(ctx);
    EXPECT_TRUE(port.comm.calls.empty());
    EnterProgramming(ctx);
    EXPECT_EQ(Trace(port.comm), (Strings{"CLRBREAK", "CLRRTS", "wait 3"}));
    port.comm.Clear();
    LeaveProgramming(ctx);
    EXPECT_EQ(Trace(port.comm), (Strings{"wait 9"}));
}

TEST_F(InstructionTest, InvertedResetIsActiveLow) {
    ctx.Settings.RESETInvert = true;
    ResetPulse(ctx);
    EXPECT_EQ(port.comm.Escapes(), (Strings{"CLRDTR", "SETDTR"}));
}

// With MISO stuck (no chip), the probe stops at the first read-back that
// fails, after the write of $00 and one pause; nothing restores address 0.
TEST_F(InstructionTest, ProbeWithMisoStuckFailsAtTheFirstReadBack) {
    for (bool stuckHigh : {true, false}) {
        port.comm.Clear();
        port.comm.line.modemStatus = stuckHigh ? platform::kStatusCts : 0;
        EXPECT_FALSE(ProbeDevice(ctx));
        const Strings trace = Trace(port.comm);
        const Strings sleeps(std::count(trace.begin(), trace.end(), "Sleep 10"), "Sleep 10");
        if (stuckHigh) {
            EXPECT_EQ(Bytes(), (std::vector<testing::ShiftedByte>{Tx(0x01), Tx(0x00), Rx(),
                                                                  Tx(0x02), Tx(0x00), Tx(0x00),
                                                                  Tx(0x01), Tx(0x00), Rx()}));
            EXPECT_EQ(sleeps.size(), 1u);
        } else {
            // $00 comes back, so it goes on to write $FF and fails there.
            EXPECT_EQ(Bytes(),
                      (std::vector<testing::ShiftedByte>{
                          Tx(0x01), Tx(0x00), Rx(), Tx(0x02), Tx(0x00), Tx(0x00), Tx(0x01),
                          Tx(0x00), Rx(), Tx(0x02), Tx(0x00), Tx(0xFF), Tx(0x01), Tx(0x00), Rx()}));
            EXPECT_EQ(sleeps.size(), 3u);
        }
    }
}

TEST(ProgressAndText, ProgressRoundsHalfToEven) {
    struct Case {
        int32_t index, divisor, percent;
    };
    const Case cases[] = {{0, 8191, 0},    {4096, 8191, 50},   {8191, 8191, 100}, {256, 2048, 12},
                          {768, 2048, 38}, {1280, 2048, 62},   {1792, 2048, 88},  {2047, 2048, 100},
                          {1, 8, 12},      {3, 8, 38},         {8, 8, 100},       {0, 0, 100},
                          {7, 15, 47},     {12287, 12287, 100}};
    for (const Case& c : cases) {
        EXPECT_EQ(ProgressPercent(c.index, c.divisor), c.percent) << c.index << "/" << c.divisor;
    }
}

TEST(ProgressAndText, DifferenceLineAndElapsedText) {
    EXPECT_EQ(DifferenceLine(416, 0x00, 0xFF), "Byte $01A0 Buffer: $FF Device: $00");
    EXPECT_EQ(DifferenceLine(0x2FFF, 0xAB, 0x0C), "Byte $2FFF Buffer: $0C Device: $AB");
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(ElapsedText(3.14159), "3.1 s");
    EXPECT_EQ(ElapsedText(0.04), "0.0 s");
    EXPECT_EQ(ElapsedText(12345.67), "12345.7 s");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ElapsedText(3.14159), "3,1 s");
    QLocale::setDefault(QLocale::c());
}

}  // namespace
}  // namespace zelvanor
