#include "QCCom32.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <limits>
#include <new>
#include <vector>

#include "platform/Clock.h"
#include "platform/GuiThread.h"
#include "platform/MessageBox.h"
#include "platform/SystemCommDriver.h"

namespace zelvanor {
namespace {

constexpr size_t kReadBufferBytes = 1024;
// A waiting read sleeps between its passes. The port's descriptor wakes it as
// soon as bytes arrive; this timer also does, for a port without one (or one
// whose readiness lags its queue count).
constexpr int kWaitPollMs = 5;
// A peer that answers at once does so within a fraction of a millisecond: the
// first moment of a wait only looks again, so that such an answer is taken
// without the cost of going to sleep and waking.
constexpr int64_t kWaitSpinUs = 1000;

int32_t ClampCount(uint32_t count) {
    return count > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())
               ? std::numeric_limits<int32_t>::max()
               : static_cast<int32_t>(count);
}

}  // namespace

T_QCCom32::T_QCCom32(platform::CommDriver* driver)
    : driver_(driver != nullptr ? driver : &platform::SystemCommDriver()),
      responseTimer_(std::make_unique<QTimer>()) {
    // A single-shot timer of the creating (GUI) thread: it only ticks while
    // that thread dispatches its events, which a waiting read does.
    responseTimer_->setSingleShot(true);
    responseTimer_->setTimerType(Qt::PreciseTimer);
    responseTimer_->setInterval(1000);
    QObject::connect(responseTimer_.get(), &QTimer::timeout, responseTimer_.get(),
                     [this] { ResponseTimerTick(); });
}

T_QCCom32::~T_QCCom32() {
    responseTimer_.reset();
    Close();
}

bool T_QCCom32::Open() {
    if (port_handle_ != nullptr) {
        Close();
    }
    for (;;) {
        std::string error;
        port_handle_ = driver_->Open(port_, error);
        lastError_ = error;
        if (port_handle_ != nullptr || !showErrors_.load()) {
            break;
        }
        const auto answer = platform::ShowMessageBox(
            platform::BoxKind::Warning, "Error opening COM" + std::to_string(port_) + ": ",
            platform::BoxButtons::AbortRetry);
        if (answer == platform::BoxAnswer::Abort) {
            break;
        }
    }
    if (port_handle_ == nullptr) {
        return false;
    }
    lastError_.clear();
    platform::LineSettings settings;
    if (port_handle_->GetState(settings)) {
        settings.baud = baud_;
        settings.byteSize = databits_;
        switch (parity_) {
            case 'E':
                settings.parity = platform::Parity::Even;
                break;
            case 'O':
                settings.parity = platform::Parity::Odd;
                break;
            default:
                settings.parity = platform::Parity::None;
                break;
        }
        settings.stopBits = stopbits_ == 2 ? platform::StopBits::Two : platform::StopBits::One;
        settings.flowControlOff = true;
        port_handle_->SetState(settings);
        // DTR before RTS; break stays as the driver has it, since TXD in break
        // is a programming level that only a job sets.
        port_handle_->EscapeFunction(dtr_.load() ? platform::Escape::SetDtr
                                                 : platform::Escape::ClrDtr);
        port_handle_->EscapeFunction(rts_.load() ? platform::Escape::SetRts
                                                 : platform::Escape::ClrRts);
    }
    return true;
}

void T_QCCom32::Close() {
    port_handle_.reset();
}

void T_QCCom32::Reopen() {
    if (port_handle_ != nullptr) {
        Close();
        Open();
    }
}

bool T_QCCom32::SendString(const std::string& s) {
    if (port_handle_ == nullptr) {
        return false;
    }
    if (s.empty()) {
        return true;
    }
    size_t written = 0;
    port_handle_->Write(s.data(), s.size(), written);
    return written == s.size();
}

bool T_QCCom32::StatusBit(uint32_t bit) {
    if (port_handle_ == nullptr) {
        return false;
    }
    uint32_t status = 0;
    if (!port_handle_->GetModemStatus(status)) {
        driverFailed_.store(true);
        return false;
    }
    return (status & bit) != 0;
}

