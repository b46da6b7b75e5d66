// The jobs end to end: engine, port component and the simulated adapter and
// chip, with the protocol delays tiny and the fixed pauses skipped.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "EngineTrace.h"
#include "platform/AdapterPresets.h"
#include "platform/Clock.h"
#include "programming/ProgUnit.h"
#include "serial/QCCom32.h"
#include "sim/SimTarget.h"
#include "support/RecordingComm.h"

namespace zelvanor {
namespace {

using Strings = std::vector<std::string>;
using testing::Rx;
using testing::Tx;

void NoSleep(int32_t) {}

// The default wiring and the adapters' wirings as the parameter dialog's
// presets set them: {adapter option, settings}.
struct Wiring {
    const char* adapter;
    int32_t reset, mosi, scl, miso;
    bool resetInv, mosiInv, sclInv, misoInv;
};
Wiring FromPreset(const platform::AdapterPreset& p) {
    return {p.name.data(),    p.reset.line,    p.mosi.line,    p.scl.line,     p.miso.line,
            p.reset.inverted, p.mosi.inverted, p.scl.inverted, p.miso.inverted};
}
const std::vector<Wiring> kWirings = [] {
    std::vector<Wiring> wirings = {
        {"default", kLineDtr, kLineRts, kLineTxd, kInputCts, false, false, false, false}};
    for (const platform::AdapterPreset& preset : platform::kAdapterPresets) {
        wirings.push_back(FromPreset(preset));
    }
    return wirings;
}();

void ApplyWiring(ProgrammerSettings& s, const Wiring& w) {
    s.Reset_Line = w.reset;
    s.Mosi_Line = w.mosi;
    s.Scl_Line = w.scl;
    s.Miso_Line = w.miso;
    s.RESETInvert = w.resetInv;
    s.MOSIInvert = w.mosiInv;
    s.SCLInvert = w.sclInv;
    s.MISOInvert = w.misoInv;
}

sim::SimOptions Options(const std::string& text) {
    sim::SimOptions options;
    std::string error;
    EXPECT_TRUE(sim::ParseSimOptions(text, options, error)) << error;
    return options;
}

// A port component on the simulated target, its calls logged, and an engine
// context with tiny delays. Jobs run on the calling (GUI) thread, so the
// hooks run directly.
struct SimRig {
    explicit SimRig(const std::string& simOptions, const Wiring& wiring = kWirings[0],
                    DeviceKind device = kAT89S8252)
        : sim(Options(simOptions)) {
        platform::SetSleeper(&NoSleep);
        qcom.SetShowErrors(false);
        EXPECT_TRUE(qcom.Open());
        ctx.QCom = &qcom;
        ApplyWiring(ctx.Settings, wiring);
        ctx.Settings.Device = device;
        ctx.Settings.ResetDelay1 = 0.01;
        ctx.Settings.ResetDelay2 = 0.01;
        ctx.Settings.WriteDelay = 0.01;
        hooks.OnClearDifferences = [this] { lines.push_back("<clear>"); };
        hooks.OnAddDifference = [this](const std::string& line) {
            lines.push_back(line);
            progressAtDifference.push_back(ctx.Status.Progress);
        };
    }
    ~SimRig() { platform::SetSleeper(nullptr); }

    // As the Device menu does it: idle lines, then the job.
    void Run(JobCode job) {
        IdleLines(ctx);
        log.calls.clear();
        lines.clear();
        progressAtDifference.clear();
        ctx.Status.DifferencesFound = false;
        ctx.Job = job;
        RunJob(ctx, hooks);
    }
    void Whole(bool whole, int32_t lastLoaded = 0) {
        ctx.Extent.WholeBuffer = whole;
        ctx.Extent.LastLoadedIndex = lastLoaded;
    }
    void FillRandom(uint32_t seed) {
        std::mt19937 rng(seed);
        for (auto& b : ctx.Buffer) {
            b = static_cast<uint8_t>(rng());
        }
    }
    bool Found() const { return ctx.Status.DeviceFound; }

