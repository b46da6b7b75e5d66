// Response reading: the taking mode, the waiting mode on the GUI thread (the
// tests' main thread), the guard against a second read and calls from other
// threads, on the recording fake and on a pseudo-terminal.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include "platform/MessageBox.h"
#include "serial/QCCom32.h"
#include "support/PosixPty.h"
#include "support/RecordingComm.h"

namespace zelvanor {
namespace {

using namespace std::chrono_literals;
using platform::BoxAnswer;
using platform::BoxButtons;
using platform::BoxKind;
using testing::PtyPair;
using testing::RecordingComm;
using Names = std::vector<std::string>;

struct Box {
    BoxKind kind;
    std::string text;
    BoxButtons buttons;
};

// Dispatches events for `ms` milliseconds (lets a stray timer show itself).
void SpinEvents(std::chrono::milliseconds ms) {
    const auto end = std::chrono::steady_clock::now() + ms;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents();
    }
}

// Runs `call` on another thread; false when it has not returned in a
// generous time (it would be waiting for something that never comes).
template <typename Call>
bool RunOnOtherThread(Call call) {
    auto done = std::async(std::launch::async, call);
    return done.wait_for(20s) == std::future_status::ready;
}

class ResponseBoxes {
  public:
    ResponseBoxes() {
        platform::SetMessageBoxHandler(
            [this](BoxKind kind, const std::string& text, BoxButtons buttons) {
                boxes.push_back({kind, text, buttons});
                return answer ? answer() : BoxAnswer::Abort;
            });
    }
    ~ResponseBoxes() { platform::SetMessageBoxHandler({}); }

    std::vector<Box> boxes;
    std::function<BoxAnswer()> answer;
};

class ReadResponseTest : public ::testing::Test {
  protected:
    void SetUp() override {
        com.SetShowErrors(false);
        com.OnTimeout = [this](T_QCCom32* sender) {
            EXPECT_EQ(sender, &com);
            ++timeouts;
        };
        ASSERT_TRUE(com.Open());
        comm.Clear();
    }

    // Runs `action` on the GUI thread once the read has started waiting.
    void During(int ms, std::function<void()> action) { QTimer::singleShot(ms, &guard, action); }

