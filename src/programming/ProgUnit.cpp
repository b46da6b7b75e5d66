#include "programming/ProgUnit.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLocale>
#include <QObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Clock.h"
#include "programming/Precise_Delay.h"
#include "serial/QCCom32.h"

namespace zelvanor {

// --- Waits and the stop --------------------------------------------------

namespace {

// Every protocol delay of a job: the calibrated wait, ended by a stop.
void Delay(EngineContext& ctx, double ms) {
    PreciseDelay(ms, ctx.Status.StopRequested);
}

// The longest stretch of a fixed pause between two looks at the stop.
constexpr int32_t kStopCheckMs = 10;

// A fixed pause in thread sleeps of at most kStopCheckMs, skipped from the
// first look that finds a stop.
void Pause(EngineContext& ctx, int32_t ms) {
    for (int32_t left = ms; left > 0; left -= kStopCheckMs) {
        if (ctx.Status.StopRequested.load(std::memory_order_relaxed)) {
            return;
        }
        platform::SleepMs(std::min(left, kStopCheckMs));
    }
}

}  // namespace

bool JobMustEnd(const EngineContext& ctx) {
    return ctx.Status.StopRequested.load(std::memory_order_relaxed) ||
           (ctx.QCom != nullptr && ctx.QCom->DriverFailed());
}

// --- Pin layer -----------------------------------------------------------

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

// --- Instructions --------------------------------------------------------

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
    Delay(ctx, ctx.Settings.WriteDelay);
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
    Delay(ctx, ctx.Settings.WriteDelay);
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

// --- Jobs ----------------------------------------------------------------

int32_t ProgressPercent(int32_t index, int32_t divisor) {
    if (divisor == 0) {
        return 100;
    }
    // Round to nearest, ties to even (12.5 gives 12, 37.5 gives 38).
    return static_cast<int32_t>(
        std::nearbyint(static_cast<double>(index * 100) / static_cast<double>(divisor)));
}

std::string DifferenceLine(int32_t address, uint8_t deviceByte, uint8_t bufferByte) {
    char text[64];
    std::snprintf(text, sizeof text, "Byte $%04X Buffer: $%02X Device: $%02X",
                  static_cast<unsigned>(address), static_cast<unsigned>(bufferByte),
                  static_cast<unsigned>(deviceByte));
    return text;
}

namespace {

enum class Memory { Code, Data };
enum class Action { Read, Write, Compare };

int32_t MemoryLastAddress(const EngineContext& ctx, Memory memory) {
    return memory == Memory::Code ? WorkingSize(ctx.Settings.Device) - 1 : kDataMemorySizeBytes - 1;
}

// The range of a write or compare. With WholeBuffer clear it ends at the last
// loaded address, but never past the memory's own last address: the chip sees
// only the address bits an instruction carries, so going further would write
// (or compare) the lower addresses a second time.
int32_t LoadedLastAddress(const EngineContext& ctx, Memory memory) {
    const int32_t memoryLast = MemoryLastAddress(ctx, memory);
    if (ctx.Extent.WholeBuffer.load()) {
        return memoryLast;
    }
    return std::min(ctx.Extent.LastLoadedIndex.load(), memoryLast);
}

void ClearDifferences(const JobHooks& hooks) {
    if (hooks.OnClearDifferences) {
        hooks.OnClearDifferences();
    }
}

// The current difference, handed to the GUI thread while the job waits.
struct Difference {
    int32_t address = 0;
    uint8_t bufferByte = 0;
    uint8_t deviceByte = 0;
};

void AddDifference(const JobHooks& hooks, const Difference& d) {
    if (hooks.OnAddDifference) {
        hooks.OnAddDifference(DifferenceLine(d.address, d.deviceByte, d.bufferByte));
    }
}

void MemoryJob(EngineContext& ctx, const JobHooks* hooks, Memory memory, Action action) {
    if (action == Action::Compare) {
        // Emptied before the device check, so a compare without a chip leaves
        // the list empty.
        Synchronize([hooks] { ClearDifferences(*hooks); });
    }
    ctx.Status.DeviceFound.store(true);
    int32_t last = 0;
    int32_t divisor = 0;
    if (action == Action::Read) {
        last = MemoryLastAddress(ctx, memory);
        // The data read divides by the memory's size, the others by the last
        // address; both end at 100.
        divisor = memory == Memory::Data ? kDataMemorySizeBytes : last;
    } else {
        last = LoadedLastAddress(ctx, memory);
        divisor = last;
    }
    EnterProgramming(ctx);
    ProgrammingEnable(ctx);
    // After a stop, not even the probe's test writes start.
    if (JobMustEnd(ctx) || !ProbeDevice(ctx)) {
        LeaveProgramming(ctx);
        ctx.Status.DeviceFound.store(false);
        return;
    }
    for (int32_t i = 0; i <= last; ++i) {
        // A stop or a failed port ends the job before its next byte.
        if (JobMustEnd(ctx)) {
            break;
        }
        const auto address = static_cast<uint16_t>(i);
        uint8_t& cell = ctx.Buffer[static_cast<size_t>(i)];
        uint8_t chipByte = 0;
        switch (action) {
            case Action::Read:
                if (memory == Memory::Code) {
                    ReadCodeByte(ctx, address, cell);
                } else {
                    ReadDataByte(ctx, address, cell);
                }
                break;
            case Action::Write:
                if (memory == Memory::Code) {
                    WriteCodeByte(ctx, address, cell);
                } else {
                    WriteDataByte(ctx, address, cell);
                }
                break;
            case Action::Compare:
                if (memory == Memory::Code) {
                    ReadCodeByte(ctx, address, chipByte);
                } else {
                    ReadDataByte(ctx, address, chipByte);
                }
                break;
        }
        ctx.Status.Progress.store(ProgressPercent(i, divisor));
        if (action == Action::Compare && cell != chipByte) {
            const Difference d{i, cell, chipByte};
            Synchronize([hooks, d] { AddDifference(*hooks, d); });
            ctx.Status.DifferencesFound.store(true);
        }
    }
    LeaveProgramming(ctx);
}

const JobHooks& NoHooks() {
    static const JobHooks none;
    return none;
}

}  // namespace

void ReadCodeJob(EngineContext& ctx) {
    MemoryJob(ctx, &NoHooks(), Memory::Code, Action::Read);
}

void ReadDataJob(EngineContext& ctx) {
    MemoryJob(ctx, &NoHooks(), Memory::Data, Action::Read);
}

void WriteCodeJob(EngineContext& ctx) {
    MemoryJob(ctx, &NoHooks(), Memory::Code, Action::Write);
}

void WriteDataJob(EngineContext& ctx) {
    MemoryJob(ctx, &NoHooks(), Memory::Data, Action::Write);
}

void CompareCodeJob(EngineContext& ctx, const JobHooks& hooks) {
    MemoryJob(ctx, &hooks, Memory::Code, Action::Compare);
}

void CompareDataJob(EngineContext& ctx, const JobHooks& hooks) {
    MemoryJob(ctx, &hooks, Memory::Data, Action::Compare);
}

void ChipEraseJob(EngineContext& ctx) {
    // No device check: erasing never reports a missing chip.
    ctx.Status.DeviceFound.store(true);
    EnterProgramming(ctx);
    ProgrammingEnable(ctx);
    if (!JobMustEnd(ctx)) {
        ChipErase(ctx);
        Pause(ctx, kEraseLockPauseMs);
    }
    LeaveProgramming(ctx);
}

void LockBitsJob(EngineContext& ctx) {
    ctx.Status.DeviceFound.store(true);
    EnterProgramming(ctx);
    ProgrammingEnable(ctx);
    // After a stop, not even the probe's test writes start.
    if (JobMustEnd(ctx) || !ProbeDevice(ctx)) {
        LeaveProgramming(ctx);
        ctx.Status.DeviceFound.store(false);
        return;
    }
    if (!JobMustEnd(ctx)) {
        WriteLockBits(ctx);
        Pause(ctx, kEraseLockPauseMs);
    }
    LeaveProgramming(ctx);
}

void RunJob(EngineContext& ctx, const JobHooks& hooks) {
    switch (ctx.Job.load()) {
        case kJobReadCode:
            ReadCodeJob(ctx);
            break;
        case kJobReadData:
            ReadDataJob(ctx);
            break;
        case kJobWriteCode:
            WriteCodeJob(ctx);
            break;
        case kJobWriteData:
            WriteDataJob(ctx);
            break;
        case kJobChipErase:
            ChipEraseJob(ctx);
            break;
        case kJobChipReset:
            ResetPulse(ctx);
            break;
        case kJobLockBits:
            LockBitsJob(ctx);
            break;
        case kJobCompareCode:
            CompareCodeJob(ctx, hooks);
            break;
        case kJobCompareData:
            CompareDataJob(ctx, hooks);
            break;
        default:
            // The idle job and unknown codes do nothing here.
            break;
    }
}

void IdleLines(EngineContext& ctx) {
    SckHigh(ctx);
    SetMosi(ctx, 1);
    LeaveProgramming(ctx);
}

// --- GUI-thread calls ----------------------------------------------------

namespace {

bool OnGuiThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

// Calls that the job thread hands to the GUI thread. The calls themselves
// travel through our own locked queue; Qt only carries an empty wake-up
// signal to the GUI thread's event loop. That keeps every hand-over of data
// visible to the thread sanitizer, which cannot see Qt's own locking.
class GuiMailbox final : public QObject {
    Q_OBJECT

