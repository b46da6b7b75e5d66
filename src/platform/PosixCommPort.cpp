#include "PosixCommPort.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zelvanor::platform {
namespace {

std::string CallError(const std::string& call) {
    return call + ": " + std::strerror(errno);
}

struct BaudEntry {
    int32_t baud;
    speed_t speed;
};

// The rates the tty layer knows by name; others would need the driver's
// custom-divisor interface, which the adapters of this field do not need.
constexpr BaudEntry kBauds[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

bool SpeedOf(int32_t baud, speed_t& speed) {
    for (const auto& entry : kBauds) {
        if (entry.baud == baud) {
            speed = entry.speed;
            return true;
        }
    }
    return false;
}

int32_t BaudOf(speed_t speed) {
    for (const auto& entry : kBauds) {
        if (entry.speed == speed) {
            return entry.baud;
        }
    }
    return 0;
}

bool SizeFlag(uint8_t byteSize, tcflag_t& flag) {
    switch (byteSize) {
        case 5:
            flag = CS5;
            return true;
        case 6:
            flag = CS6;
            return true;
        case 7:
            flag = CS7;
            return true;
        case 8:
            flag = CS8;
            return true;
        default:
            return false;
    }
}

}  // namespace

LineSettings LineSettingsOf(const termios& tio) {
    LineSettings settings;
    settings.baud = BaudOf(::cfgetospeed(&tio));
    switch (tio.c_cflag & CSIZE) {
        case CS5:
            settings.byteSize = 5;
            break;
        case CS6:
            settings.byteSize = 6;
            break;
        case CS7:
            settings.byteSize = 7;
            break;
        default:
            settings.byteSize = 8;
            break;
    }
    if ((tio.c_cflag & PARENB) == 0) {
        settings.parity = Parity::None;
    } else {
        settings.parity = (tio.c_cflag & PARODD) != 0 ? Parity::Odd : Parity::Even;
    }
    settings.stopBits = (tio.c_cflag & CSTOPB) != 0 ? StopBits::Two : StopBits::One;
    settings.flowControlOff =
        (tio.c_cflag & CRTSCTS) == 0 && (tio.c_iflag & (IXON | IXOFF | INPCK | PARMRK)) == 0;
    return settings;
}

bool ApplyLineSettings(const LineSettings& settings, termios& tio) {
    speed_t speed = 0;
    tcflag_t size = 0;
    if (!SpeedOf(settings.baud, speed) || !SizeFlag(settings.byteSize, size)) {
        return false;
    }
    if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0) {
        return false;
    }
    tio.c_cflag = (tio.c_cflag & ~(CSIZE | PARENB | PARODD | CSTOPB)) | size;
    if (settings.parity == Parity::Even) {
        tio.c_cflag |= PARENB;
    } else if (settings.parity == Parity::Odd) {
        tio.c_cflag |= PARENB | PARODD;
    }
    if (settings.stopBits == StopBits::Two) {
        tio.c_cflag |= CSTOPB;
    }
    if (settings.flowControlOff) {
        // No handshake on the modem lines (they are the programming pins),
        // no XON/XOFF bytes taken out of the data, and received bytes are
        // handed on as they are: not checked, marked, stripped or dropped.
        tio.c_cflag &= ~CRTSCTS;
        tio.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK | PARMRK | IGNPAR | ISTRIP);
    }
    return true;
}

namespace {

class PosixCommPort final : public CommPort {
  public:
    explicit PosixCommPort(int fd) : fd_(fd) {}

    ~PosixCommPort() override {
        // The exclusive flag belongs to the tty, not to this descriptor: it
        // would outlive the close while any other descriptor (a pty master,
        // say) keeps the tty alive, and bar our own next open.
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);  // also drops the flock
    }

    bool GetState(LineSettings& settings) override {
        termios tio{};
        if (::tcgetattr(fd_, &tio) != 0) {
            return false;
        }
        settings = LineSettingsOf(tio);
        return true;
    }

    bool SetState(const LineSettings& settings) override {
        termios tio{};
        if (::tcgetattr(fd_, &tio) != 0 || !ApplyLineSettings(settings, tio)) {
            return false;
        }
        return ::tcsetattr(fd_, TCSANOW, &tio) == 0;
    }