    ResponseBoxes hook;
    RecordingComm comm;
    T_QCCom32 com{&comm};
    int timeouts = 0;
    QObject guard;  // cancels timers of a test that ended early
};

TEST_F(ReadResponseTest, TakingModeReturnsWhatIsQueuedAtOnce) {
    std::string s = "left over";
    com.ReadResponse(s);
    EXPECT_EQ(s, "");
    EXPECT_EQ(comm.Names(), (Names{"GetInQueue"}));  // nothing queued: no read

    comm.Clear();
    comm.line.input = std::string("a\0b\xFF", 4);
    com.ReadResponse(s);
    EXPECT_EQ(s, std::string("a\0b\xFF", 4));
    EXPECT_EQ(comm.calls.back(), (testing::CommCall{"Read", "4"}));  // exactly what is queued
    EXPECT_EQ(comm.line.input, "");
    EXPECT_FALSE(com.TimedOut());
    EXPECT_EQ(timeouts, 0);
    EXPECT_FALSE(com.InUse());
}

TEST_F(ReadResponseTest, TakingModeLeavesTimedOutAsTheLastWaitLeftIt) {
    com.SetResponseTime(30);
    com.SetEndOfResponse(">");
    std::string s;
    com.ReadResponse(s);
    ASSERT_TRUE(com.TimedOut());
    com.SetEndOfResponse("");
    comm.line.input = "x";
    com.ReadResponse(s);
    EXPECT_EQ(s, "x");
    EXPECT_TRUE(com.TimedOut());
    EXPECT_EQ(timeouts, 1);
}

TEST_F(ReadResponseTest, FailedReadInTakingModeGivesAnEmptyText) {
    comm.line.input = "abc";
    comm.line.readSucceeds = false;
    std::string s;
    com.ReadResponse(s);
    EXPECT_EQ(s, "");
    EXPECT_FALSE(com.InUse());
}

TEST_F(ReadResponseTest, ClosedPortGivesAnEmptyTextWithoutWaitOrBox) {
    com.SetShowErrors(true);
    com.SetEndOfResponse(">");
    com.SetResponseTime(60000);  // a wait would outlast the test
    com.Close();
    comm.Clear();
    std::string s = "left over";
    com.ReadResponse(s);
    EXPECT_EQ(s, "");
    EXPECT_TRUE(comm.calls.empty());
    EXPECT_TRUE(hook.boxes.empty());
    EXPECT_FALSE(com.TimedOut());
    EXPECT_FALSE(com.InUse());
}

TEST_F(ReadResponseTest, EndTextSplitOverTwoReadsIsFound) {
    com.SetEndOfResponse("\r\n>");
    com.SetResponseTime(300);
    comm.line.input = "10 PRINT\r";
    During(5, [this] { comm.line.input += "\n>"; });
    std::string s;
    com.ReadResponse(s);
    EXPECT_EQ(s, "10 PRINT\r\n>");
    EXPECT_FALSE(com.TimedOut());
    // The response timer was stopped: it does not tick after the read.
    SpinEvents(350ms);
    EXPECT_EQ(timeouts, 0);
    EXPECT_FALSE(com.TimedOut());
}

TEST_F(ReadResponseTest, BytesAfterTheEndTextInTheSameReadStayInTheText) {
    com.SetEndOfResponse(">");
    comm.line.input = "OK>more";
    std::string s;
    com.ReadResponse(s);
    EXPECT_EQ(s, "OK>more");
    EXPECT_EQ(comm.Names(), (Names{"GetInQueue", "Read"}));
}

TEST_F(ReadResponseTest, TimeOutReturnsWhatArrivedWithoutTheEndText) {
    for (const std::string queued : {"", "partial"}) {
        SCOPED_TRACE(queued);
        timeouts = 0;
        com.SetEndOfResponse(">");
        com.SetResponseTime(50);
        comm.line.input = queued;
        std::string s = "left over";
        com.ReadResponse(s);
        EXPECT_EQ(s, queued);
        EXPECT_TRUE(com.TimedOut());
        EXPECT_EQ(timeouts, 1);
        EXPECT_FALSE(com.InUse());
    }
}

// A handler of the wait's dispatch that holds the thread past the response
// time (a modal window): the answer that came meanwhile still counts.
TEST_F(ReadResponseTest, AnswerThatCameWhileAHandlerHeldTheThreadPastTheTimeIsTaken) {
    for (const std::string arrives : {"10 A\r\n>", "10 A"}) {
        SCOPED_TRACE(arrives);
        com.SetEndOfResponse(">");
        com.SetResponseTime(30);
        comm.line.input = "";
        During(5, [&] {
            comm.line.input = arrives;
            while (!com.TimedOut()) {
                QCoreApplication::processEvents();  // the modal window's own loop
            }
        });
        std::string s;
        com.ReadResponse(s);
        EXPECT_EQ(s, arrives);
        EXPECT_EQ(com.TimedOut(), arrives.find('>') == std::string::npos);
        EXPECT_FALSE(com.InUse());
    }
}

TEST_F(ReadResponseTest, ManyBytesQueuedAtOnceAreTakenInOneRead) {
    com.SetEndOfResponse(">");
    std::string big(3000, 'x');
    big.back() = '>';
    comm.line.input = big;
    std::string s;
    com.ReadResponse(s);
    EXPECT_EQ(s, big);
    EXPECT_EQ(comm.calls, (std::vector<testing::CommCall>{{"GetInQueue", ""}, {"Read", "3000"}}));
}

TEST_F(ReadResponseTest, FailedReadsWhileWaitingAppendNothingAndTheWaitGoesOn) {
    com.SetEndOfResponse(">");
    com.SetResponseTime(5000);
    comm.line.input = "ok>";
    comm.line.readSucceeds = false;
    During(20, [this] { comm.line.readSucceeds = true; });
    std::string s;
    com.ReadResponse(s);
    EXPECT_EQ(s, "ok>");
    EXPECT_FALSE(com.TimedOut());
}

TEST_F(ReadResponseTest, ReadStartedDuringAWaitIsRefusedAndTheWaitCarriesOn) {
    for (const bool showErrors : {false, true}) {
        SCOPED_TRACE(showErrors);
        hook.boxes.clear();
        com.SetShowErrors(showErrors);
        com.SetEndOfResponse(">");
        com.SetResponseTime(5000);
        std::string inner = "unset";
        bool innerRan = false;
        bool inUseDuringInner = false;
        During(5, [&] {
            comm.line.input = "ab>";
            com.ReadResponse(inner);
            inUseDuringInner = com.InUse();
            innerRan = true;
            EXPECT_EQ(comm.line.input, "ab>");  // the refused read left the queue alone
        });
        std::string s;
        com.ReadResponse(s);
        ASSERT_TRUE(innerRan);
        EXPECT_EQ(inner, "");
        EXPECT_TRUE(inUseDuringInner);
        EXPECT_EQ(s, "ab>");
        EXPECT_FALSE(com.TimedOut());
        EXPECT_FALSE(com.InUse());
        if (showErrors) {
            ASSERT_EQ(hook.boxes.size(), 1u);
            EXPECT_EQ(hook.boxes[0].kind, BoxKind::Plain);
            EXPECT_EQ(hook.boxes[0].text, "Port is in use -- operation aborted");
            EXPECT_EQ(hook.boxes[0].buttons, BoxButtons::Ok);
        } else {
            EXPECT_TRUE(hook.boxes.empty());
        }
    }
}

TEST_F(ReadResponseTest, TimeOutBoxRetryWaitsAgainKeepingTheTextCollected) {
    com.SetShowErrors(true);
    com.SetEndOfResponse("\r\n>");
    com.SetResponseTime(50);
    comm.line.input = "first\r";
    int asked = 0;
    hook.answer = [&] {
        // Closing the box counts as Retry; the end text comes during the third wait.
        if (++asked == 2) {
            comm.line.input += "\n>";
            return BoxAnswer::Retry;
        }
        return BoxAnswer::Closed;
    };
    std::string s;
    com.ReadResponse(s);
    EXPECT_EQ(s, "first\r\n>");
    EXPECT_FALSE(com.TimedOut());
    EXPECT_EQ(timeouts, 2);
    ASSERT_EQ(hook.boxes.size(), 2u);
    EXPECT_EQ(hook.boxes[0].kind, BoxKind::Warning);
    EXPECT_EQ(hook.boxes[0].text, "Timeout waiting for response.");
    EXPECT_EQ(hook.boxes[0].buttons, BoxButtons::AbortRetry);
}

TEST_F(ReadResponseTest, TimeOutBoxAbortReturnsTheTextCollected) {
    com.SetShowErrors(true);
    com.SetEndOfResponse(">");
    com.SetResponseTime(50);
    comm.line.input = "part";
    hook.answer = [] { return BoxAnswer::Abort; };
    std::string s;
    com.ReadResponse(s);
    EXPECT_EQ(s, "part");
    EXPECT_TRUE(com.TimedOut());
    EXPECT_EQ(hook.boxes.size(), 1u);
}

TEST_F(ReadResponseTest, PortClosedDuringTheWaitEndsItByTimeOut) {
    com.SetEndOfResponse(">");
    com.SetResponseTime(100);
    comm.line.input = "before";
    During(10, [this] {
        com.Close();
        comm.line.input += ">";  // arrives at a closed port: never read
    });
    std::string s;
    com.ReadResponse(s);
    EXPECT_EQ(s, "before");
    EXPECT_TRUE(com.TimedOut());
}

TEST_F(ReadResponseTest, EndTextEmptiedDuringTheWaitIsNeverFound) {
    com.SetEndOfResponse(">");
    com.SetResponseTime(100);
    comm.line.input = "partial";
    During(10, [this] { com.SetEndOfResponse(""); });
    std::string s;
    com.ReadResponse(s);
    EXPECT_EQ(s, "partial");
    EXPECT_TRUE(com.TimedOut());
}

TEST_F(ReadResponseTest, CallFromAnotherThreadTakesWhatIsQueuedWhateverTheEndText) {
    com.SetShowErrors(true);
    com.SetEndOfResponse(">");
    com.SetResponseTime(60000);
    comm.line.input = "abc";
    std::string s;
    ASSERT_TRUE(RunOnOtherThread([&] { com.ReadResponse(s); }));
    EXPECT_EQ(s, "abc");
    ASSERT_TRUE(RunOnOtherThread([&] { com.ReadResponse(s); }));
    EXPECT_EQ(s, "");
    EXPECT_FALSE(com.TimedOut());
    EXPECT_TRUE(hook.boxes.empty());
    EXPECT_EQ(com.EndOfResponse(), ">");
}

// The same component on a pseudo-terminal opened through the program's port
// naming: bytes come from the far end as they would from the chip.
class ReadResponsePtyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        setenv("ZELVANOR_COM1", pty.path().c_str(), 1);
        com.SetShowErrors(false);
        ASSERT_TRUE(com.Open());
    }
    void TearDown() override {
        com.Close();
        unsetenv("ZELVANOR_COM1");
    }

    bool Queued(int32_t count) {
        return testing::WaitFor([&] { return com.GetInCount() >= count; });
    }

    ResponseBoxes hook;
    PtyPair pty;
    T_QCCom32 com;  // the system driver
    QObject guard;
};

