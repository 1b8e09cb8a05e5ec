// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver commands: finding the receiver, reading its firmware identity and
// its bank stamps, and the Read, Write, Verify and Check Firmware sequences with
// every message, status text and progress step they show. Plain C++ talking to the
// feedback seam only, so the window and the command-line companion run the same
// sequences.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "feedback.h"
#include "image.h"
#include "link.h"
#include "portinfo.h"

namespace led {

inline constexpr const char* kNotFound = "The target board is not found !";
inline constexpr const char* kReadSuccess = "Read Sucess!";
inline constexpr const char* kReadError = "Read Error!";
inline constexpr const char* kFirmwareReadError = "Read Error !";
inline constexpr const char* kSiblingModel =
    "The data of KTRV is not correct format for Vantorelix LED sign, copy capcode and "
    "frequency Only !";
inline constexpr const char* kConfirmCopy = "Data Can not be confirmed ! Are you sure to copy it ?";
inline constexpr const char* kConfirmOverwrite =
    "The program data is wrong ! Are you sure to overwrite ?";
inline constexpr const char* kNotFlex = "The firmware is not FLEX ! ";
inline constexpr const char* kTransmitSuccess = "Transmit Success!";
inline constexpr const char* kVerifySuccess = "Verify Success!";
inline constexpr const char* kVerifyError = "Verify Error!";
inline constexpr const char* kVersionEmpty = "The version field is empty!";

inline constexpr const char* kErrorStatus = " Error";
inline constexpr const char* kReadStatus = " Read ......";
inline constexpr const char* kEraseStatus = " Erase ......";
inline constexpr const char* kWriteStatus = " Write ......";
inline constexpr const char* kWaitingStatus = " Waiting ......";
inline constexpr const char* kVerifyStatus = " Verify ......";
inline constexpr const char* kReadyAfterBankStatus = " Ready ......";

// Receiver addresses outside the configuration banks.
inline constexpr std::uint32_t kSecondEraseAddress = 0x90000;
inline constexpr std::uint32_t kIdentityAddress = 0xEFFE0;
inline constexpr std::uint16_t kIdentitySize = 12;
// Each bank is written in two overlapping frames of this many bytes, the second
// starting this far into the bank.
inline constexpr std::uint16_t kWriteBlock = 2054;
inline constexpr std::uint16_t kSecondWriteOffset = 2050;
// Verify reads this much of bank 0; the repair this much of bank 1.
inline constexpr std::uint16_t kShortBankRead = 4096;

// What a bank of the receiver holds during and after a Write.
enum class BankContent {
    Old,        // as before the Write: the old configuration
    OldDamaged, // as before the Write, whose stamp was already inconsistent
    Incomplete, // erased or partly written: neither configuration
    Differs,    // written, but read back different from the image
    Unverified, // written whole (every frame acknowledged) but not read back
    New,        // written and read back equal to the image
    Repaired,   // Read's repair: rewritten from bank 1's data, not read back
};
using BankContents = std::array<BankContent, 2>;
// What changed the banks: a Write, or Read's repair of bank 0 from bank 1.
enum class BankWork { Write, Repair };
// The line that tells a technician what a Write that did not finish left in the
// receiver: each bank's content and that writing again completes it. For Read's
// repair: what bank 0 holds beside bank 1's configuration, and that reading again
// repairs it. Empty when both banks are as they were.
std::string BankContentsText(const BankContents& banks, BankWork work = BankWork::Write);
// The line after "Read Sucess!" when the Read rewrote bank 0 from bank 1.
inline constexpr const char* kRepairedDetail =
    "The receiver's bank 0 read as damaged, so this Read rewrote it from bank 1.";

// "Verify Error! Htag = <sequence>": the mismatch message of Write and Verify.
std::string VerifyErrorText(std::uint8_t sequence);
// "Model : <model>  Version = <version>" from the 12 identity bytes, cut at the first
// zero; "The version field is empty!" when all twelve are 0xFF.
std::string IdentityText(const std::uint8_t (&identity)[kIdentitySize]);
// A line for the not-found message about a port that could not be opened: the
// port, then the wording of the port check ("/dev/ttyS0: busy: in use by another
// program", "/dev/null: not a serial port"), or the port's error when it opened
// but could not be set up.
std::string OpenFailureHint(const std::string& port, const ECommError& error);
// The line that follows "Transmit Error!" when the port itself failed.
std::string PortFailureDetail(const std::string& port, const ECommError& error);

class Device {
  public:
    using PortLister = std::function<std::vector<std::string>()>;
    using PortChecker = std::function<PortCheck(const std::string&)>;

    static constexpr std::chrono::milliseconds kProbePause{500};

    // The link sends write data from image, and Read puts the receiver's data into
    // it; both must outlive the device. Ports are listed by SerialPorts().
    Device(Feedback& feedback, Image& image);

    Link& GetLink() noexcept { return link_; }
    // The one sleep of the link's polls and of the pause before each probe.
    void SetSleep(Link::Sleep sleep) { link_.SetSleep(std::move(sleep)); }
    void SetPortLister(PortLister lister) { ports_ = std::move(lister); }
    // Tells whether a listed port can be opened, before its pause and probe;
    // CheckPortNode unless replaced (for a port that is no device).
    void SetPortChecker(PortChecker checker) { checkPort_ = std::move(checker); }
    // Every frame on the line goes to sink as well (none when null).
    void SetTrace(TraceSink* sink) noexcept { link_.SetTrace(sink); }
    // The port on which the last FindTarget found the receiver; empty when it found none.
    const std::string& FoundPort() const noexcept { return foundPort_; }
    // The last firmware identity read since then (Check Firmware, Write); empty when none.
    const std::string& Identity() const noexcept { return identity_; }
    // True while a command runs (the window pumps events meanwhile); a command
    // started then is ignored.
    bool Busy() const noexcept { return busy_; }

