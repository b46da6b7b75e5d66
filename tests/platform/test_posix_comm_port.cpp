#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <cstdint>
#include <filesystem>
#include <fstream>

#include "platform/PosixCommPort.h"
#include "support/PosixPty.h"

namespace zelvanor::platform {
namespace {

using zelvanor::testing::PtyPair;
using zelvanor::testing::WaitFor;

class PosixCommPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(pty.ok());
        std::string error;
        port = OpenPosixCommPort(pty.path(), error);
        ASSERT_NE(port, nullptr) << error;
    }

    // The input queue, asked together with the output queue and then alone:
    // both ways must agree. Bytes still arriving between the two questions
    // can only make the second count larger; such a pair counts as no answer
    // yet, so that a poll asks again.
    static constexpr uint32_t kNotSettled = UINT32_MAX;
    uint32_t InQueue() {
        uint32_t in = 0;
        uint32_t out = 0;
        EXPECT_TRUE(port->GetQueueCounts(in, out));
        uint32_t alone = 0;
        EXPECT_TRUE(port->GetInQueue(alone));
        EXPECT_TRUE(port->GetOutQueue(out));
        EXPECT_GE(alone, in);
        return alone == in ? in : kNotSettled;
    }

    termios SlaveTermios() {
        termios tio{};
        EXPECT_EQ(::tcgetattr(pty.slave(), &tio), 0);
        return tio;
    }

    PtyPair pty;
    std::unique_ptr<CommPort> port;
};

TEST_F(PosixCommPortTest, EveryByteValuePassesBothWaysUnchanged) {
    // Raw mode: no CR/LF translation, no XON/XOFF, no signal characters, no echo.
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    all += "\r\n\x11\x13\x03";

    ASSERT_TRUE(pty.Send(all));
    ASSERT_TRUE(WaitFor([&] { return InQueue() == all.size(); }));
    std::string got(all.size() + 10, '\0');
    size_t read = 0;
    ASSERT_TRUE(port->Read(got.data(), got.size(), read));
    got.resize(read);
    EXPECT_EQ(got, all);

    size_t written = 0;
    ASSERT_TRUE(port->Write(all.data(), all.size(), written));
    EXPECT_EQ(written, all.size());
    EXPECT_EQ(pty.Receive(all.size()), all);
}

TEST_F(PosixCommPortTest, ReadTakesOnlyWhatIsQueuedAndNeverWaits) {
    char buffer[16];
    size_t read = 99;
    ASSERT_TRUE(port->Read(buffer, sizeof buffer, read));
    EXPECT_EQ(read, 0u);

    ASSERT_TRUE(pty.Send("abcdef"));
    ASSERT_TRUE(WaitFor([&] { return InQueue() == 6; }));
    ASSERT_TRUE(port->Read(buffer, 4, read));
    EXPECT_EQ(std::string(buffer, read), "abcd");
    EXPECT_EQ(InQueue(), 2u);
    ASSERT_TRUE(port->Read(buffer, sizeof buffer, read));
    EXPECT_EQ(std::string(buffer, read), "ef");
    EXPECT_EQ(InQueue(), 0u);
}

TEST_F(PosixCommPortTest, LargeWriteIsWrittenWhole) {
    // More than a pty buffers at once: the write has to loop while the far
    // end drains.
    std::string big(200000, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i * 7);
    }
    std::string received;
    std::thread reader([&] { received = pty.Receive(big.size()); });
    size_t written = 0;
    EXPECT_TRUE(port->Write(big.data(), big.size(), written));
    EXPECT_EQ(written, big.size());
    reader.join();
    EXPECT_EQ(received, big);
}

TEST_F(PosixCommPortTest, SecondOpenOfTheSameDeviceFailsUntilTheFirstCloses) {
    std::string error;
    EXPECT_EQ(OpenPosixCommPort(pty.path(), error), nullptr);
    EXPECT_NE(error.find(pty.path()), std::string::npos) << error;
    EXPECT_NE(error.find("busy"), std::string::npos) << error;

    // The tty's exclusive flag is set while held and cleared on close (root
    // may open through it, so this is checked directly).
    int exclusive = 0;
    ASSERT_EQ(::ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 1);
    port.reset();
    ASSERT_EQ(::ioctl(pty.slave(), TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0);
    auto again = OpenPosixCommPort(pty.path(), error);
    EXPECT_NE(again, nullptr) << error;
}

TEST(PosixLineSettings, EachSettingMapsToTermiosAndBack) {
    struct Case {
        int32_t baud;
        speed_t speed;
        uint8_t byteSize;
        tcflag_t size;
        Parity parity;
        tcflag_t parityFlags;
        StopBits stopBits;
        tcflag_t stopFlags;
    };
    const Case cases[] = {
        {9600, B9600, 8, CS8, Parity::None, 0, StopBits::One, 0},
        {115200, B115200, 7, CS7, Parity::Even, PARENB, StopBits::Two, CSTOPB},
        {300, B300, 5, CS5, Parity::Odd, PARENB | PARODD, StopBits::One, 0},
        {57600, B57600, 6, CS6, Parity::Even, PARENB, StopBits::One, 0},
        {4000000, B4000000, 8, CS8, Parity::None, 0, StopBits::Two, CSTOPB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        // Start from the opposite of everything, so that each flag has to be
        // both set and cleared.
        termios tio{};
        tio.c_cflag = CS5 | PARENB | PARODD | CSTOPB | CRTSCTS | CLOCAL | CREAD;
        tio.c_iflag = IXON | IXOFF | INPCK | PARMRK;
        if (c.size == CS5) {
            tio.c_cflag = (tio.c_cflag & ~CSIZE) | CS8;
        }
        LineSettings s;
        s.baud = c.baud;
        s.byteSize = c.byteSize;
        s.parity = c.parity;
        s.stopBits = c.stopBits;
        s.flowControlOff = true;
        ASSERT_TRUE(ApplyLineSettings(s, tio));
        EXPECT_EQ(cfgetospeed(&tio), c.speed);
        EXPECT_EQ(cfgetispeed(&tio), c.speed);
        EXPECT_EQ(tio.c_cflag & CSIZE, c.size);
        EXPECT_EQ(tio.c_cflag & (PARENB | PARODD), c.parityFlags);
        EXPECT_EQ(tio.c_cflag & CSTOPB, c.stopFlags);
        EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});

        const LineSettings back = LineSettingsOf(tio);
        EXPECT_EQ(back.baud, c.baud);
        EXPECT_EQ(back.byteSize, c.byteSize);
        EXPECT_EQ(back.parity, c.parity);
        EXPECT_EQ(back.stopBits, c.stopBits);
        EXPECT_TRUE(back.flowControlOff);
    }
}