    bool EscapeFunction(Escape function) override {
        int bits = 0;
        switch (function) {
            case Escape::SetDtr:
                bits = TIOCM_DTR;
                return ::ioctl(fd_, TIOCMBIS, &bits) == 0;
            case Escape::ClrDtr:
                bits = TIOCM_DTR;
                return ::ioctl(fd_, TIOCMBIC, &bits) == 0;
            case Escape::SetRts:
                bits = TIOCM_RTS;
                return ::ioctl(fd_, TIOCMBIS, &bits) == 0;
            case Escape::ClrRts:
                bits = TIOCM_RTS;
                return ::ioctl(fd_, TIOCMBIC, &bits) == 0;
            case Escape::SetBreak:
                return ::ioctl(fd_, TIOCSBRK) == 0;
            case Escape::ClrBreak:
                return ::ioctl(fd_, TIOCCBRK) == 0;
        }
        return false;
    }

    bool GetModemStatus(uint32_t& status) override {
        int bits = 0;
        if (::ioctl(fd_, TIOCMGET, &bits) != 0) {
            status = 0;
            return false;
        }
        status = ((bits & TIOCM_CTS) != 0 ? kStatusCts : 0) |
                 ((bits & TIOCM_DSR) != 0 ? kStatusDsr : 0) |
                 ((bits & TIOCM_RI) != 0 ? kStatusRing : 0) |
                 ((bits & TIOCM_CD) != 0 ? kStatusRlsd : 0);
        return true;
    }

    bool GetQueueCounts(uint32_t& inQueue, uint32_t& outQueue) override {
        outQueue = 0;
        return GetInQueue(inQueue) && GetOutQueue(outQueue);
    }

    bool GetInQueue(uint32_t& inQueue) override {
        int in = 0;
        inQueue = 0;
        if (::ioctl(fd_, FIONREAD, &in) != 0) {
            return false;
        }
        inQueue = static_cast<uint32_t>(in < 0 ? 0 : in);
        return true;
    }

    bool GetOutQueue(uint32_t& outQueue) override {
        int out = 0;
        outQueue = 0;
        if (::ioctl(fd_, TIOCOUTQ, &out) != 0) {
            return false;
        }
        outQueue = static_cast<uint32_t>(out < 0 ? 0 : out);
        return true;
    }

    bool Read(void* buffer, size_t count, size_t& read) override {
        read = 0;
        if (count == 0) {
            return true;
        }
        ssize_t got = 0;
        do {
            got = ::read(fd_, buffer, count);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            // Raw mode with VMIN 0 and VTIME 0 never blocks, but a device
            // opened elsewhere non-blocking may still say "nothing yet".
            return errno == EAGAIN || errno == EWOULDBLOCK;
        }
        read = static_cast<size_t>(got);
        return true;
    }

    bool Write(const void* data, size_t count, size_t& written) override {
        written = 0;
        const auto* bytes = static_cast<const char*>(data);
        while (written < count) {
            const ssize_t put = ::write(fd_, bytes + written, count - written);
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return false;
            }
            if (put == 0) {
                return false;
            }
            written += static_cast<size_t>(put);
        }
        return true;
    }

    // Raw mode with VMIN 0: the tty polls readable from the first byte on.
    int ReadableDescriptor() const override { return fd_; }

  private:
    const int fd_;
};

}  // namespace

std::unique_ptr<CommPort> OpenPosixCommPort(const std::string& path, std::string& error) {
    // The reason, as the user reads it under "Found no device": the path and
    // the system's word, with the call that failed after the open itself.
    const std::string cannotOpen = "Cannot open " + path + ": ";
    // O_NONBLOCK only for the open itself, which would otherwise wait for
    // carrier on a modem line before CLOCAL is set.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = cannotOpen + std::strerror(errno);
        return nullptr;
    }
    auto fail = [&](const std::string& call) {
        error = cannotOpen + CallError(call);
        ::close(fd);
        return nullptr;
    };
    // flock bars a second open everywhere, root included (TIOCEXCL does not
    // bar root); TIOCEXCL also bars programs that do not flock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            errno = EBUSY;
        }
        return fail("flock(\"" + path + "\")");
    }
    if (::ioctl(fd, TIOCEXCL) != 0) {
        return fail("ioctl(\"TIOCEXCL\")");
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        ::ioctl(fd, TIOCNXCL);
        return fail("tcgetattr(\"" + path + "\")");
    }
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    // Reads take what has arrived and never wait for more.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        ::ioctl(fd, TIOCNXCL);
        return fail("tcsetattr(\"" + path + "\")");
    }
    // Writes block until the driver has taken every byte, as a synchronous
    // write should; reads still return at once thanks to VMIN/VTIME 0.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::ioctl(fd, TIOCNXCL);
        return fail("fcntl(\"" + path + "\")");
    }
    return std::make_unique<PosixCommPort>(fd);
}

}  // namespace zelvanor::platform
