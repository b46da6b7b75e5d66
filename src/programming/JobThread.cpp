#include "programming/ProgUnit.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLocale>
#include <QObject>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Clock.h"
#include "platform/GuiThread.h"
#include "programming/Precise_Delay.h"
#include "programming/Waits.h"
#include "serial/QCCom32.h"

namespace zelvanor {

// --- GUI-thread calls ----------------------------------------------------

namespace {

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
    // Without an application object there is no event loop to carry the
    // call: it runs here, at once.
    if (platform::OnGuiThread(platform::WithoutApplication::GuiThread)) {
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
    if (ctx.IdleLinesFirst.exchange(false)) {
        IdleLines(ctx);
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
    IdleLines(ctx);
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
    while (Running()) {
        if (platform::OnGuiThread(platform::WithoutApplication::OtherThread)) {
            // Each synchronised call and the termination event arrive as posted
            // events, which wake this wait.
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

}  // namespace zelvanor

#include "JobThread.moc"