  public:
    GuiMailbox() {
        connect(this, &GuiMailbox::Wake, this, &GuiMailbox::Drain, Qt::QueuedConnection);
    }

    void Post(std::function<void()> call) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            calls_.push_back(std::move(call));
        }
        emit Wake();
    }

  signals:
    void Wake();

  private:
    void Drain() {
        for (;;) {
            std::function<void()> call;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (calls_.empty()) {
                    return;
                }
                call = std::move(calls_.front());
                calls_.pop_front();
            }
            call();
        }
    }

    std::mutex mutex_;
    std::deque<std::function<void()>> calls_;
};

// The mailbox of the application object in use, living on its thread. It
// stays for the rest of the process (it holds no port, window or hook).
GuiMailbox& Mailbox(QCoreApplication* app) {
    static std::mutex mutex;
    static QCoreApplication* owner = nullptr;
    static GuiMailbox* mailbox = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (mailbox == nullptr || owner != app) {
        mailbox = new GuiMailbox;
        mailbox->moveToThread(app->thread());
        owner = app;
    }
    return *mailbox;
}

}  // namespace

void Synchronize(const std::function<void()>& fn) {
    if (!fn) {
        return;
    }
    if (OnGuiThread()) {
        // Make the mailbox here, on the GUI thread, so that a job thread never
        // has to create it: its connection must belong to the GUI thread.
        if (QCoreApplication* app = QCoreApplication::instance()) {
            Mailbox(app);
        }
        fn();
        return;
    }
    // Runs when the GUI thread next processes its events, while this thread
    // waits. The GUI thread never blocks on the job thread without processing
    // events (WaitForRunningJob does), so this cannot deadlock.
    struct Handshake {
        std::mutex mutex;
        std::condition_variable cv;
        bool done = false;
    };
    auto handshake = std::make_shared<Handshake>();
    Mailbox(QCoreApplication::instance()).Post([handshake, &fn] {
        fn();
        std::lock_guard<std::mutex> lock(handshake->mutex);
        handshake->done = true;
        handshake->cv.notify_one();
    });
    std::unique_lock<std::mutex> lock(handshake->mutex);
    handshake->cv.wait(lock, [&] { return handshake->done; });
}