TEST_F(ReadResponsePtyTest, TakingModeAndWritesUseTheLine) {
    ASSERT_TRUE(pty.Send("hello\r\n"));
    ASSERT_TRUE(Queued(7));
    std::string s;
    com.ReadResponse(s);
    EXPECT_EQ(s, "hello\r\n");
    EXPECT_TRUE(com.SendString("LIST\r\n"));
    EXPECT_EQ(pty.Receive(6), "LIST\r\n");
}

TEST_F(ReadResponsePtyTest, WaitEndsWhenTheEndTextArrivesFromTheFarEnd) {
    com.SetEndOfResponse("\r\n>");
    com.SetResponseTime(5000);
    ASSERT_TRUE(pty.Send("10 REM\r"));
    QTimer::singleShot(20, &guard, [this] { pty.Send("\n>tail"); });
    std::string s;
    com.ReadResponse(s);
    ASSERT_NE(s.find("\r\n>"), std::string::npos);
    EXPECT_EQ(s.substr(0, 9), "10 REM\r\n>");
    EXPECT_FALSE(com.TimedOut());
}

// The wait sleeps between its passes: bytes written by another thread, with
// no window message to wake it, still end it, and timers of the window run.
TEST_F(ReadResponsePtyTest, SleepingWaitWakesForBytesAndKeepsTimersRunning) {
    com.SetEndOfResponse(">");
    com.SetResponseTime(10000);
    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    std::thread farEnd([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        pty.Send("READY\r\n>");
    });
    std::string s;
    com.ReadResponse(s);
    farEnd.join();
    EXPECT_EQ(s, "READY\r\n>");
    EXPECT_FALSE(com.TimedOut());
    EXPECT_GE(ticks, 3);
}

