// SPDX-License-Identifier: GPL-3.0-or-later
// The serial port: one synchronous, byte-oriented port over a termios device, or
// a Windows COM port (one file per platform: commport_posix.cpp, commport_win32.cpp).
// Every failed system call raises ECommError with the operation's code and the
// system's error (errno; GetLastError on Windows).
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace led {

// Codes carried by ECommError: which operation failed.
namespace comm {
inline constexpr std::uint8_t kSetBaudRate = 1;   // applying a new baud rate to the open port
inline constexpr std::uint8_t kNameWhileOpen = 6; // SetPortName on an open port
inline constexpr std::uint8_t kNotOpen = 7;       // Write/ReadByte/BytesWaiting/Purge while closed
inline constexpr std::uint8_t kOpen = 8;          // the device is absent or held by someone else
inline constexpr std::uint8_t kWrite = 9;
inline constexpr std::uint8_t kRead = 10; // includes a port that vanished (read returned nothing)
inline constexpr std::uint8_t kClose = 11;
inline constexpr std::uint8_t kPurge = 12;
inline constexpr std::uint8_t kGetSettings = 14;
inline constexpr std::uint8_t kSetSettings = 15;
inline constexpr std::uint8_t kQueueSizes = 16; // Windows only: Linux has no queue sizes
inline constexpr std::uint8_t kQueueState = 18;
} // namespace comm

class ECommError : public std::exception {
  public:
    // Keeps the system's last error (errno, or GetLastError) as it is at construction.
    explicit ECommError(std::uint8_t code);
    ECommError(std::uint8_t code, int systemError);
    // With a technician's account of the failure where the system's error alone says
    // too little (a network port: the server, and what it did).
    ECommError(std::uint8_t code, int systemError, std::string detail);

    std::uint8_t Code() const noexcept { return code_; }
    int SystemError() const noexcept { return systemError_; }
    // The account given at construction; empty for none.
    const std::string& Detail() const noexcept { return detail_; }
    // "Serial port error <code>" and the account, else, when there is one, the
    // system's text for the error.
    const char* what() const noexcept override { return text_.c_str(); }

  private:
    std::uint8_t code_;
    int systemError_;
    std::string detail_;
    std::string text_;
};

// What the link asks of a serial port. TCommPort is the port the programs use; a
// stand-in lets the fuzz targets feed the link any bytes without a device.
class SerialPort {
  public:
    virtual ~SerialPort() = default;
    virtual void Reopen(int baud, const std::string& name) = 0;
    virtual void Close() = 0;
    virtual void Write(const std::uint8_t* data, std::size_t count) = 0;
    virtual std::uint8_t ReadByte() = 0;
    virtual int BytesWaiting() = 0;
    virtual void Purge() = 0;
    // Waits for a byte, but at least `gather`, at most `timeout` (see TCommPort).
    virtual void WaitReadable(std::chrono::milliseconds timeout,
                              std::chrono::milliseconds gather = {}) const = 0;
    // The bytes written that have not yet left for the line; 0 where that cannot be
    // told (a stand-in port). Never raises: a port that cannot tell says 0.
    virtual int OutputQueued() noexcept { return 0; }
    // How much longer than a local line the first byte of an answer may take to
    // arrive (a network's round trip); the link waits that much more for it.
    virtual std::chrono::milliseconds AnswerAllowance() const noexcept { return {}; }
    // A descriptor that polls readable when a byte may have come (tests wait on it);
    // -1 when there is none.
    virtual int PollHandle() const noexcept { return -1; }
    virtual bool IsOpen() const noexcept = 0;
    virtual const std::string& PortName() const noexcept = 0;
};

class TCommPort final : public SerialPort {
  public:
    // "/dev/ttyS0"; "COM1" on Windows.
    static const char* const kDefaultPortName;
    static constexpr int kDefaultBaudRate = 9600;

    // How long a write may take: its bytes at perByte each, plus extra. There is no
    // flow control, so only a stalled adapter or driver makes a write take longer
    // than its bytes need on the line (half a millisecond each at 19200 baud): it
    // then fails with code 9 and a time-out instead of hanging. Close gives the
    // bytes still queued as long, plus closeExtra, before it puts the settings back.
    struct WriteBound {
        std::chrono::milliseconds perByte{2};
        std::chrono::milliseconds extra{5000};
        // Close's wait is shorter: the command is over, and nobody waits for an answer.
        std::chrono::milliseconds closeExtra{500};
    };

    TCommPort();
    // Closes the port if it is open; a failure to close is not raised from here.
    ~TCommPort() override;
    TCommPort(const TCommPort&) = delete;
    TCommPort& operator=(const TCommPort&) = delete;

    // Tests shorten it; applied by the next Open on Windows, at once elsewhere.
    void SetWriteBound(WriteBound bound) noexcept { writeBound_ = bound; }
    // Tests stand in for the driver's count of bytes still queued for output (a
    // pseudo-terminal has no queue of its own to count); none: the driver's.
    void SetOutputQueueProbe(std::function<int()> probe) { outputProbe_ = std::move(probe); }

    // Opens the port by its path with 8N1 raw settings at the configured baud rate,
    // RTS raised, DTR lowered, no flow control, exclusively; purges stale input.
    // Does nothing when already open.
    void Open();
    // Lets the bytes still queued leave (for as long as the write bound gives them;
    // those of a stalled adapter are discarded), puts back the line settings the
    // device had before Open (another program may share the device), then closes it.
    // DTR stays low throughout.
    void Close() override;
    // Stores the rate; on an open port applies it at once (code 1, old rate kept, on failure).
    void SetBaudRate(int baud);
    // Code 6 while open.
    void SetPortName(const std::string& name);
    // Close, SetBaudRate, SetPortName, Open.
    void Reopen(int baud, const std::string& name) override;
    // Writes the whole block; a null or empty block writes nothing. A block that does
    // not go out within the write bound raises code 9 with the system's time-out error.
    void Write(const std::uint8_t* data, std::size_t count) override;
    // Reads one byte that BytesWaiting reported; never waits. The bytes the system
    // has queued are taken in one read and handed out one by one, so a reply costs a
    // system call per arrival rather than per byte.
    std::uint8_t ReadByte() override;
    // The bytes taken but not yet handed out, or else those the system has queued.
    int BytesWaiting() override;
    // Discards the receive queue, then the transmit queue.
    void Purge() override;
    // Waits until a byte can be read or the time is up, but at least `gather` (which
    // lets bytes still on their way arrive together). A closed port, or one that
    // reports a hang-up or an error instead of data, waits the whole time, as a
    // plain sleep would: the caller's polls then run out as they always did.
    void WaitReadable(std::chrono::milliseconds timeout,
                      std::chrono::milliseconds gather = {}) const override;

    // The driver's output queue (TIOCOUTQ; the COMSTAT's cbOutQue on Windows).
    int OutputQueued() noexcept override;

    bool IsOpen() const noexcept override { return fd_ >= 0; }
    const std::string& PortName() const noexcept override { return portName_; }
    int BaudRate() const noexcept { return baud_; }
    // The open file descriptor, -1 while closed (for tests that inspect the settings).
    // On Windows the port's HANDLE, which has 32 significant bits there.
    int Handle() const noexcept { return fd_; }
    int PollHandle() const noexcept override { return fd_; }

  private:
    // Applies the line settings; 0 on success, else the system error of the failing call.
    static int ApplySettings(int fd, int baud);
    void RequireOpen() const;

    // Closes the descriptor after putting back the line settings it had before Open.
    void Release() noexcept;
    // Waits while bytes are queued for output, within the write bound for them; false
    // when they did not all leave.
    bool DrainOutput() noexcept;
    // The driver's own count for OutputQueued; 0 when it cannot tell.
    int SystemOutputQueued() const noexcept;

    // The line settings the device had before Open, put back at Close.
    struct SavedSettings;
    std::unique_ptr<SavedSettings> saved_;
    std::string portName_ = kDefaultPortName;
    int baud_ = kDefaultBaudRate;
    WriteBound writeBound_;
    std::function<int()> outputProbe_;
    int fd_ = -1;
    std::array<std::uint8_t, 4096> received_{};
    std::size_t next_ = 0; // the next byte of received_ to hand out
    std::size_t end_ = 0;  // one past the last byte taken
};

} // namespace led