    sim::SimCommDriver sim;
    testing::LoggingDriver log{sim};
    T_QCCom32 qcom{&log};
    EngineContext ctx;
    JobHooks hooks;
    Strings lines;
    std::vector<int32_t> progressAtDifference;
};

bool CodeMatches(SimRig& rig, int32_t size) {
    return std::equal(rig.ctx.Buffer.begin(), rig.ctx.Buffer.begin() + size,
                      rig.sim.Chip().Code().begin());
}

bool DataMatches(SimRig& rig) {
    return std::equal(rig.ctx.Buffer.begin(), rig.ctx.Buffer.begin() + kDataMemorySizeBytes,
                      rig.sim.Chip().Data().begin());
}

// Every job on both chips, with the default wiring and with each preset of the
// parameter dialog's table on the simulated adapter of its name.
class JobsOnEveryWiring : public ::testing::TestWithParam<std::tuple<Wiring, DeviceKind>> {};

TEST_P(JobsOnEveryWiring, EveryJobDoesItsWork) {
    const auto& [w, device] = GetParam();
    SimRig rig(std::string("adapter=") + w.adapter +
                   (device == kAT89S53 ? ",chip=AT89S53" : ",chip=AT89S8252"),
               w, device);
    const int32_t size = WorkingSize(device);
    rig.FillRandom(static_cast<uint32_t>(device + 1));
    rig.Whole(true);
    rig.Run(kJobWriteCode);
    EXPECT_TRUE(rig.Found());
    EXPECT_TRUE(CodeMatches(rig, size));
    EXPECT_EQ(rig.ctx.Status.Progress, 100);

    rig.Run(kJobCompareCode);
    EXPECT_EQ(rig.lines, Strings{"<clear>"});
    EXPECT_FALSE(rig.ctx.Status.DifferencesFound);

    DeviceBuffer expected = rig.ctx.Buffer;
    std::fill(expected.begin() + size, expected.end(), 0);  // beyond the memory
    rig.ctx.Buffer.fill(0);
    rig.Run(kJobReadCode);
    EXPECT_TRUE(rig.Found());
    EXPECT_EQ(rig.ctx.Buffer, expected);

    if (device == kAT89S8252) {
        rig.FillRandom(99);
        rig.Run(kJobWriteData);
        EXPECT_TRUE(rig.Found());
        EXPECT_TRUE(DataMatches(rig));
        rig.Run(kJobCompareData);
        EXPECT_EQ(rig.lines, Strings{"<clear>"});
        rig.ctx.Buffer.fill(0);
        rig.Run(kJobReadData);
        EXPECT_TRUE(DataMatches(rig));
    }

    rig.ctx.LockByte = 0x67;  // lock bit 1: further writes are ignored
    rig.Run(kJobLockBits);
    EXPECT_TRUE(rig.Found());
    EXPECT_EQ(rig.sim.Chip().LockBits(), sim::kLockBit1);
    rig.Run(kJobWriteCode);
    EXPECT_FALSE(rig.Found()) << "the probe's writes cannot take";

    rig.Run(kJobChipErase);
    EXPECT_TRUE(rig.Found());
    EXPECT_EQ(rig.sim.Chip().LockBits(), 0);
    EXPECT_TRUE(std::all_of(rig.sim.Chip().Code().begin(), rig.sim.Chip().Code().begin() + size,
                            [](uint8_t b) { return b == 0xFF; }));

    rig.Run(kJobChipReset);
    EXPECT_FALSE(rig.sim.Chip().Reset());
    EXPECT_EQ(rig.log.calls.size(), 2u);  // RESET up, RESET down
}

INSTANTIATE_TEST_SUITE_P(Adapters, JobsOnEveryWiring,
                         ::testing::Combine(::testing::ValuesIn(kWirings),
                                            ::testing::Values(kAT89S8252, kAT89S53)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).adapter) +
                                    (std::get<1>(info.param) == kAT89S53 ? "_AT89S53"
                                                                         : "_AT89S8252");
                         });

