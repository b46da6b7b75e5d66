#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <QThread>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "EngineTrace.h"
#include "platform/Clock.h"
#include "programming/ProgUnit.h"

namespace zelvanor {
namespace {

using testing::RecordedPort;
using Strings = std::vector<std::string>;

void NoSleep(int32_t) {}

// What the hooks saw, each checked to run on the GUI thread.
struct HookLog {
    Strings events;
    bool allOnGuiThread = true;
    JobCode job = 0xFF;
    bool deviceFound = false;
    bool differencesFound = false;

    void Note(const std::string& e) {
        events.push_back(e);
        if (QThread::currentThread() != QCoreApplication::instance()->thread()) {
            allOnGuiThread = false;
        }
    }
};

class JobThreadTest : public ::testing::Test {
  protected:
    JobThreadTest() {
        platform::SetSleeper(&NoSleep);
        ctx.QCom = &port.qcom;
        ctx.Settings.ResetDelay1 = 0.01;
        ctx.Settings.ResetDelay2 = 0.01;
        ctx.Settings.WriteDelay = 0.01;
        hooks.OnJobTerminated = [this](JobCode job, bool found, bool diff) {
            log.Note("terminated");
            log.job = job;
            log.deviceFound = found;
            log.differencesFound = diff;
            runningInTermination = TProgThread::Running();
        };
        hooks.OnClearDifferences = [this] { log.Note("clear"); };
        hooks.OnAddDifference = [this](const std::string& line) { log.Note("add " + line); };
        hooks.OnReloadEditor = [this] {
            log.Note(ctx.Status.Busy ? "reload while busy" : "reload");
        };
        hooks.OnShowElapsed = [this](const std::string& text) {
            log.Note("elapsed " + text + (ctx.Status.Progress == 0 ? "" : " progress left"));
        };
    }
    ~JobThreadTest() override { platform::SetSleeper(nullptr); }

    void Run(JobCode job) {
        ctx.Job = job;
        ctx.Status.Busy = true;
        TProgThread::Start(ctx, hooks);
        TProgThread::WaitForRunningJob();
        EXPECT_FALSE(TProgThread::Running());
        EXPECT_FALSE(ctx.Status.Busy);
    }

