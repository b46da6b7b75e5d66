// The engine's timing: how closely the calibrated delay meets its request,
// and what the engine itself costs per line switch, status read and byte on
// the simulated target.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <algorithm>
#include <vector>

#include "platform/Clock.h"
#include "programming/Precise_Delay.h"
#include "programming/ProgUnit.h"
#include "serial/QCCom32.h"
#include "sim/SimTarget.h"

namespace {

using zelvanor::PreciseDelay;

double Quantile(std::vector<double> v, double q) {
    if (v.empty()) {
        return 0.0;
    }
    std::sort(v.begin(), v.end());
    const auto i = static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// Measured / requested time of one delay; counters: median and p99 ratio.
void BM_PreciseDelayRatio(benchmark::State& state) {
    const double ms = static_cast<double>(state.range(0)) / 1000.0;  // range in µs
    auto& clock = zelvanor::platform::SteadyCounter();
    std::vector<double> ratios;
    for (auto _ : state) {
        const int64_t t0 = clock.Counter();
        PreciseDelay(ms);
        const int64_t t1 = clock.Counter();
        ratios.push_back(static_cast<double>(t1 - t0) / (ms * 1e6));
    }
    state.counters["median_ratio"] = Quantile(ratios, 0.5);
    state.counters["p99_ratio"] = Quantile(ratios, 0.99);
}
BENCHMARK(BM_PreciseDelayRatio)
    ->Arg(5)
    ->Arg(50)
    ->Arg(500)
    ->Arg(3000)
    ->Unit(benchmark::kMicrosecond);

void NoSleep(int32_t) {}

// A port component on the simulated target with the default wiring.
struct SimBench {
    SimBench() {
        qcom.SetShowErrors(false);
        qcom.Open();
        ctx.QCom = &qcom;
        ctx.Settings.ResetDelay1 = 0.0;
        ctx.Settings.ResetDelay2 = 0.0;
        ctx.Settings.ClockDelay = 0.0;
        ctx.Settings.WriteDelay = 0.0;
        ctx.Extent.WholeBuffer = true;
        for (size_t i = 0; i < ctx.Buffer.size(); ++i) {
            ctx.Buffer[i] = static_cast<uint8_t>(i * 7);
        }
        // The probe's fixed pauses are not part of the engine's cost.
        zelvanor::platform::SetSleeper(&NoSleep);
    }
    ~SimBench() { zelvanor::platform::SetSleeper(nullptr); }

    // Runs one job on this thread; its duration in seconds.
    double Time(zelvanor::JobCode job) {
        auto& clock = zelvanor::platform::SteadyCounter();
        ctx.Job = job;
        const int64_t t0 = clock.Counter();
        zelvanor::RunJob(ctx, hooks);
        const int64_t t1 = clock.Counter();
        return static_cast<double>(t1 - t0) / 1e9;
    }

    zelvanor::sim::SimCommDriver sim;
    zelvanor::T_QCCom32 qcom{&sim};
    zelvanor::EngineContext ctx;
    zelvanor::JobHooks hooks;
};

// One byte shifted out with a 0.01 ms clock: eight periods of 10 µs.
void BM_SendByteClocked(benchmark::State& state) {
    SimBench b;
    b.ctx.Settings.ClockDelay = 0.01;
    for (auto _ : state) {
        zelvanor::SendByte(b.ctx, 0xA5);
    }
}
BENCHMARK(BM_SendByteClocked)->Unit(benchmark::kMicrosecond);

// The same byte on a closed port: only the sixteen half-period waits, so the
// difference to BM_SendByteClocked is what the port and the chip cost.
void BM_SendByteClockedClosedPort(benchmark::State& state) {
    SimBench b;
    b.qcom.Close();
    b.ctx.Settings.ClockDelay = 0.01;
    for (auto _ : state) {
        zelvanor::SendByte(b.ctx, 0xA5);
    }
}
BENCHMARK(BM_SendByteClockedClosedPort)->Unit(benchmark::kMicrosecond);

void BM_LineSwitch(benchmark::State& state) {
    SimBench b;
    bool on = false;
    for (auto _ : state) {
        on = !on;
        b.qcom.SetRts(on);
    }
}
BENCHMARK(BM_LineSwitch);

void BM_StatusRead(benchmark::State& state) {
    SimBench b;
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.qcom.GetCts());
    }
}
BENCHMARK(BM_StatusRead);

// The engine's own cost per byte: no clock delay, no write delay.
void BM_CodeJob8K(benchmark::State& state) {
    SimBench b;
    const auto job = static_cast<zelvanor::JobCode>(state.range(0));
    double seconds = 0.0;
    for (auto _ : state) {
        seconds += b.Time(job);
    }
    if (!b.ctx.Status.DeviceFound) {
        state.SkipWithError("no device found");
    }
    state.counters["us_per_byte"] =
        seconds / static_cast<double>(state.iterations()) / 8192.0 * 1e6;
}
BENCHMARK(BM_CodeJob8K)
    ->Arg(zelvanor::kJobReadCode)
    ->Arg(zelvanor::kJobWriteCode)
    ->ArgNames({"job"})
    ->Unit(benchmark::kMillisecond);

// A job with a 0.01 ms clock against the waits the protocol demands:
// 24 clock periods per instruction (Programming Enable, the probe's six and
// one per address), the write delays and the reset delays.
void BM_CodeJobRatio(benchmark::State& state) {
    SimBench b;
    const auto job = static_cast<zelvanor::JobCode>(state.range(0));
    b.ctx.Settings.ClockDelay = 0.01;
    b.ctx.Settings.ResetDelay1 = 1.0;
    b.ctx.Settings.ResetDelay2 = 1.0;
    b.ctx.Settings.WriteDelay = 0.05;
    const double bytes = 8192.0;
    const double instructions = 1 + 6 + bytes;
    const double writes = 3 + (job == zelvanor::kJobWriteCode ? bytes : 0.0);
    const double floorMs = instructions * 24 * b.ctx.Settings.ClockDelay +
                           writes * b.ctx.Settings.WriteDelay + 2 * b.ctx.Settings.ResetDelay1 +
                           b.ctx.Settings.ResetDelay2;
    std::vector<double> ratios;
    for (auto _ : state) {
        ratios.push_back(b.Time(job) * 1e3 / floorMs);
    }
    state.counters["floor_ms"] = floorMs;
    state.counters["median_ratio"] = Quantile(ratios, 0.5);
}
BENCHMARK(BM_CodeJobRatio)
    ->Arg(zelvanor::kJobReadCode)
    ->Arg(zelvanor::kJobWriteCode)
    ->ArgNames({"job"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The Terminal's console needs a GUI; without a display it draws offscreen.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    zelvanor::CalibrateDelay();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