TEST(PosixLineSettings, DriverFlowControlIsKeptUnlessSwitchedOff) {
    termios tio{};
    tio.c_cflag = CS8 | CRTSCTS;
    tio.c_iflag = IXON | IXOFF;
    LineSettings s;
    s.flowControlOff = false;
    ASSERT_TRUE(ApplyLineSettings(s, tio));
    EXPECT_EQ(tio.c_cflag & CRTSCTS, tcflag_t{CRTSCTS});
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), tcflag_t{IXON | IXOFF});
    EXPECT_FALSE(LineSettingsOf(tio).flowControlOff);
}

TEST_F(PosixCommPortTest, SpeedAndStopBitsReachTheTty) {
    // A pty keeps the rate and stop bits it is given but forces CS8 and no
    // parity on itself, so only these two are checked on the device.
    LineSettings s;
    s.baud = 115200;
    s.stopBits = StopBits::Two;
    s.flowControlOff = true;
    ASSERT_TRUE(port->SetState(s));
    const termios tio = SlaveTermios();
    EXPECT_EQ(cfgetospeed(&tio), speed_t{B115200});
    EXPECT_NE(tio.c_cflag & CSTOPB, 0u);
    LineSettings back;
    ASSERT_TRUE(port->GetState(back));
    EXPECT_EQ(back.baud, 115200);
    EXPECT_EQ(back.stopBits, StopBits::Two);
}

TEST_F(PosixCommPortTest, FlowControlOffClearsEveryHandshakeAndInputCheck) {
    termios tio = SlaveTermios();
    tio.c_cflag |= CRTSCTS;
    tio.c_iflag |= IXON | IXOFF | IXANY | INPCK | PARMRK | IGNPAR | ISTRIP;
    ASSERT_EQ(::tcsetattr(pty.slave(), TCSANOW, &tio), 0);
    LineSettings s;
    ASSERT_TRUE(port->GetState(s));
    EXPECT_FALSE(s.flowControlOff);

    s.flowControlOff = true;
    ASSERT_TRUE(port->SetState(s));
    tio = SlaveTermios();
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF | IXANY | INPCK | PARMRK | IGNPAR | ISTRIP), 0u);
    EXPECT_NE(tio.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(tio.c_cc[VMIN], 0);
    EXPECT_EQ(tio.c_cc[VTIME], 0);
}

TEST_F(PosixCommPortTest, UnsupportedSettingsAreRefusedAndChangeNothing) {
    LineSettings good;
    good.baud = 19200;
    good.flowControlOff = true;
    ASSERT_TRUE(port->SetState(good));

    LineSettings badBaud = good;
    badBaud.baud = 12345;
    LineSettings badSize = good;
    badSize.byteSize = 9;
    for (const auto& bad : {badBaud, badSize}) {
        EXPECT_FALSE(port->SetState(bad));
        LineSettings back;
        ASSERT_TRUE(port->GetState(back));
        EXPECT_EQ(back.baud, 19200);
        EXPECT_EQ(back.byteSize, 8);
    }
}

TEST_F(PosixCommPortTest, ModemLineCallsThatAPtyRefusesReportFailure) {
    // A pty has no modem lines: the kernel answers TIOCMGET/TIOCMBIS/TIOCMBIC
    // with ENOTTY. Break is accepted (and ignored) by the pty driver.
    uint32_t status = 0xFFFFFFFF;
    EXPECT_FALSE(port->GetModemStatus(status));
    EXPECT_EQ(status, 0u);
    for (auto e : {Escape::SetDtr, Escape::ClrDtr, Escape::SetRts, Escape::ClrRts}) {
        EXPECT_FALSE(port->EscapeFunction(e)) << static_cast<int>(e);
    }
    EXPECT_TRUE(port->EscapeFunction(Escape::SetBreak));
    EXPECT_TRUE(port->EscapeFunction(Escape::ClrBreak));
}

TEST(PosixCommPortOpen, FailuresNameTheCallAndTheReason) {
    std::string error;
    EXPECT_EQ(OpenPosixCommPort("/nonexistent/ttyX", error), nullptr);
    EXPECT_EQ(error, "Cannot open /nonexistent/ttyX: No such file or directory");

    const auto dir =
        std::filesystem::temp_directory_path() / ("zelvanor-posix-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / "not-a-tty";
    std::ofstream(file) << "x";
    EXPECT_EQ(OpenPosixCommPort(file.string(), error), nullptr);
    EXPECT_NE(error.find("ioctl(\"TIOCEXCL\")"), std::string::npos) << error;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zelvanor::platform
