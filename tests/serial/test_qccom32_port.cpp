// The port component's open, settings, line switches, status inputs, queue
// counts and writes, as sequences of driver calls on the recording fake.
#include <gtest/gtest.h>

#include <functional>

#include "platform/MessageBox.h"
#include "serial/QCCom32.h"
#include "support/RecordingComm.h"

namespace zelvanor {
namespace {

using platform::BoxAnswer;
using platform::BoxButtons;
using platform::BoxKind;
using testing::CommCall;
using testing::RecordingComm;
using Names = std::vector<std::string>;

struct Box {
    BoxKind kind;
    std::string text;
    BoxButtons buttons;
};

class QCCom32Test : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetMessageBoxHandler(
            [this](BoxKind kind, const std::string& text, BoxButtons buttons) {
                boxes.push_back({kind, text, buttons});
                return answer ? answer() : BoxAnswer::Abort;
            });
    }
    void TearDown() override { platform::SetMessageBoxHandler({}); }

    // Opens with the fake and forgets the calls of the open.
    void OpenQuietly() {
        ASSERT_TRUE(com.Open());
        comm.Clear();
    }

    RecordingComm comm;
    T_QCCom32 com{&comm};
    std::vector<Box> boxes;
    std::function<BoxAnswer()> answer;
};

const Names kOpenCalls = {"Open", "GetState", "SetState", "Escape", "Escape"};

TEST_F(QCCom32Test, CreatedClosedWithTheDocumentedValuesAndNoDriverCall) {
    EXPECT_FALSE(com.GetOpened());
    EXPECT_EQ(com.GetResponseTime(), 1000);
    EXPECT_FALSE(com.Rts());
    EXPECT_FALSE(com.Dtr());
    EXPECT_FALSE(com.Break());
    EXPECT_EQ(com.Baud(), 9600);
    EXPECT_EQ(com.Parity(), 'N');
    EXPECT_EQ(com.Databits(), 8);
    EXPECT_EQ(com.Stopbits(), 1);
    EXPECT_EQ(com.Port(), 1);
    EXPECT_TRUE(com.ShowErrors());
    EXPECT_EQ(com.EndOfResponse(), "");
    EXPECT_FALSE(com.TimedOut());
    EXPECT_FALSE(com.InUse());
    EXPECT_TRUE(comm.calls.empty());
}

TEST_F(QCCom32Test, FailedOpenWithoutErrorsTriesOnceAndLeavesEverythingClosed) {
    comm.line.openSucceeds = false;
    comm.line.input = "queued";
    com.SetShowErrors(false);
    com.SetPort(4);
    EXPECT_FALSE(com.Open());
    EXPECT_EQ(comm.calls, (std::vector<CommCall>{{"Open", "4"}}));
    EXPECT_TRUE(boxes.empty());

    EXPECT_FALSE(com.GetOpened());
    EXPECT_FALSE(com.GetCts());
    EXPECT_FALSE(com.GetDsr());
    EXPECT_FALSE(com.GetRing());
    EXPECT_FALSE(com.GetRlsd());
    EXPECT_EQ(com.GetInCount(), 0);
    EXPECT_EQ(com.GetOutCount(), 0);
    EXPECT_FALSE(com.SendString("x"));
    EXPECT_FALSE(com.SendString(""));
    com.SetDtr(true);
    com.SetRts(true);
    com.SetBreak(true);
    EXPECT_EQ(comm.calls.size(), 1u);
}

TEST_F(QCCom32Test, OpenAppliesTheStoredSettingsThenDtrBeforeRts) {
    com.SetDtr(true);  // closed: stored only
    EXPECT_TRUE(comm.calls.empty());
    ASSERT_TRUE(com.Open());
    EXPECT_EQ(comm.calls, (std::vector<CommCall>{{"Open", "1"},
                                                 {"GetState", ""},
                                                 {"SetState", "9600,8,0,0,raw"},
                                                 {"Escape", "SETDTR"},
                                                 {"Escape", "CLRRTS"}}));
    EXPECT_TRUE(com.GetOpened());
    EXPECT_EQ(comm.openPorts, 1);
}