std::string ElapsedText(double seconds) {
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return (locale.toString(seconds, 'f', 1) + QStringLiteral(" s")).toStdString();
}

// --- Job thread ----------------------------------------------------------

namespace {

// Threads that exist: from Start until their termination hook has returned.
std::atomic<int> gJobThreads{0};

struct JobThread {
    EngineContext* ctx = nullptr;
    JobHooks hooks;
    // Guards `thread` between its assignment in Start and a detach by the
    // thread itself.
    std::mutex threadMutex;
    std::thread thread;
    // The values the termination hook receives, as Execute left them.
    JobCode job = kJobIdle;
    bool deviceFound = false;
    bool differencesFound = false;
};

void Execute(JobThread& self) {
    EngineContext& ctx = *self.ctx;
    const JobHooks& hooks = self.hooks;
    // The job that this thread runs, taken while the program is busy: once Busy
    // drops below, the GUI thread may already set up the next job, and the
    // termination event must still report this one.
    const JobCode job = ctx.Job.load();
    // Step 1, the termination event, is the queued Terminate below.
    ctx.Status.Busy.store(true);
    ctx.Status.Stopped.store(false);
    if (ctx.QCom != nullptr) {
        ctx.QCom->ClearDriverFailed();
    }
    SckLow(ctx);
    ctx.Status.DifferencesFound.store(false);
    StartTiming();
    RunJob(ctx, hooks);
    StopTiming();
    // A stop that came during the work cut it short or skipped a wait it
    // needed (a write delay, a reset delay): either way it is not complete.
    const bool stopped = ctx.Status.StopRequested.load();
    ctx.Status.ElapsedSeconds = ElapsedSeconds();
    // The end steps run after a stop as well (their waits are skipped then):
    // the chip leaves programming mode before the port can close.
    SckHigh(ctx);
    SetMosi(ctx, 1);
    LeaveProgramming(ctx);
    // A port that failed at any point of the job, its end steps included,
    // found no device: nothing done over it counts.
    if (ctx.QCom != nullptr && ctx.QCom->DriverFailed()) {
        ctx.Status.DeviceFound.store(false);
    }
    ctx.Status.Stopped.store(stopped);
    // After a chip reset the chip's first output stays queued for the
    // Terminal's poll, which runs during that job.
    if (job != kJobChipReset && ctx.QCom != nullptr) {
        std::string discarded;
        ctx.QCom->ReadResponse(discarded);
    }
    ctx.Status.Busy.store(false);
    if (hooks.OnReloadEditor) {
        Synchronize(hooks.OnReloadEditor);
    }
    ctx.Status.Progress.store(0);
    if (hooks.OnShowElapsed) {
        const std::string text = ElapsedText(ctx.Status.ElapsedSeconds);
        Synchronize([&hooks, &text] { hooks.OnShowElapsed(text); });
    }
    if (ctx.Status.AutoClose.load()) {
        ctx.Status.CloseRequested.store(true);
    }
    self.job = job;
    self.deviceFound = ctx.Status.DeviceFound.load();
    self.differencesFound = ctx.Status.DifferencesFound.load();
}

// The termination event: runs on the GUI thread after Execute has returned,
// then frees the thread object.
void Terminate(JobThread* self) {
    if (self->thread.joinable()) {
        self->thread.join();
    }
    if (self->hooks.OnJobTerminated) {
        self->hooks.OnJobTerminated(self->job, self->deviceFound, self->differencesFound);
    }
    delete self;
    gJobThreads.fetch_sub(1);
}

void ThreadMain(JobThread* self) {
    Execute(*self);
    QCoreApplication* app = QCoreApplication::instance();
    if (app != nullptr) {
        // The termination event takes the same road as the synchronised
        // calls (our locked queue), after the last of them.
        Mailbox(app).Post([self] { Terminate(self); });
        return;
    }
    // Without an application object there is no GUI thread to hand over to:
    // the thread ends itself.
    {
        std::lock_guard<std::mutex> lock(self->threadMutex);
        self->thread.detach();
    }
    Terminate(self);
}

}  // namespace

void TProgThread::Start(EngineContext& ctx, const JobHooks& hooks) {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        Mailbox(app);  // made here, on the GUI thread, before the job needs it
    }
    auto* self = new JobThread;
    self->ctx = &ctx;
    self->hooks = hooks;
    // A stop asked for the previous job does not reach this one.
    ctx.Status.StopRequested.store(false);
    gJobThreads.fetch_add(1);
    try {
        std::lock_guard<std::mutex> lock(self->threadMutex);
        self->thread = std::thread(&ThreadMain, self);
    } catch (...) {
        // No thread: nothing will end this job, so it never counts as running.
        gJobThreads.fetch_sub(1);
        delete self;
        throw;
    }
}

void TProgThread::RequestStop(EngineContext& ctx) {
    ctx.Status.StopRequested.store(true);
}

bool TProgThread::Running() {
    return gJobThreads.load() > 0;
}

void TProgThread::WaitForRunningJob() {
    QCoreApplication* app = QCoreApplication::instance();
    while (Running()) {
        if (app != nullptr && QThread::currentThread() == app->thread()) {
            // Each synchronised call and the termination event arrive as posted
            // events, which wake this wait.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

}  // namespace zelvanor

#include "ProgUnit.moc"