// The progress after given bytes. Every job's instructions are counted from
// Programming Enable: that, six probe instructions, then one per address.
TEST(JobsOnSim, ProgressAfterEachByte) {
    struct Case {
        const char* name;
        JobCode job;
        DeviceKind device;
        bool whole;
        int32_t lastLoaded;
        int32_t bytes;                                           // addresses the job covers
        std::vector<std::pair<int32_t, int32_t>> progressAfter;  // {byte, percent}
    };
    const Case cases[] = {
        {"code read S8252",
         kJobReadCode,
         kAT89S8252,
         true,
         0,
         8192,
         {{0, 0}, {4095, 50}, {4096, 50}, {8190, 100}, {8191, 100}}},
        {"code read S53", kJobReadCode, kAT89S53, true, 0, 12288, {{6143, 50}, {12287, 100}}},
        {"code read other kind", kJobReadCode, 7, true, 0, 16, {{1, 7}, {7, 47}, {15, 100}}},
        {"data read",
         kJobReadData,
         kAT89S8252,
         true,
         0,
         2048,
         {{256, 12}, {768, 38}, {1280, 62}, {1792, 88}, {2046, 100}, {2047, 100}}},
        {"write to 8",
         kJobWriteCode,
         kAT89S8252,
         false,
         8,
         9,
         {{0, 0}, {1, 12}, {3, 38}, {8, 100}}},
        {"write to 0", kJobWriteData, kAT89S8252, false, 0, 1, {{0, 100}}},
        {"compare data to 8", kJobCompareData, kAT89S8252, false, 8, 9, {{1, 12}, {3, 38}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRig rig(c.device == kAT89S53 ? "chip=AT89S53" : "", kWirings[0], c.device);
        rig.Whole(c.whole, c.lastLoaded);
        std::vector<int32_t> progressAt;
        rig.log.onCall = [&](size_t index) {
            progressAt.resize(index + 1);
            progressAt[index] = rig.ctx.Status.Progress;
        };
        rig.ctx.Status.Progress = -1;
        rig.Run(c.job);
        ASSERT_TRUE(rig.Found());
        const auto bytes = testing::ShiftedBytes(rig.log.calls, rig.ctx.Settings);
        ASSERT_EQ(bytes.size(), 3u * (7 + static_cast<size_t>(c.bytes)));
        for (const auto& [index, percent] : c.progressAfter) {
            // The value in place when the next instruction starts, or at the end.
            const size_t next = 3 * (8 + static_cast<size_t>(index));
            const int32_t seen = next < bytes.size() ? progressAt[bytes[next].firstCall]
                                                     : rig.ctx.Status.Progress.load();
            EXPECT_EQ(seen, percent) << "after byte " << index;
        }
    }
}

TEST(JobsOnSim, CompareReportsEveryDifferenceInAddressOrder) {
    SimRig rig("chip=AT89S53", kWirings[0], kAT89S53);
    rig.sim.Chip().Erase();
    rig.ctx.Buffer.fill(0x00);
    rig.Whole(true);
    rig.Run(kJobCompareCode);
    ASSERT_EQ(rig.lines.size(), 1u + 12288u);
    EXPECT_EQ(rig.lines[0], "<clear>");
    // The probe restored address 0 to its erased $FF.
    EXPECT_EQ(rig.lines[1], "Byte $0000 Buffer: $00 Device: $FF");
    EXPECT_EQ(rig.lines[1 + 416], "Byte $01A0 Buffer: $00 Device: $FF");
    EXPECT_EQ(rig.lines.back(), "Byte $2FFF Buffer: $00 Device: $FF");
    for (size_t i = 1; i < rig.lines.size(); ++i) {
        char expected[24];
        std::snprintf(expected, sizeof expected, "$%04zX", i - 1);
        ASSERT_EQ(rig.lines[i].substr(5, 5), expected);
    }
    EXPECT_TRUE(rig.ctx.Status.DifferencesFound);
    EXPECT_EQ(rig.progressAtDifference[4096], ProgressPercent(4096, 12287));

    // A difference in one byte only.
    rig.ctx.Buffer.fill(0xFF);
    rig.ctx.Buffer[0x1234] = 0x12;
    rig.Run(kJobCompareCode);
    EXPECT_EQ(rig.lines, (Strings{"<clear>", "Byte $1234 Buffer: $12 Device: $FF"}));
}

TEST(JobsOnSim, PartialRangesAndTheMemorysEnd) {
    SimRig rig("");
    rig.sim.Chip().Erase();
    rig.FillRandom(5);
    rig.ctx.Buffer[0] = 0x3C;
    rig.Whole(false, 8);
    rig.Run(kJobWriteCode);
    EXPECT_TRUE(CodeMatches(rig, 9));
    EXPECT_EQ(rig.sim.Chip().Code()[9], 0xFF);

    // Nothing loaded: only the probe touches address 0, and restores it.
    rig.sim.Chip().Erase();
    rig.Whole(false, -1);
    rig.Run(kJobWriteCode);
    EXPECT_TRUE(rig.Found());
    EXPECT_TRUE(std::all_of(rig.sim.Chip().Code().begin(), rig.sim.Chip().Code().end(),
                            [](uint8_t b) { return b == 0xFF; }));
    rig.Run(kJobCompareCode);
    EXPECT_EQ(rig.lines, Strings{"<clear>"});

    // A range past the memory's end stops there instead of wrapping over the
    // lower addresses a second time.
    rig.FillRandom(6);
    rig.Whole(false, 12287);
    rig.Run(kJobWriteCode);
    EXPECT_EQ(rig.ctx.Status.Progress, 100);
    EXPECT_TRUE(CodeMatches(rig, 8192));
    rig.Whole(false, 3000);
    rig.Run(kJobWriteData);
    EXPECT_TRUE(DataMatches(rig));
    rig.Run(kJobCompareData);
    EXPECT_EQ(rig.lines, Strings{"<clear>"});
}

TEST(JobsOnSim, ProbeReadsWritesAndRestoresAddressZero) {
    SimRig rig("");
    rig.sim.Chip().Code()[0] = 0x3C;
    EnterProgramming(rig.ctx);
    ProgrammingEnable(rig.ctx);
    rig.log.calls.clear();
    EXPECT_TRUE(ProbeDevice(rig.ctx));
    EXPECT_EQ(testing::ShiftedBytes(rig.log.calls, rig.ctx.Settings),
              (std::vector<testing::ShiftedByte>{Tx(0x01), Tx(0x00), Rx(),         // read
                                                 Tx(0x02), Tx(0x00), Tx(0x00),     // write $00
                                                 Tx(0x01), Tx(0x00), Rx(),         // read
                                                 Tx(0x02), Tx(0x00), Tx(0xFF),     // write $FF
                                                 Tx(0x01), Tx(0x00), Rx(),         // read
                                                 Tx(0x02), Tx(0x00), Tx(0x3C)}));  // restore
    EXPECT_EQ(rig.sim.Chip().Code()[0], 0x3C);
    LeaveProgramming(rig.ctx);
}

// Wrong wiring or wrong inversion: every job that checks for a chip reports
// none; chip erase still ends with DeviceFound set.
TEST(JobsOnSim, NoDeviceByJobKind) {
    Wiring wrongInversion = kWirings[0];
    wrongInversion.misoInv = true;
    struct Setup {
        const char* name;
        const char* adapter;
        Wiring settings;
    };
    const Setup setups[] = {{"wrong wiring", "adapter=PonyProg", kWirings[0]},
                            {"wrong inversion", "", wrongInversion}};
    for (const Setup& s : setups) {
        SimRig rig(s.adapter, s.settings);
        rig.Whole(true);
        for (JobCode job : {kJobReadCode, kJobReadData, kJobWriteCode, kJobWriteData,
                            kJobCompareCode, kJobCompareData, kJobLockBits, kJobChipErase}) {
            rig.Run(job);
            EXPECT_EQ(rig.Found(), job == kJobChipErase) << s.name << " job " << int(job);
            EXPECT_FALSE(rig.ctx.Status.DifferencesFound);
        }
    }
}

// The real job thread on the simulated target.
TEST(JobsOnSim, JobThreadWritesAndLeavesTheChipRunning) {
    SimRig rig("");
    rig.FillRandom(11);
    rig.Whole(true);
    bool terminated = false;
    rig.hooks.OnJobTerminated = [&](JobCode job, bool found, bool) {
        terminated = job == kJobWriteCode && found;
    };
    IdleLines(rig.ctx);
    rig.ctx.Job = kJobWriteCode;
    rig.ctx.Status.Busy = true;
    TProgThread::Start(rig.ctx, rig.hooks);
    TProgThread::WaitForRunningJob();
    EXPECT_TRUE(terminated);
    EXPECT_TRUE(CodeMatches(rig, 8192));
    EXPECT_FALSE(rig.sim.Chip().Reset());
}

// Sleeps four times as long as asked: unless the stop ends it between its
// steps, the 1000 ms pause after an erase lasts 4 s (its first 500 ms, the
// chip's erase cycle, a stop lets run: 2 s).
void SlowSleep(int32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms * 4));
}