TEST_F(QCCom32Test, OpenOnAnOpenPortClosesTheOldHandleFirst) {
    OpenQuietly();
    com.SetRts(true);
    comm.Clear();
    ASSERT_TRUE(com.Open());
    EXPECT_EQ(comm.calls, (std::vector<CommCall>{{"Close", ""},
                                                 {"Open", "1"},
                                                 {"GetState", ""},
                                                 {"SetState", "9600,8,0,0,raw"},
                                                 {"Escape", "CLRDTR"},
                                                 {"Escape", "SETRTS"}}));
    EXPECT_EQ(comm.openPorts, 1);
}

TEST_F(QCCom32Test, OpenKeepsTheDriversOtherSettingsAndForcesFlowControlOff) {
    comm.line.state.flowControlOff = false;
    com.SetBaud(115200);
    com.SetDatabits(7);
    com.SetParity('o');
    com.SetStopbits(2);
    ASSERT_TRUE(com.Open());
    EXPECT_EQ(comm.line.state.baud, 115200);
    EXPECT_EQ(comm.line.state.byteSize, 7);
    EXPECT_EQ(comm.line.state.parity, platform::Parity::Odd);
    EXPECT_EQ(comm.line.state.stopBits, platform::StopBits::Two);
    EXPECT_TRUE(comm.line.state.flowControlOff);
}

TEST_F(QCCom32Test, GetStateFailingLeavesThePortOpenAsTheDriverHasIt) {
    comm.line.getStateSucceeds = false;
    com.SetDtr(true);
    com.SetBaud(19200);
    EXPECT_TRUE(com.Open());
    EXPECT_EQ(comm.Names(), (Names{"Open", "GetState"}));
    EXPECT_TRUE(com.GetOpened());
}