    // What each bank holds as far as the last Write (or Read's repair of bank 0) got;
    // both Old before either changed the receiver. May be read from another thread
    // while a command runs. A bank is being written while it is Incomplete or
    // Unverified.
    BankContents Banks() const noexcept { return {banks_[0].load(), banks_[1].load()}; }
    // Banks() in words, as the command that changed them tells it (BankContentsText).
    std::string BanksText() const { return BankContentsText(Banks(), work_.load()); }
    // Asks a running (or the next) Write to stop at the next point where every bank
    // is whole: before the first erase, or once the first bank is written and read
    // back; and a Read before its repair of bank 0 (a repair asked to stop while it
    // runs is finished, and the Read then ends as it would: nothing waits after it).
    // Safe from another thread or a signal handler; it stays asked.
    void RequestStop() noexcept { stopRequested_ = true; }
    // True when the last Write or Read ended because a stop was asked (no message
    // shown): nothing taken, and each bank as Banks() tells.
    bool Stopped() const noexcept { return stopped_; }
    // Called where every bank is whole and a bank is about to be erased: before each
    // bank of a Write and before Read's repair of bank 0 (a suspension waits for it).
    void SetWholePointHook(std::function<void()> hook) { wholePoint_ = std::move(hook); }

    // The commands. Each ends with the port closed; a port that fails (a pulled
    // adapter) ends it like a failed exchange, with the port and the system's error
    // after "Transmit Error!".
    // True when the image took the receiver's data; `show` then shows the image
    // before the command ends. When raw is given it receives the 4,100 bytes the
    // receiver held, as read, whatever their model (a backup), whenever the image
    // took them.
    bool Read(const std::function<void()>& show = {}, Image* raw = nullptr);
    // Stamps the image and writes it into both banks. True on "Transmit Success!".
    bool Write();
    // Compares bank 0 with the image. True on "Verify Success!". When bank0 is given
    // it receives the receiver's data (4096 bytes) whenever they were read.
    bool Verify(std::vector<std::uint8_t>* bank0 = nullptr);
    // Shows the firmware identity. True when the identity was read.
    bool CheckFirmware();

    // The steps of the commands; the port must be open for all but FindTarget.
    // Probes each listed port; true with the port open on the first that acknowledges.
    // A port that cannot be opened is skipped at once, without the pause before a
    // probe, and named in the not-found message.
    bool FindTarget();
    // The identity text, "The version field is empty!", or empty when the exchange failed.
    std::string ReadFirmwareId();
    // Whether the six stamp bytes of the bank agree with each other; false when the
    // link-error flag is set, now or before.
    bool CheckBankStamp(unsigned bank);
    // Erases the bank and writes the image into it; on failure the link-error flag is
    // set and the port closed.
    void WriteBank(unsigned bank);
    // While set, WriteBank shows " Waiting ......" instead of its own steps.
    void SetSecondBank(bool second) noexcept { secondBank_ = second; }

  private:
    template <class Body> bool Run(Body body);
    // Sends a read request and receives the reply's data. A failed exchange (the link
    // has shown it) or a reply too short to hold the data (shown here the same way)
    // returns false with the link-error flag set.
    // The common start of Write and Verify: Write1 disabled, " Verify ......", the
    // receiver found (or the not-found ending). True when it was found.
    bool StartWriteOrVerify();
    bool ReadBlock(std::uint32_t address, std::uint16_t length, unsigned bank,
                   std::vector<std::uint8_t>& data);
    // Rewrites bank 0 from bank 1's data (status " Waiting ......"); the image is
    // the same afterwards. False, nothing erased, when a stop was asked by the time
    // the whole-point hook returned.
    bool RepairBank0(const Image& bank1);
    // Reads the whole bank and tells whether its data agree with its stamp; empty
    // when the read failed (the link has shown it).
    std::optional<bool> BankDataSound(unsigned bank);
    // " Error", the not-found message, port closed, progress 0, " Ready".
    void NotFound(bool enableWrite);
    // Ends a command: progress 0, port closed, Write1 enabled, " Ready".
    void Finish();
    void ClosePort() noexcept;
    // "Transmit Error!" with the port and its error; the link-error flag set.
    void ReportPortFailure(const ECommError& error);
    // Ends a command whose port failed.
    void Fail(const ECommError& error);

    Feedback& feedback_;
    Image& image_;
    Link link_;
    PortLister ports_;
    PortChecker checkPort_;
    std::string foundPort_;
    std::string identity_;
    std::vector<std::string> openFailureHints_;
    // A bank's content changes; the link's failure detail follows it.
    void SetBank(unsigned bank, BankContent content);
    bool secondBank_ = false;
    bool busy_ = false;
    std::array<std::atomic<BankContent>, 2> banks_{BankContent::Old, BankContent::Old};
    std::atomic<BankWork> work_{BankWork::Write};
    std::atomic<bool> stopRequested_ = false;
    bool stopped_ = false;
    std::function<void()> wholePoint_;
    void AtWholePoint() {
        if (wholePoint_) {
            wholePoint_();
        }
    }
};

} // namespace led