// A stop ends a job within milliseconds wherever it waits (after an erase,
// once the chip's erase cycle has run), and the job still takes the chip out
// of programming mode. The bound is far above what a stop takes and far below
// what each wait would.
TEST(JobsOnSim, AStopEndsEveryWaitAndLeavesTheChipRunning) {
    struct Case {
        const char* name;
        JobCode job;
        double resetDelay1, writeDelay;
        platform::Sleeper sleeper;
        bool idleLinesFirst;
        int64_t boundMs;
    };
    const Case cases[] = {
        {"reset delay of 1e300 ms", kJobReadCode, 1e300, 0.01, &NoSleep, false, 2000},
        {"idle step's reset delay of 1e300 ms", kJobReadCode, 1e300, 0.01, &NoSleep, true, 2000},
        {"write delay of 1e300 ms", kJobWriteCode, 0.01, 1e300, &NoSleep, false, 2000},
        {"pause after the erase", kJobChipErase, 0.01, 0.01, &SlowSleep, false, 3500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimRig rig("");
        rig.FillRandom(5);
        rig.Whole(true);
        IdleLines(rig.ctx);
        rig.ctx.Settings.ResetDelay1 = c.resetDelay1;
        rig.ctx.Settings.WriteDelay = c.writeDelay;
        platform::SetSleeper(c.sleeper);
        bool stopped = false;
        rig.hooks.OnJobTerminated = [&](JobCode, bool, bool) { stopped = rig.ctx.Status.Stopped; };
        rig.ctx.Job = c.job;
        rig.ctx.IdleLinesFirst = c.idleLinesFirst;
        rig.ctx.Status.Busy = true;
        TProgThread::Start(rig.ctx, rig.hooks);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // well inside the wait
        QElapsedTimer clock;
        clock.start();
        TProgThread::RequestStop(rig.ctx);
        TProgThread::WaitForRunningJob();
        EXPECT_LT(clock.elapsed(), c.boundMs);
        EXPECT_TRUE(stopped);
        EXPECT_FALSE(rig.sim.Chip().Reset());
        EXPECT_TRUE(rig.qcom.Break() && rig.qcom.Rts()) << "SCL and MOSI idle high";
        if (c.job == kJobWriteCode) {
            EXPECT_FALSE(CodeMatches(rig, 8192)) << "no byte after the stop";
        }
        // The next job starts without the stop.
        rig.ctx.Settings.WriteDelay = 0.01;
        rig.ctx.Settings.ResetDelay1 = 0.01;
        platform::SetSleeper(&NoSleep);
        rig.ctx.Job = kJobWriteCode;
        rig.ctx.Status.Busy = true;
        TProgThread::Start(rig.ctx, rig.hooks);
        TProgThread::WaitForRunningJob();
        EXPECT_FALSE(stopped);
        EXPECT_TRUE(CodeMatches(rig, 8192));
    }
}

// Time that passes only while the engine waits: each counter read moves it on
// by 10 us and each sleep by its length. The protocol delays and the chip's
// write cycle then meet exactly as they would in real time, without the
// test waiting 8192 times 3 ms.
class VirtualTime final : public platform::HighResCounter {
  public:
    static constexpr int64_t kTicksPerSecond = 1'000'000'000;
    static constexpr int64_t kTicksPerRead = 10'000;

    VirtualTime() {
        current_ = this;
        platform::SetCounter(this);
        platform::SetSleeper(&Sleep);
        SetDelayCalibration(kTicksPerSecond, 0.0);
    }
    ~VirtualTime() override {
        SetDelayCalibration(0, 0.0);
        platform::SetSleeper(&NoSleep);
        platform::SetCounter(nullptr);
        current_ = nullptr;
    }
    bool Frequency(int64_t& ticksPerSecond) override {
        ticksPerSecond = kTicksPerSecond;
        return true;
    }
    int64_t Counter() override {
        now_ += kTicksPerRead;
        if (onRead) {
            onRead(now_);
        }
        return now_;
    }
    int64_t Now() const { return now_; }
    // Runs at each counter read with the time that read gives.
    std::function<void(int64_t now)> onRead;

  private:
    static void Sleep(int32_t ms) { current_->now_ += int64_t{ms} * (kTicksPerSecond / 1000); }
    static inline VirtualTime* current_ = nullptr;
    int64_t now_ = 0;
};

// The chip's self-timed write cycle (2.5 ms) against the programmer's default
// delays: the default delay after a byte write (3 ms) lets every byte land;
// a shorter one loses the bytes written during the previous byte's cycle,
// without a message from the write. Only a compare finds them.
TEST(JobsOnSim, DefaultWriteDelayCoversTheChipsWriteCycleAndAShortOneLosesBytes) {
    const ProgrammerSettings defaults;
    for (const double writeDelayMs : {defaults.WriteDelay, 1.0}) {
        SCOPED_TRACE(writeDelayMs);
        SimRig rig("timing=on");
        VirtualTime time;
        rig.ctx.Settings.ResetDelay1 = defaults.ResetDelay1;
        rig.ctx.Settings.ResetDelay2 = defaults.ResetDelay2;
        rig.ctx.Settings.ClockDelay = defaults.ClockDelay;
        rig.ctx.Settings.WriteDelay = writeDelayMs;
        rig.FillRandom(21);
        rig.Whole(true);
        rig.Run(kJobWriteCode);
        EXPECT_TRUE(rig.Found()) << "the write reports nothing of lost bytes";
        const auto& chip = rig.sim.Chip().Code();
        std::vector<int32_t> lost;
        for (int32_t i = 0; i < 8192; ++i) {
            if (chip[static_cast<size_t>(i)] != rig.ctx.Buffer[static_cast<size_t>(i)]) {
                lost.push_back(i);
            }
        }

        rig.Run(kJobCompareCode);
        EXPECT_EQ(rig.ctx.Status.DifferencesFound, !lost.empty());
        // Every lost byte is listed. (Too short a delay also lets the first
        // reads of the compare fall into the probe's last write cycle, so the
        // list may hold a few more.)
        std::vector<int32_t> listed;
        for (const std::string& line : rig.lines) {
            unsigned address = 0;
            if (std::sscanf(line.c_str(), "Byte $%4X", &address) == 1) {
                listed.push_back(static_cast<int32_t>(address));
            }
        }
        EXPECT_TRUE(std::includes(listed.begin(), listed.end(), lost.begin(), lost.end()));
        if (writeDelayMs >= sim::kDefaultWriteCycleMs) {
            EXPECT_TRUE(lost.empty());
            EXPECT_TRUE(listed.empty());
            const DeviceBuffer written = rig.ctx.Buffer;
            rig.ctx.Buffer.fill(0);
            rig.Run(kJobReadCode);
            EXPECT_TRUE(rig.Found());
            EXPECT_TRUE(
                std::equal(written.begin(), written.begin() + 8192, rig.ctx.Buffer.begin()));
        } else {
            // Two bytes of every three fall into the cycle before them.
            EXPECT_GT(lost.size(), 8192u / 2);
        }
    }
}

// A stop at any moment of the device check. Once the check's first test write
// has gone out, the check writes the old byte back before the job ends, and
// its remaining waits are short, so the job still ends well within a second
// whatever delays are stored. The stops fall on line switches across the check
// and the first bytes after it, in virtual time with the chip's write cycle on;
// where a 1e300 ms wait holds the job, the stop comes while it waits.
TEST(JobsOnSim, AStopAnywhereInTheDeviceCheckKeepsCodeByteZero) {
    constexpr uint8_t kOld0 = 0x02, kNew0 = 0x30, kOld1 = 0x03, kNew1 = 0x31;
    constexpr size_t kNever = SIZE_MAX;
    struct Outcome {
        bool stopped = false;
        int64_t stopTicks = 0, endTicks = 0;
        uint8_t code0 = 0, code1 = 0, lockBits = 0;
        bool reset = true;
        size_t calls = 0;
        std::vector<testing::ShiftedByte> bytes;
    };
    struct Delays {
        const char* name;
        double longMs;   // the delay after a byte write and the delay after reset
        double clockMs;  // one clock period
        size_t callsBetweenStops;
    };
    const ProgrammerSettings defaults;
    const Delays delays[] = {{"default delays", defaults.WriteDelay, defaults.ClockDelay, 7},
                             {"1e300 ms delays", 1e300, defaults.ClockDelay, 7},
                             {"1e300 ms delays, 20 ms clock", 1e300, 20.0, 19}};
    auto run = [&](JobCode job, const Delays& d, size_t stopAtCall) {
        SimRig rig("timing=on");
        VirtualTime time;
        // The reset delays short: the check's own delays are what counts.
        rig.ctx.Settings.ResetDelay1 = 1.0;
        rig.ctx.Settings.ResetDelay2 = 1.0;
        rig.ctx.Settings.WriteDelay = defaults.WriteDelay;
        rig.sim.Chip().Code()[0] = kOld0;
        rig.sim.Chip().Code()[1] = kOld1;
        rig.ctx.Buffer[0] = kNew0;
        rig.ctx.Buffer[1] = kNew1;
        rig.Whole(false, 1);
        IdleLines(rig.ctx);
        rig.log.calls.clear();
        // Set after the idle step: the entry's reset duration stays as it is,
        // every later delay is the long one.
        rig.ctx.Settings.ResetDelay2 = d.longMs;
        rig.ctx.Settings.WriteDelay = d.longMs;
        rig.ctx.Settings.ClockDelay = d.clockMs;
        Outcome out;
        auto stop = [&] {
            if (!rig.ctx.Status.StopRequested) {
                out.stopTicks = time.Now();
                TProgThread::RequestStop(rig.ctx);
            }
        };
        int64_t lastCallTicks = 0;
        rig.log.onCall = [&](size_t index) {
            lastCallTicks = time.Now();
            if (index == stopAtCall) {
                stop();
            }
        };
        // A second without a line switch passes only inside a 1e300 ms wait.
        time.onRead = [&](int64_t now) {
            if (stopAtCall != kNever && now - lastCallTicks > VirtualTime::kTicksPerSecond) {
                stop();
            }
        };
        rig.hooks.OnJobTerminated = [&](JobCode, bool, bool) {
            out.stopped = rig.ctx.Status.Stopped;
            out.endTicks = time.Now();
        };
        rig.ctx.Job = job;
        rig.ctx.Status.Busy = true;
        TProgThread::Start(rig.ctx, rig.hooks);
        TProgThread::WaitForRunningJob();
        out.code0 = rig.sim.Chip().Code()[0];
        out.code1 = rig.sim.Chip().Code()[1];
        out.lockBits = rig.sim.Chip().LockBits();
        out.reset = rig.sim.Chip().Reset();
        out.calls = rig.log.calls.size();
        out.bytes = testing::ShiftedBytes(rig.log.calls, rig.ctx.Settings);
        return out;
    };

    // The check's line switches, from a write of two bytes without a stop:
    // Programming Enable, the check's six instructions, the two bytes.
    const Outcome plain = run(kJobWriteCode, delays[0], kNever);
    ASSERT_EQ(plain.bytes.size(), 3u * 9);
    ASSERT_EQ(plain.code0, kNew0);
    const size_t first = plain.bytes[3].firstCall - 3;
    const size_t last = plain.calls;

    for (const JobCode job : {kJobReadCode, kJobCompareCode, kJobLockBits, kJobWriteCode}) {
        for (const Delays& d : delays) {
            for (size_t at = first; at <= last; at += d.callsBetweenStops) {
                SCOPED_TRACE("job " + std::to_string(job) + ", " + d.name + ", stop at call " +
                             std::to_string(at));
                const Outcome out = run(job, d, at);
                EXPECT_FALSE(out.reset) << "the chip runs again";
                if (job == kJobWriteCode) {
                    EXPECT_TRUE(out.code0 == kOld0 || out.code0 == kNew0) << int(out.code0);
                    EXPECT_TRUE(out.code1 == kOld1 || out.code1 == kNew1) << int(out.code1);
                } else {
                    EXPECT_EQ(out.code0, kOld0);
                    EXPECT_EQ(out.code1, kOld1);
                    EXPECT_TRUE(out.lockBits == 0 || (job == kJobLockBits && out.stopped == false))
                        << int(out.lockBits);
                }
                if (out.stopped) {
                    EXPECT_LT(out.endTicks - out.stopTicks, VirtualTime::kTicksPerSecond);
                }
            }
        }
    }
}

// The same on the real clock: a close while the check waits out a 1e300 ms
// delay after its first test write ends the job well within a second, and
// code byte 0 is as it was.
TEST(JobsOnSim, AStopInTheChecksLongWriteDelayEndsFastAndKeepsCodeByteZero) {
    for (const JobCode job : {kJobReadCode, kJobCompareCode, kJobLockBits, kJobWriteCode}) {
        SCOPED_TRACE(int(job));
        SimRig rig("timing=on");
        // Real time: the steady clock's nanoseconds and real sleeps.
        SetDelayCalibration(1'000'000'000, 0.0);
        platform::SetSleeper(nullptr);
        rig.sim.Chip().Code()[0] = 0x02;
        rig.ctx.Buffer[0] = 0x30;
        rig.Whole(false, 0);
        IdleLines(rig.ctx);
        rig.ctx.Settings.WriteDelay = 1e300;
        rig.ctx.Settings.ResetDelay2 = 1e300;
        std::atomic<size_t> calls{0};
        rig.log.onCall = [&](size_t index) { calls.store(index + 1); };
        rig.ctx.Job = job;
        rig.ctx.Status.Busy = true;
        TProgThread::Start(rig.ctx, rig.hooks);
        // The job has gone quiet: it waits after the check's first write.
        for (size_t seen = 0; seen == 0 || seen != calls.load();) {
            seen = calls.load();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        QElapsedTimer clock;
        clock.start();
        TProgThread::RequestStop(rig.ctx);
        TProgThread::WaitForRunningJob();
        EXPECT_LT(clock.elapsed(), 1000);
        SetDelayCalibration(0, 0.0);
        EXPECT_EQ(rig.sim.Chip().Code()[0], 0x02);
        EXPECT_EQ(rig.sim.Chip().LockBits(), 0);
        EXPECT_FALSE(rig.sim.Chip().Reset());
    }
}

// A port that fails in the middle of a read or a compare (an unplugged
// adapter): the job reports no device, and nothing read from the point of the
// failure on reaches the buffer or the differences list. The failure falls at
// each point of the third byte's read.
TEST(JobsOnSim, APortThatFailsMidJobAddsNoByteAndNoDifference) {
    // The simulated target behind the recording fake, which fails every line
    // switch and status read once `failAfterCalls` calls of the job are made.
    struct FailingRig {
        FailingRig() {
            rig.qcom.Close();
            EXPECT_TRUE(qcom.Open());
            rig.ctx.QCom = &qcom;
            rig.ctx.Settings.Device = 7;  // a working size of 16 bytes
            rig.Whole(true);
            std::mt19937 rng(7);
            for (auto& b : rig.sim.Chip().Code()) {
                b = static_cast<uint8_t>(rng());
            }
        }
        void Run(JobCode job, size_t failAfterCalls) {
            IdleLines(rig.ctx);
            failing.calls.clear();
            failing.line.failAfterCalls = failAfterCalls;
            rig.lines.clear();
            rig.hooks.OnJobTerminated = [this](JobCode, bool found, bool differences) {
                deviceFound = found;
                differencesFound = differences;
            };
            rig.ctx.Job = job;
            rig.ctx.Status.Busy = true;
            TProgThread::Start(rig.ctx, rig.hooks);
            TProgThread::WaitForRunningJob();
        }
        SimRig rig{""};
        testing::RecordingComm failing{&rig.sim};
        T_QCCom32 qcom{&failing};
        bool deviceFound = true;
        bool differencesFound = true;
    };
    // Where the third byte's read begins and ends, counted from the job's start:
    // Programming Enable and the check are seven instructions.
    size_t thirdRead = 0;
    size_t fourthRead = 0;
    {
        FailingRig plain;
        plain.Run(kJobReadCode, SIZE_MAX);
        ASSERT_TRUE(plain.deviceFound);
        const auto bytes = testing::ShiftedBytes(plain.failing.calls, plain.rig.ctx.Settings);
        ASSERT_EQ(bytes.size(), 3u * (7 + 16));
        thirdRead = bytes[3 * 9].firstCall - 1;  // with its first MOSI switch
        fourthRead = bytes[3 * 10].firstCall - 1;
    }
    for (const JobCode job : {kJobReadCode, kJobCompareCode}) {
        for (size_t at = thirdRead; at < fourthRead; at += 3) {
            SCOPED_TRACE("job " + std::to_string(job) + ", fails from call " +
                         std::to_string(at - thirdRead) + " of the third byte's read");
            FailingRig r;
            const auto& chip = r.rig.sim.Chip().Code();
            for (size_t i = 0; i < 16; ++i) {
                r.rig.ctx.Buffer[i] =
                    job == kJobReadCode ? static_cast<uint8_t>(~chip[i]) : chip[i];
            }
            r.Run(job, at);
            EXPECT_FALSE(r.deviceFound);
            EXPECT_FALSE(r.differencesFound);
            if (job == kJobCompareCode) {
                EXPECT_EQ(r.rig.lines, Strings{"<clear>"});
            } else {
                EXPECT_EQ(r.rig.ctx.Buffer[0], chip[0]);
                EXPECT_EQ(r.rig.ctx.Buffer[1], chip[1]);
                for (size_t i = 2; i < 16; ++i) {
                    EXPECT_EQ(r.rig.ctx.Buffer[i], static_cast<uint8_t>(~chip[i])) << "byte " << i;
                }
            }
        }
    }
}

// Input that arrived before the job is drained by every job but chip reset,
// whose output the Terminal takes.
TEST(JobsOnSim, ChipResetLeavesTheInterpretersOutputQueued) {
    for (JobCode job : {kJobChipReset, kJobIdle}) {
        SimRig rig("");
        IdleLines(rig.ctx);
        ASSERT_TRUE(rig.qcom.SendString("PRINT 1\r"));
        ASSERT_GT(rig.qcom.GetInCount(), 0);
        rig.ctx.Job = job;
        rig.ctx.Status.Busy = true;
        TProgThread::Start(rig.ctx, rig.hooks);
        TProgThread::WaitForRunningJob();
        EXPECT_EQ(rig.qcom.GetInCount() > 0, job == kJobChipReset) << int(job);
    }
}

// A stop that comes while a chip erase or a lock-bit write goes out lets the
// chip's self-timed cycle run before RESET drops (the erase cycle, the write
// cycle), and the job still ends well within a second.
TEST(JobsOnSim, AStopDuringAnEraseOrALockBitWriteLetsTheChipsCycleRun) {
    struct Case {
        JobCode job;
        int32_t cycleMs;
    };
    for (const Case c : {Case{kJobChipErase, kStoppedErasePauseMs},
                         Case{kJobLockBits, static_cast<int32_t>(kStoppedWriteWaitMs)}}) {
        SCOPED_TRACE(int(c.job));
        auto run = [&](size_t stopAtCall, int64_t& stopTicks, int64_t& endTicks) {
            SimRig rig("");
            VirtualTime time;
            rig.ctx.Settings.ResetDelay1 = 1.0;
            rig.ctx.Settings.ResetDelay2 = 1.0;
            IdleLines(rig.ctx);
            rig.log.calls.clear();
            rig.log.onCall = [&](size_t index) {
                if (index == stopAtCall && !rig.ctx.Status.StopRequested) {
                    stopTicks = time.Now();
                    TProgThread::RequestStop(rig.ctx);
                }
            };
            rig.hooks.OnJobTerminated = [&](JobCode, bool, bool) { endTicks = time.Now(); };
            rig.ctx.Job = c.job;
            rig.ctx.Status.Busy = true;
            TProgThread::Start(rig.ctx, rig.hooks);
            TProgThread::WaitForRunningJob();
            EXPECT_FALSE(rig.sim.Chip().Reset()) << "the chip runs again";
            return testing::ShiftedBytes(rig.log.calls, rig.ctx.Settings);
        };
        int64_t stopTicks = 0, endTicks = 0;
        const std::vector<testing::ShiftedByte> plain = run(SIZE_MAX, stopTicks, endTicks);
        ASSERT_FALSE(plain.empty());
        // Within the instruction's last byte: the instruction still goes out
        // whole, then its cycle runs.
        run(plain.back().firstCall, stopTicks, endTicks);
        ASSERT_GT(stopTicks, 0);
        const int64_t ms = (endTicks - stopTicks) / (VirtualTime::kTicksPerSecond / 1000);
        EXPECT_GE(ms, c.cycleMs);
        EXPECT_LT(ms, 1000);
    }
}

}  // namespace
}  // namespace zelvanor