bool T_QCCom32::GetCts() {
    return StatusBit(platform::kStatusCts);
}
bool T_QCCom32::GetDsr() {
    return StatusBit(platform::kStatusDsr);
}
bool T_QCCom32::GetRing() {
    return StatusBit(platform::kStatusRing);
}
bool T_QCCom32::GetRlsd() {
    return StatusBit(platform::kStatusRlsd);
}

int32_t T_QCCom32::GetInCount() {
    // Only the input queue's call: a driver that refuses the output queue's
    // must not make every waiting read time out.
    uint32_t in = 0;
    if (port_handle_ == nullptr || !port_handle_->GetInQueue(in)) {
        return 0;
    }
    return ClampCount(in);
}

int32_t T_QCCom32::GetOutCount() {
    uint32_t out = 0;
    if (port_handle_ == nullptr || !port_handle_->GetOutQueue(out)) {
        return 0;
    }
    return ClampCount(out);
}

int32_t T_QCCom32::GetResponseTime() const {
    return responseTimer_->interval();
}

void T_QCCom32::SetResponseTime(int32_t ms) {
    // A negative interval would leave the timer unable to start and a waiting
    // read without its end; 0 ends a wait at the first event dispatch.
    responseTimer_->setInterval(ms < 0 ? 0 : ms);
}

void T_QCCom32::Switch(platform::Escape function) {
    if (port_handle_ != nullptr && !port_handle_->EscapeFunction(function)) {
        driverFailed_.store(true);
    }
}

void T_QCCom32::SetRts(bool on) {
    rts_.store(on);
    Switch(on ? platform::Escape::SetRts : platform::Escape::ClrRts);
}

void T_QCCom32::SetDtr(bool on) {
    dtr_.store(on);
    Switch(on ? platform::Escape::SetDtr : platform::Escape::ClrDtr);
}

void T_QCCom32::SetBreak(bool on) {
    break_.store(on);
    Switch(on ? platform::Escape::SetBreak : platform::Escape::ClrBreak);
}

void T_QCCom32::SetBaud(int32_t baud) {
    if (baud != baud_) {
        baud_ = baud;
        Reopen();
    }
}

void T_QCCom32::SetParity(char parity) {
    if (parity >= 'a' && parity <= 'z') {
        parity = static_cast<char>(parity - 'a' + 'A');
    }
    if (parity != parity_) {
        parity_ = parity;
        Reopen();
    }
}

void T_QCCom32::SetDatabits(uint8_t bits) {
    if (bits != databits_) {
        databits_ = bits;
        Reopen();
    }
}

void T_QCCom32::SetStopbits(uint8_t bits) {
    if (bits != stopbits_) {
        stopbits_ = bits;
        Reopen();
    }
}

void T_QCCom32::SetPort(int32_t port) {
    if (port != port_) {
        port_ = port;
        Reopen();
    }
}

std::string T_QCCom32::EndOfResponse() const {
    std::lock_guard lock(endOfResponseMutex_);
    return endOfResponse_;
}

void T_QCCom32::SetEndOfResponse(const std::string& text) {
    std::lock_guard lock(endOfResponseMutex_);
    endOfResponse_ = text;
}

void T_QCCom32::SetShowErrors(bool show) {
    showErrors_.store(show);
}

// Reads what has arrived. With EndOfResponse empty, or on any thread but the
// GUI thread, it takes what is queued now and returns. Otherwise, on the GUI
// thread, it collects input until the collected text contains EndOfResponse or
// the response timer ticks, keeping the event loop going meanwhile; between
// its passes it sleeps until bytes arrive or an event comes. After the tick it
// takes what has arrived once more before it reports a time-out. A second read
// while one runs gets an empty text.
void T_QCCom32::ReadResponse(std::string& s) {
    std::vector<char> buffer(kReadBufferBytes);
    s.clear();
    // Without an application object no timer and no event loop serve a wait.
    const bool guiThread = platform::OnGuiThread(platform::WithoutApplication::OtherThread);

    // The job thread's drain and a read on the GUI thread can start at the
    // same moment: testing and taking InUse is one step.
    bool expected = false;
    if (!inUse_.compare_exchange_strong(expected, true)) {
        if (guiThread && showErrors_.load()) {
            platform::ShowMessageBox(platform::BoxKind::Plain,
                                     "Port is in use -- operation aborted",
                                     platform::BoxButtons::Ok);
        }
        return;
    }

    if (port_handle_ != nullptr) {
        if (!guiThread || EndOfResponse().empty()) {
            TakeQueued(s);
        } else {
            WaitForEndOfResponse(s, buffer);
        }
    }
    inUse_.store(false);
}