    RecordedPort port;
    EngineContext ctx;
    JobHooks hooks;
    HookLog log;
    bool runningInTermination = false;
};

TEST_F(JobThreadTest, IdleJobRunsTheEndStepsAndTheHooksInOrder) {
    QLocale::setDefault(QLocale::c());
    port.comm.line.input = "leftover";
    ctx.Status.DifferencesFound = true;
    ctx.Status.DeviceFound = true;
    Run(kJobIdle);
    EXPECT_EQ(log.events, (Strings{"reload", "elapsed 0.0 s", "terminated"}));
    EXPECT_TRUE(log.allOnGuiThread);
    EXPECT_TRUE(runningInTermination);
    EXPECT_EQ(log.job, kJobIdle);
    EXPECT_TRUE(log.deviceFound);  // untouched by the idle job
    EXPECT_FALSE(log.differencesFound);
    // SCL low first; then SCL high, MOSI high, RESET inactive; then the drain.
    EXPECT_EQ(port.comm.Escapes(), (Strings{"CLRBREAK", "SETBREAK", "SETRTS", "CLRDTR"}));
    EXPECT_TRUE(port.comm.line.input.empty());
    EXPECT_EQ(port.comm.Names().back(), "Read");
    EXPECT_FALSE(ctx.Status.CloseRequested);
}

TEST_F(JobThreadTest, ChipResetLeavesTheInputQueued) {
    port.comm.line.input = ">";
    ctx.Status.DeviceFound = false;
    Run(kJobChipReset);
    EXPECT_EQ(port.comm.line.input, ">");
    EXPECT_EQ(port.comm.Escapes(),
              (Strings{"CLRBREAK", "SETDTR", "CLRDTR", "SETBREAK", "SETRTS", "CLRDTR"}));
    EXPECT_EQ(log.job, kJobChipReset);
    EXPECT_FALSE(log.deviceFound);  // kept from the previous job
    EXPECT_FALSE(log.differencesFound);
}

TEST_F(JobThreadTest, UnknownJobCodesActLikeTheIdleJob) {
    for (JobCode job : {JobCode{10}, JobCode{255}}) {
        port.comm.Clear();
        log = {};
        port.comm.line.input = "x";
        Run(job);
        EXPECT_EQ(port.comm.Escapes(), (Strings{"CLRBREAK", "SETBREAK", "SETRTS", "CLRDTR"}));
        EXPECT_TRUE(port.comm.line.input.empty());
        EXPECT_EQ(log.job, job);
    }
}

// MISO stuck at one level, or the port closed: every job that checks for a
// chip reports none; chip erase never does; the lines end idle either way.
TEST_F(JobThreadTest, NoDeviceByJobKind) {
    struct Case {
        JobCode job;
        bool found;
    };
    const Case cases[] = {{kJobReadCode, false},    {kJobReadData, false},
                          {kJobWriteCode, false},   {kJobWriteData, false},
                          {kJobCompareCode, false}, {kJobCompareData, false},
                          {kJobLockBits, false},    {kJobChipErase, true}};
    for (bool closed : {false, true}) {
        if (closed) {
            port.qcom.Close();
        }
        for (const Case& c : cases) {
            port.comm.Clear();
            port.comm.line.modemStatus = platform::kStatusCts;
            ctx.Buffer.fill(0x11);
            ctx.Extent.WholeBuffer = true;
            log = {};
            Run(c.job);
            EXPECT_EQ(log.deviceFound, c.found) << int(c.job) << " closed " << closed;
            EXPECT_FALSE(log.differencesFound);
            EXPECT_EQ(ctx.Status.Progress, 0);
            EXPECT_EQ(ctx.Buffer[1], 0x11);  // a failed read leaves the buffer
            const bool compare = c.job == kJobCompareCode || c.job == kJobCompareData;
            EXPECT_EQ(log.events.front(), compare ? "clear" : "reload");
            EXPECT_EQ(log.events.back(), "terminated");
            if (!closed) {
                const Strings escapes = port.comm.Escapes();
                ASSERT_GE(escapes.size(), 3u);
                EXPECT_EQ((Strings{escapes.end() - 3, escapes.end()}),
                          (Strings{"SETBREAK", "SETRTS", "CLRDTR"}));
            }
        }
    }
}

TEST_F(JobThreadTest, AutoCloseRequestsTheEndAlsoWithoutAChip) {
    ctx.Status.AutoClose = true;
    Run(kJobWriteCode);
    EXPECT_FALSE(log.deviceFound);
    EXPECT_TRUE(ctx.Status.CloseRequested);
}

// One tick per counter read: the measured ticks are the job's own reads only
// (its enter and leave, 61 each at 60 ms), not those of the end steps.
TEST_F(JobThreadTest, ElapsedTimeCoversTheJobAndIsShownWithOneDecimal) {
    QLocale::setDefault(QLocale::c());
    testing::LoggingClock clock(port.comm);
    platform::SetSleeper(&NoSleep);
    ctx.Settings.ResetDelay1 = 60.0;
    ctx.Settings.ResetDelay2 = 0.0;
    Run(kJobChipErase);
    EXPECT_DOUBLE_EQ(ctx.Status.ElapsedSeconds, 0.123);
    EXPECT_EQ(log.events, (Strings{"reload", "elapsed 0.1 s", "terminated"}));
}

TEST_F(JobThreadTest, TerminationHookMayStartTheNextJob) {
    int terminated = 0;
    hooks.OnJobTerminated = [&](JobCode, bool, bool) {
        if (++terminated == 1) {
            ctx.Job = kJobIdle;
            ctx.Status.Busy = true;
            TProgThread::Start(ctx, hooks);
        }
    };
    Run(kJobChipReset);
    EXPECT_EQ(terminated, 2);
}

TEST_F(JobThreadTest, TerminationReportsTheEndedJobEvenWhenTheNextIsSetUpMeanwhile) {
    // Once Busy drops, the GUI thread may set up the next job (a tray click
    // re-shows the window and starts the idle job) before this one's
    // termination event runs: the event must still name the job that ended.
    hooks.OnReloadEditor = [this] { ctx.Job = kJobIdle; };
    Run(kJobReadCode);
    EXPECT_EQ(log.job, kJobReadCode);
}

TEST_F(JobThreadTest, SynchronizeRunsOnTheGuiThreadAndWaits) {
    int value = 0;
    Synchronize([&] { value = 1; });  // already there: runs directly
    EXPECT_EQ(value, 1);
    std::atomic<bool> done{false};
    bool onGui = false;
    std::thread worker([&] {
        Synchronize([&] {
            onGui = QThread::currentThread() == QCoreApplication::instance()->thread();
            value = 2;
        });
        EXPECT_EQ(value, 2);  // the call has run when Synchronize returns
        done = true;
    });
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    worker.join();
    EXPECT_TRUE(onGui);
}

}  // namespace
}  // namespace zelvanor