TEST_F(QCCom32Test, SettingsSetterWithTheSameValueMakesNoCallAndANewValueReopens) {
    struct Case {
        const char* name;
        std::function<void(T_QCCom32&)> same;
        std::function<void(T_QCCom32&)> changed;
        std::string setState;  // what the reopen hands the driver
        std::string openArg;
    };
    const Case cases[] = {
        {"Baud", [](T_QCCom32& c) { c.SetBaud(9600); }, [](T_QCCom32& c) { c.SetBaud(2400); },
         "2400,8,0,0,raw", "1"},
        {"Parity", [](T_QCCom32& c) { c.SetParity('n'); }, [](T_QCCom32& c) { c.SetParity('E'); },
         "9600,8,2,0,raw", "1"},
        {"Databits", [](T_QCCom32& c) { c.SetDatabits(8); }, [](T_QCCom32& c) { c.SetDatabits(7); },
         "9600,7,0,0,raw", "1"},
        {"Stopbits", [](T_QCCom32& c) { c.SetStopbits(1); }, [](T_QCCom32& c) { c.SetStopbits(2); },
         "9600,8,0,2,raw", "1"},
        {"Port", [](T_QCCom32& c) { c.SetPort(1); }, [](T_QCCom32& c) { c.SetPort(12); },
         "9600,8,0,0,raw", "12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingComm fake;
        T_QCCom32 port(&fake);
        ASSERT_TRUE(port.Open());
        fake.Clear();
        c.same(port);
        EXPECT_TRUE(fake.calls.empty());
        c.changed(port);
        EXPECT_EQ(fake.calls, (std::vector<CommCall>{{"Close", ""},
                                                     {"Open", c.openArg},
                                                     {"GetState", ""},
                                                     {"SetState", c.setState},
                                                     {"Escape", "CLRDTR"},
                                                     {"Escape", "CLRRTS"}}));
        EXPECT_TRUE(port.GetOpened());
    }
}

TEST_F(QCCom32Test, SettingsSetterOnAClosedPortOnlyStores) {
    com.SetBaud(4800);
    com.SetPort(3);
    com.SetParity('e');
    EXPECT_TRUE(comm.calls.empty());
    EXPECT_FALSE(com.GetOpened());
    ASSERT_TRUE(com.Open());
    EXPECT_EQ(comm.calls[0], (CommCall{"Open", "3"}));
    EXPECT_EQ(comm.calls[2], (CommCall{"SetState", "4800,8,2,0,raw"}));
}

TEST_F(QCCom32Test, FailedReopenFromASetterLeavesThePortClosed) {
    OpenQuietly();
    com.SetShowErrors(false);
    comm.line.openSucceeds = false;
    com.SetBaud(1200);
    EXPECT_EQ(comm.Names(), (Names{"Close", "Open"}));
    EXPECT_FALSE(com.GetOpened());
    EXPECT_EQ(com.Baud(), 1200);
}

TEST_F(QCCom32Test, ParityLetterAndStopBitsMapToTheDriversValues) {
    struct Case {
        char parity;
        char readBack;
        uint8_t stopbits;
        std::string setState;
    };
    const Case cases[] = {
        {'e', 'E', 1, "9600,8,2,0,raw"},   {'E', 'E', 2, "9600,8,2,2,raw"},
        {'o', 'O', 0, "9600,8,1,0,raw"},   {'M', 'M', 3, "9600,8,0,0,raw"},
        {'s', 'S', 1, "9600,8,0,0,raw"},   {'N', 'N', 2, "9600,8,0,2,raw"},
        {'1', '1', 255, "9600,8,0,0,raw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.parity) + std::to_string(c.stopbits));
        RecordingComm fake;
        T_QCCom32 port(&fake);
        port.SetParity(c.parity);
        port.SetStopbits(c.stopbits);
        EXPECT_EQ(port.Parity(), c.readBack);
        EXPECT_EQ(port.Stopbits(), c.stopbits);
        ASSERT_TRUE(port.Open());
        EXPECT_EQ(fake.calls[2], (CommCall{"SetState", c.setState}));
    }
}

TEST_F(QCCom32Test, LineSettersSwitchAtOnceEveryTimeOnAnOpenPort) {
    OpenQuietly();
    com.SetRts(true);
    com.SetRts(true);  // no short cut for an unchanged level
    com.SetRts(false);
    com.SetDtr(true);
    com.SetDtr(false);
    com.SetBreak(true);
    com.SetBreak(false);
    EXPECT_EQ(comm.Escapes(),
              (Names{"SETRTS", "SETRTS", "CLRRTS", "SETDTR", "CLRDTR", "SETBREAK", "CLRBREAK"}));
    EXPECT_EQ(comm.calls.size(), 7u);
}

TEST_F(QCCom32Test, BreakIsNotReappliedWhenThePortIsReopened) {
    OpenQuietly();
    com.SetBreak(true);
    EXPECT_EQ(comm.Escapes(), (Names{"SETBREAK"}));
    comm.Clear();
    com.SetBaud(19200);
    EXPECT_TRUE(com.Break());
    EXPECT_EQ(comm.Escapes(), (Names{"CLRDTR", "CLRRTS"}));
    comm.Clear();
    ASSERT_TRUE(com.Open());
    EXPECT_EQ(comm.Escapes(), (Names{"CLRDTR", "CLRRTS"}));
}

TEST_F(QCCom32Test, StatusReadersAskTheDriverEachTimeForTheirOwnBit) {
    OpenQuietly();
    struct Case {
        uint32_t status;
        bool cts, dsr, ring, rlsd;
    };
    const Case cases[] = {
        {0x00, false, false, false, false}, {0x10, true, false, false, false},
        {0x20, false, true, false, false},  {0x40, false, false, true, false},
        {0x80, false, false, false, true},  {0xF0, true, true, true, true},
        {0x0F, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        comm.line.modemStatus = c.status;
        comm.Clear();
        EXPECT_EQ(com.GetCts(), c.cts);
        EXPECT_EQ(com.GetDsr(), c.dsr);
        EXPECT_EQ(com.GetRing(), c.ring);
        EXPECT_EQ(com.GetRlsd(), c.rlsd);
        EXPECT_EQ(comm.Names(),
                  (Names{"GetModemStatus", "GetModemStatus", "GetModemStatus", "GetModemStatus"}));
    }
}

TEST_F(QCCom32Test, FailedStatusReadGivesFalseForEveryInput) {
    OpenQuietly();
    comm.line.modemStatus = 0xF0;
    comm.line.modemStatusSucceeds = false;
    EXPECT_FALSE(com.GetCts());
    EXPECT_FALSE(com.GetDsr());
    EXPECT_FALSE(com.GetRing());
    EXPECT_FALSE(com.GetRlsd());
}

// An unplugged adapter: the callers see the usual quiet results, and the
// component remembers that the driver refused a call until it is cleared.
TEST_F(QCCom32Test, FailedLineCallsAreIgnoredButRecorded) {
    OpenQuietly();
    com.SetDtr(true);
    com.GetCts();
    EXPECT_FALSE(com.DriverFailed());
    comm.line.failAfterCalls = 2;
    const std::function<void()> calls[] = {[this] { com.SetRts(true); },
                                           [this] { com.SetBreak(true); },
                                           [this] { EXPECT_FALSE(com.GetDsr()); }};
    for (const auto& call : calls) {
        com.ClearDriverFailed();
        call();
        EXPECT_TRUE(com.DriverFailed());
    }
    EXPECT_TRUE(com.Rts() && com.Break()) << "the levels are stored as always";
    EXPECT_TRUE(boxes.empty());
    com.ClearDriverFailed();
    EXPECT_FALSE(com.DriverFailed());
}

TEST_F(QCCom32Test, EachQueueCountComesFromItsOwnDriverCallAndIsZeroWhenItFails) {
    OpenQuietly();
    comm.line.input = "abc";
    comm.line.outQueue = 7;
    EXPECT_EQ(com.GetInCount(), 3);
    EXPECT_EQ(com.GetOutCount(), 7);
    EXPECT_EQ(comm.Names(), (Names{"GetInQueue", "GetOutQueue"}));
    // A driver that refuses the output queue's call still reports the input,
    // so a waiting read finds its answer.
    comm.line.outQueueSucceeds = false;
    EXPECT_EQ(com.GetInCount(), 3);
    EXPECT_EQ(com.GetOutCount(), 0);
    com.SetEndOfResponse("c");
    com.SetResponseTime(2000);
    std::string s;
    com.ReadResponse(s);
    EXPECT_EQ(s, "abc");
    EXPECT_FALSE(com.TimedOut());
    comm.line.queueCountsSucceed = false;
    EXPECT_EQ(com.GetInCount(), 0);
    EXPECT_EQ(com.GetOutCount(), 0);
}

TEST_F(QCCom32Test, SendStringWritesEveryByteAsItIsAndReportsShortWrites) {
    OpenQuietly();
    const std::string bytes("A\0\xFF\r\n", 5);
    EXPECT_TRUE(com.SendString(bytes));
    EXPECT_EQ(comm.line.written, bytes);
    EXPECT_EQ(comm.calls, (std::vector<CommCall>{{"Write", bytes}}));

    comm.Clear();
    EXPECT_TRUE(com.SendString(""));
    EXPECT_TRUE(comm.calls.empty());

    comm.line.writeLimit = 2;
    EXPECT_FALSE(com.SendString("hello"));
    EXPECT_EQ(comm.Names(), (Names{"Write"}));  // not retried
}

TEST_F(QCCom32Test, OpenFailureBoxRetriesUntilTheOpenSucceeds) {
    comm.line.openSucceeds = false;
    com.SetPort(3);
    int shown = 0;
    answer = [&] {
        // The first box is closed without a button, the second answered Retry.
        if (++shown == 2) {
            comm.line.openSucceeds = true;
            return BoxAnswer::Retry;
        }
        return BoxAnswer::Closed;
    };
    EXPECT_TRUE(com.Open());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].kind, BoxKind::Warning);
    EXPECT_EQ(boxes[0].text, "Error opening COM3: ");
    EXPECT_EQ(boxes[0].buttons, BoxButtons::AbortRetry);
    EXPECT_EQ(comm.Names(),
              (Names{"Open", "Open", "Open", "GetState", "SetState", "Escape", "Escape"}));
}

TEST_F(QCCom32Test, OpenFailureBoxAnsweredAbortEndsTheAttempts) {
    comm.line.openSucceeds = false;
    answer = [] { return BoxAnswer::Abort; };
    EXPECT_FALSE(com.Open());
    EXPECT_EQ(boxes.size(), 1u);
    EXPECT_EQ(comm.Names(), (Names{"Open"}));
    EXPECT_FALSE(com.GetOpened());
}

TEST_F(QCCom32Test, CloseKeepsTheStoredLevelsAndDestructionClosesThePort) {
    RecordingComm fake;
    {
        T_QCCom32 port(&fake);
        port.SetDtr(true);
        ASSERT_TRUE(port.Open());
        port.Close();
        EXPECT_FALSE(port.GetOpened());
        EXPECT_TRUE(port.Dtr());
        EXPECT_EQ(fake.openPorts, 0);
        port.Close();  // closing a closed port does nothing
        ASSERT_TRUE(port.Open());
        EXPECT_EQ(fake.Escapes(), (Names{"SETDTR", "CLRRTS", "SETDTR", "CLRRTS"}));
    }
    EXPECT_EQ(fake.openPorts, 0);
    EXPECT_EQ(fake.calls.back(), (CommCall{"Close", ""}));
}

}  // namespace
}  // namespace zelvanor