void T_QCCom32::TakeQueued(std::string& s) {
    const int32_t n = GetInCount();
    if (n <= 0) {
        return;
    }
    try {
        s.resize(static_cast<size_t>(n) + 1);
        size_t read = 0;
        if (port_handle_ == nullptr ||
            !port_handle_->Read(s.data(), static_cast<size_t>(n), read)) {
            read = 0;
        }
        s.resize(read);
    } catch (const std::bad_alloc&) {
        s.clear();
    }
}

void T_QCCom32::WaitForEndOfResponse(std::string& s, std::vector<char>& buffer) {
    // What wakes a sleeping pass; made at the first pass that sleeps, so that
    // a wait answered at once costs nothing more than its passes.
    std::unique_ptr<QTimer> poll;
    std::unique_ptr<QSocketNotifier> arrival;
    platform::HighResCounter& clock = platform::SteadyCounter();
    int64_t ticksPerSecond = 0;
    if (!clock.Frequency(ticksPerSecond) || ticksPerSecond <= 0) {
        ticksPerSecond = 1;  // no spin: every pass may sleep
    }
    const int64_t spinEnd = clock.Counter() + kWaitSpinUs * ticksPerSecond / 1000000;
    // Appends what is queued now.
    auto takeArrived = [&] {
        const int32_t n = GetInCount();
        // A handler run by the dispatch below may have closed the port; then
        // nothing more arrives and the wait ends by time-out.
        if (n <= 0 || port_handle_ == nullptr) {
            return;
        }
        // Memory that cannot be had counts as a failed read: the wait goes
        // on, and InUse is released at its end as always.
        try {
            const auto count = static_cast<size_t>(n);
            if (buffer.size() <= count) {
                buffer.resize(count + 1);
            }
            size_t read = 0;
            if (!port_handle_->Read(buffer.data(), count, read)) {
                read = 0;
            }
            s.append(buffer.data(), read);
        } catch (const std::bad_alloc&) {
        }
    };
    // An end text that a handler emptied during the wait is never "found":
    // the wait then ends by time-out.
    auto endFound = [&] {
        const std::string end = EndOfResponse();
        return !end.empty() && s.find(end) != std::string::npos;
    };
    for (;;) {
        timedOut_.store(false);
        responseTimer_->start();  // one countdown for the whole wait
        bool found = false;
        do {
            takeArrived();
            if (endFound()) {
                found = true;
            } else if (clock.Counter() < spinEnd) {
                QCoreApplication::processEvents();
            } else {
                if (poll == nullptr) {
                    poll = std::make_unique<QTimer>();
                    poll->start(kWaitPollMs);
                }
                // The notifier follows the port's descriptor: a handler run
                // during the wait may have closed or reopened the port.
                const int fd = port_handle_ != nullptr ? port_handle_->ReadableDescriptor() : -1;
                if (arrival != nullptr && arrival->socket() != fd) {
                    arrival.reset();
                }
                if (arrival == nullptr && fd >= 0) {
                    arrival = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
                }
                // Handles what is pending, or sleeps until the next event: bytes
                // on the port, the poll timer, the time-out or a window message.
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            }
        } while (!found && !timedOut_.load());
        responseTimer_->stop();
        if (!found) {
            // The time may have run out while a handler of the dispatch held
            // the thread (a modal window stays up for as long as the user
            // likes): what arrived meanwhile is taken once more, so an answer
            // that came is never reported as one that did not.
            takeArrived();
            found = endFound();
            if (found) {
                timedOut_.store(false);
            }
        }
        if (found || !showErrors_.load()) {
            return;
        }
        const auto answer =
            platform::ShowMessageBox(platform::BoxKind::Warning, "Timeout waiting for response.",
                                     platform::BoxButtons::AbortRetry);
        if (answer == platform::BoxAnswer::Abort) {
            return;
        }
    }
}

void T_QCCom32::ResponseTimerTick() {
    timedOut_.store(true);
    responseTimer_->stop();
    DoTimeout();
}

void T_QCCom32::DoTimeout() {
    if (OnTimeout) {
        OnTimeout(this);
    }
}

}  // namespace zelvanor
