// T_QCCom32: the program's only way to the serial port. It owns the open port,
// keeps the line settings and output levels that the next open applies,
// switches DTR, RTS and break, reads the four modem status inputs, reports the
// queue counts, writes strings and reads responses.
//
// Failures reach the caller only through results (false, 0, an empty text);
// nothing throws. A line switch or a status read that the driver refuses
// (an unplugged USB adapter answers every one with EIO) is otherwise ignored,
// but recorded in DriverFailed(), so a job can tell that the port failed
// under it. Open, Close and the settings setters run on the GUI thread;
// during a job the job thread uses the line setters, the status readers and a
// non-waiting ReadResponse.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/CommDriver.h"

class QTimer;

namespace zelvanor {

class T_QCCom32 {
  public:
    using TNotifyEvent = std::function<void(T_QCCom32* sender)>;

    // `driver` opens the ports; null means the system driver (port naming by
    // ZELVANOR_COM<n>). The response timer is created on the calling thread,
    // which must be the GUI thread.
    explicit T_QCCom32(platform::CommDriver* driver = nullptr);
    virtual ~T_QCCom32();
    T_QCCom32(const T_QCCom32&) = delete;
    T_QCCom32& operator=(const T_QCCom32&) = delete;

    bool Open();
    void Close();
    // Why the last Open failed, as the driver tells it (e.g. "Cannot open
    // /dev/ttyUSB0: Permission denied"); empty after an Open that succeeded.
    const std::string& LastError() const { return lastError_; }
    bool SendString(const std::string& s);

    bool GetCts();
    bool GetDsr();
    bool GetRing();
    bool GetRlsd();

    // Reads what has arrived, or waits for EndOfResponse (see the .cpp).
    void ReadResponse(std::string& s);

    // Properties.
    int32_t GetResponseTime() const;
    void SetResponseTime(int32_t ms);
    bool TimedOut() const { return timedOut_.load(); }
    bool Rts() const { return rts_.load(); }
    void SetRts(bool on);
    bool Dtr() const { return dtr_.load(); }
    void SetDtr(bool on);
    bool Break() const { return break_.load(); }
    void SetBreak(bool on);
    int32_t Baud() const { return baud_; }
    void SetBaud(int32_t baud);
    char Parity() const { return parity_; }
    void SetParity(char parity);
    uint8_t Databits() const { return databits_; }
    void SetDatabits(uint8_t bits);
    uint8_t Stopbits() const { return stopbits_; }
    void SetStopbits(uint8_t bits);
    int32_t Port() const { return port_; }
    void SetPort(int32_t port);
    int32_t GetInCount();
    int32_t GetOutCount();
    std::string EndOfResponse() const;
    void SetEndOfResponse(const std::string& text);
    bool ShowErrors() const { return showErrors_.load(); }
    void SetShowErrors(bool show);
    bool GetOpened() const { return port_handle_ != nullptr; }
    bool InUse() const { return inUse_.load(); }
    // Whether a line switch or a status read has failed in the driver since
    // the last ClearDriverFailed (or the component's creation).
    bool DriverFailed() const { return driverFailed_.load(); }
    void ClearDriverFailed() { driverFailed_.store(false); }
    TNotifyEvent OnTimeout;

    // The response timer's tick handler (GUI thread).
    void ResponseTimerTick();

  protected:
    // Called by the response timer's tick; fires OnTimeout when assigned.
    virtual void DoTimeout();

  private:
    void Reopen();
    void Switch(platform::Escape function);
    bool StatusBit(uint32_t bit);
    // The two modes of ReadResponse, entered with InUse held.
    void TakeQueued(std::string& s);
    void WaitForEndOfResponse(std::string& s, std::vector<char>& buffer);

    platform::CommDriver* driver_;
    // The open port; null while closed. Replaced only on the GUI thread and
    // never while a job runs.
    std::unique_ptr<platform::CommPort> port_handle_;
    int32_t port_ = 1;
    int32_t baud_ = 9600;
    char parity_ = 'N';
    uint8_t databits_ = 8;
    uint8_t stopbits_ = 1;
    std::atomic<bool> rts_{false};
    std::atomic<bool> dtr_{false};
    std::atomic<bool> break_{false};
    mutable std::mutex endOfResponseMutex_;
    std::string endOfResponse_;
    std::atomic<bool> timedOut_{false};
    std::unique_ptr<QTimer> responseTimer_;
    std::atomic<bool> showErrors_{true};
    std::atomic<bool> inUse_{false};
    std::atomic<bool> driverFailed_{false};
    std::string lastError_;  // GUI thread only, as Open
};

}  // namespace zelvanor