TEST_F(ReadResponsePtyTest, WaitTimesOutWithThePartialText) {
    com.SetEndOfResponse(">");
    com.SetResponseTime(100);
    ASSERT_TRUE(pty.Send("no prompt"));
    ASSERT_TRUE(Queued(9));
    std::string s;
    com.ReadResponse(s);
    EXPECT_EQ(s, "no prompt");
    EXPECT_TRUE(com.TimedOut());
}

TEST_F(ReadResponsePtyTest, LargeResponseIsCollectedWhole) {
    std::string big;
    for (int i = 0; i < 5000; ++i) {
        big.push_back(static_cast<char>('a' + i % 26));
    }
    big += ">";
    com.SetEndOfResponse(">");
    com.SetResponseTime(10000);
    QTimer::singleShot(0, &guard, [&] { pty.Send(big); });
    std::string s;
    com.ReadResponse(s);
    EXPECT_EQ(s, big);
}

TEST_F(ReadResponsePtyTest, TimeOutRetryThenSuccess) {
    com.SetShowErrors(true);
    com.SetEndOfResponse(">");
    com.SetResponseTime(50);
    ASSERT_TRUE(pty.Send("wait"));
    ASSERT_TRUE(Queued(4));
    hook.answer = [this] {
        pty.Send("ed>");
        return BoxAnswer::Retry;
    };
    std::string s;
    com.ReadResponse(s);
    EXPECT_EQ(s, "waited>");
    EXPECT_FALSE(com.TimedOut());
    EXPECT_EQ(hook.boxes.size(), 1u);
}

TEST_F(ReadResponsePtyTest, OtherThreadReturnsAtOnceWhileEndTextIsSet) {
    com.SetEndOfResponse(">");
    com.SetResponseTime(60000);
    ASSERT_TRUE(pty.Send("drain"));
    ASSERT_TRUE(Queued(5));
    std::string s;
    ASSERT_TRUE(RunOnOtherThread([&] { com.ReadResponse(s); }));
    EXPECT_EQ(s, "drain");
}

TEST_F(ReadResponsePtyTest, OtherThreadIsRefusedWhileTheGuiThreadWaits) {
    com.SetShowErrors(true);
    com.SetEndOfResponse(">");
    com.SetResponseTime(10000);
    std::string drained = "unset";
    std::thread drain;
    QTimer::singleShot(5, &guard, [&] {
        // The GUI thread is inside its wait now; the drain starts beside it.
        drain = std::thread([&] {
            com.ReadResponse(drained);
            pty.Send("done>");
        });
    });
    std::string s;
    com.ReadResponse(s);
    ASSERT_TRUE(drain.joinable());
    drain.join();
    EXPECT_EQ(drained, "");
    EXPECT_EQ(s, "done>");
    EXPECT_TRUE(hook.boxes.empty());  // only the GUI thread shows boxes
    EXPECT_FALSE(com.InUse());
}

TEST_F(ReadResponsePtyTest, JobThreadReadsAndSwitchesWhileTheGuiThreadPollsCounts) {
    // The job thread's use of the port (line switches, status reads, the
    // drain) beside the Terminal's poll of the input count on the GUI thread.
    std::string sent;
    for (int i = 0; i < 20000; ++i) {
        sent.push_back(static_cast<char>(i * 31));
    }
    std::atomic<bool> done{false};
    std::string received;
    std::thread job([&] {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (received.size() < sent.size() && std::chrono::steady_clock::now() < end) {
            com.SetRts(received.size() % 2 == 0);
            com.SetBreak(false);
            (void)com.GetCts();
            std::string s;
            com.ReadResponse(s);
            received += s;
        }
        done.store(true);
    });
    ASSERT_TRUE(pty.Send(sent));
    while (!done.load()) {
        (void)com.GetInCount();
        (void)com.InUse();
    }
    job.join();
    EXPECT_EQ(received, sent);
}

}  // namespace
}  // namespace zelvanor
