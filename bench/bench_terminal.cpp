// The Terminal's costs: the processor time that a waiting read takes while
// nothing arrives, the pace of a BASIC transfer against a peer that answers at
// once, writing received text into the console, and trimming held text.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <pty.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "platform/PosixCommPort.h"
#include "platform/widgets/Console.h"
#include "serial/QCCom32.h"
#include "sim/SimTarget.h"
#include "terminal/DebugUnit.h"

namespace {

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double WallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A pseudo-terminal: the port component opens the slave as its serial port;
// the master is the chip's end of the line.
class PtyDriver final : public zelvanor::platform::CommDriver {
  public:
    PtyDriver() {
        char name[256] = {};
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) == 0) {
            path_ = name;
        }
    }
    ~PtyDriver() override {
        ::close(master_);
        ::close(slave_);
    }
    std::unique_ptr<zelvanor::platform::CommPort> Open(int32_t, std::string& error) override {
        return zelvanor::platform::OpenPosixCommPort(path_, error);
    }
    int master() const { return master_; }

  private:
    int master_ = -1;
    int slave_ = -1;
    std::string path_;
};

// A 2 s prompt time-out with nothing arriving: processor time over wall time
// of the waiting read (arg 0: a pseudo-terminal, 1: the simulated target).
void BM_PromptTimeoutCpu(benchmark::State& state) {
    PtyDriver pty;
    zelvanor::sim::SimCommDriver sim;
    zelvanor::platform::CommDriver* driver =
        state.range(0) == 0 ? static_cast<zelvanor::platform::CommDriver*>(&pty) : &sim;
    zelvanor::T_QCCom32 com(driver);
    com.SetShowErrors(false);
    if (!com.Open()) {
        state.SkipWithError("cannot open the port");
        return;
    }
    com.SetEndOfResponse(">");
    com.SetResponseTime(2000);
    double cpu = 0.0;
    double wall = 0.0;
    for (auto _ : state) {
        std::string reply;
        const double cpu0 = ThreadCpuSeconds();
        const double wall0 = WallSeconds();
        com.ReadResponse(reply);
        cpu += ThreadCpuSeconds() - cpu0;
        wall += WallSeconds() - wall0;
    }
    state.counters["cpu_percent_of_wall"] = 100.0 * cpu / wall;
}
BENCHMARK(BM_PromptTimeoutCpu)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"sim"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// 200 lines sent as the transfer sends them (the line with CR, then a read
// that waits for ">"), against a peer on the line's far end that echoes each
// line and prompts at once.
void BM_TransferImmediatePeer(benchmark::State& state) {
    PtyDriver pty;
    zelvanor::T_QCCom32 com(&pty);
    com.SetShowErrors(false);
    if (!com.Open()) {
        state.SkipWithError("cannot open the port");
        return;
    }
    std::atomic<bool> stop{false};
    std::thread peer([&] {
        std::string line;
        while (!stop.load()) {
            pollfd pfd{pty.master(), POLLIN, 0};
            if (::poll(&pfd, 1, 20) <= 0) {
                continue;
            }
            char buffer[4096];
            const ssize_t n = ::read(pty.master(), buffer, sizeof buffer);
            for (ssize_t i = 0; i < n; ++i) {
                line += buffer[i];
                if (buffer[i] == '\r') {
                    const std::string answer = line + "\n>";
                    (void)::write(pty.master(), answer.data(), answer.size());
                    line.clear();
                }
            }
        }
    });
    com.SetEndOfResponse(">");
    com.SetResponseTime(2000);
    constexpr int kLines = 200;
    double cpu = 0.0;
    int answered = 0;
    for (auto _ : state) {
        const double cpu0 = ThreadCpuSeconds();
        for (int i = 0; i < kLines; ++i) {
            com.SendString(std::to_string(10 * (i + 1)) + " PRINT \"LINE " + std::to_string(i) +
                           "\"\r");
            std::string reply;
            com.ReadResponse(reply);
            answered += reply.find('>') != std::string::npos ? 1 : 0;
        }
        cpu += ThreadCpuSeconds() - cpu0;
    }
    stop.store(true);
    peer.join();
    const auto runs = static_cast<double>(state.iterations());
    if (answered != kLines * static_cast<int>(state.iterations())) {
        state.SkipWithError("a line got no prompt");
    }
    state.counters["cpu_ms_per_transfer"] = 1e3 * cpu / runs;
}
BENCHMARK(BM_TransferImmediatePeer)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// 1 MB of received listing lines written into the Terminal's console (120
// columns, 5000 kept lines) and painted once, as the poll writes one read.
void BM_ConsoleWrite1MB(benchmark::State& state) {
    std::string text;
    for (int i = 0; text.size() < 1000000; ++i) {
        text += std::to_string(i) + " PRINT \"THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG\"\r\n";
    }
    text.resize(1000000);
    zelvanor::platform::Console console(120, 5000);
    console.resize(446, 260);
    console.show();
    for (auto _ : state) {
        console.Write(text);
        console.repaint();
    }
    state.counters["ns_per_byte"] = benchmark::Counter(
        static_cast<double>(text.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ConsoleWrite1MB)->Unit(benchmark::kMillisecond);

// One poll's trim of held text that has just grown past its bound (about
// 1.2 MB for 120 columns and 5000 lines), for CR LF lines and for one row
// overwritten without end; the poll trims once per read while Hold is set.
void BM_TrimHeldText(benchmark::State& state) {
    const bool overwrites = state.range(0) != 0;
    const size_t bound = zelvanor::HeldTextBoundBytes(120, 5000);
    std::string text;
    for (int i = 0; text.size() <= bound; ++i) {
        text += overwrites ? "progress " + std::to_string(i) + "\r"
                           : std::to_string(i) + " PRINT \"THE QUICK BROWN FOX\"\r\n";
    }
    size_t kept = 0;
    for (auto _ : state) {
        std::string held = text;
        zelvanor::TrimHeldText(held, 120, 5000, 0);
        kept = held.size();
        benchmark::DoNotOptimize(held.data());
    }
    state.counters["held_bytes"] = static_cast<double>(text.size());
    state.counters["kept_bytes"] = static_cast<double>(kept);
}
BENCHMARK(BM_TrimHeldText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
