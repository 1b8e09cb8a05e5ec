// SPDX-License-Identifier: GPL-3.0-or-later
#include "device.h"

#include <algorithm>
#include <cerrno>
#include <span>
#include <utility>

#include "portinfo.h"
#include "portlist.h"
#include "porturl.h"
#include "tablefile.h"

namespace led {

namespace {

constexpr int kBaudRate = 19200;
constexpr int kFindProgress = 27;
constexpr int kBankProgress = 4094;
constexpr int kSmallReadProgress = 12;
constexpr std::uint16_t kStampSize = 6;
constexpr std::size_t kStampAt = field::kBankStamp;
constexpr std::size_t kChecksummed = field::kChecksummedSize;

std::uint32_t BankAddress(unsigned bank) {
    return static_cast<std::uint32_t>(ReceiverAddress(0, bank));
}

std::uint16_t StoredChecksum(const Image& image) {
    return static_cast<std::uint16_t>(image[kStampAt] << 8 | image[kStampAt + 1]);
}

// The six stamp bytes agree with each other.
bool StampConsistent(std::span<const std::uint8_t, kStampSize> d) {
    const unsigned sum = d[0] << 8 | d[1];
    return sum == ((d[2] << 8 | d[3]) ^ 0x5555u) && sum == ((d[4] << 8 | d[5]) ^ 0xAAAAu);
}

} // namespace

std::string BankContentsText(const BankContents& banks, BankWork work) {
    const auto untouched = [](BankContent c) {
        return c == BankContent::Old || c == BankContent::OldDamaged;
    };
    if (work == BankWork::Repair) {
        // Only bank 0 is written; bank 1 holds the configuration it is repaired from.
        switch (banks[0]) {
        case BankContent::Incomplete:
            return "The receiver's bank 0 holds no configuration (erased or partly written), "
                   "bank 1 its configuration. Reading again repairs bank 0.";
        case BankContent::Repaired:
            return "The receiver's bank 0 holds the configuration of bank 1, not read back, "
                   "bank 1 its configuration.";
        default:
            return {};
        }
    }
    if ((untouched(banks[0]) && untouched(banks[1])) ||
        (banks[0] == BankContent::New && banks[1] == BankContent::New)) {
        return {};
    }
    const auto holds = [](BankContent c) -> std::string {
        switch (c) {
        case BankContent::Old:
            return "the old configuration";
        case BankContent::OldDamaged:
            return "its old, damaged data";
        case BankContent::Incomplete:
            return "neither configuration (erased or partly written)";
        case BankContent::Differs:
            return "data that read back different from the new configuration";
        case BankContent::Unverified:
            return "the new configuration, not read back";
        case BankContent::Repaired:
            return "the configuration of bank 1, not read back";
        case BankContent::New:
            break;
        }
        return "the new configuration";
    };
    return "The receiver's bank 0 holds " + holds(banks[0]) + ", bank 1 " + holds(banks[1]) +
           ". Writing again completes it.";
}

std::string VerifyErrorText(std::uint8_t sequence) {
    return std::string(kVerifyError) + " Htag = " + std::to_string(sequence);
}

std::string IdentityText(const std::uint8_t (&identity)[kIdentitySize]) {
    if (std::all_of(std::begin(identity), std::end(identity),
                    [](std::uint8_t b) { return b == 0xFF; })) {
        return kVersionEmpty;
    }
    const auto end = std::find(std::begin(identity), std::end(identity), std::uint8_t{0});
    const std::string text(std::begin(identity), end);
    const std::string model = text.substr(0, 6);
    const std::string version = text.size() > 8 ? text.substr(8, 4) : std::string();
    return "Model : " + model + "  Version = " + version;
}

std::string OpenFailureHint(const std::string& port, const ECommError& error) {
    // A network port's own account, or a failure after the open, is the detail.
    if (!error.Detail().empty() || error.Code() != comm::kOpen) {
        return PortFailureDetail(port, error);
    }
    return port + ": " + ClassifyOpenError(port, error.SystemError()).text;
}

std::string PortFailureDetail(const std::string& port, const ECommError& error) {
    if (!error.Detail().empty()) {
        return port + ": " + error.Detail();
    }
    return port + ": " + error.what();
}

Device::Device(Feedback& feedback, Image& image)
    : feedback_(feedback), image_(image), link_(feedback, image), ports_(SerialPorts),
      checkPort_(CheckPortNode) {}

template <class Body> bool Device::Run(Body body) {
    // The link pumps the window's events while it waits, so a menu command can
    // arrive in the middle of another; it would take the port from under it.
    if (busy_) {
        return false;
    }
    struct Busy {
        bool& flag;
        explicit Busy(bool& f) : flag(f) { flag = true; }
        ~Busy() { flag = false; }
    } busy(busy_);
    // What a Write left is told with its own failures only.
    struct ClearDetail {
        Link& link;
        ~ClearDetail() { link.SetFailureDetail({}); }
    } clearDetail{link_};
    try {
        return body();
    } catch (const ECommError& error) {
        Fail(error);
        return false;
    }
}

void Device::SetBank(unsigned bank, BankContent content) {
    banks_[bank] = content;
    link_.SetFailureDetail(BankContentsText(Banks()));
}

void Device::ReportPortFailure(const ECommError& error) {
    link_.SetQuiet(false);
    link_.SetLinkError();
    feedback_.Message(MessageKind::Plain,
                      link_.WithDetail(std::string(kTransmitError) + "\n" +
                                       PortFailureDetail(link_.Port().PortName(), error)));
}

void Device::Fail(const ECommError& error) {
    ReportPortFailure(error);
    secondBank_ = false;
    ClosePort();
    feedback_.EnableWrite(true);
    feedback_.SetStatus(kReadyStatus);
    feedback_.SetProgress(0);
}

void Device::ClosePort() noexcept {
    try {
        link_.Port().Close();
    } catch (const ECommError&) {
        // The descriptor is released even when close reports an error; the command
        // is over either way and has nothing left to tell.
    }
}

void Device::Finish() {
    feedback_.SetProgress(0);
    ClosePort();
    feedback_.EnableWrite(true);
    feedback_.SetStatus(kReadyStatus);
}

void Device::NotFound(bool enableWrite) {
    feedback_.SetStatus(kErrorStatus);
    std::string text = kNotFound;
    for (const auto& hint : openFailureHints_) {
        text += "\n" + hint;
    }
    feedback_.Message(MessageKind::Plain, text);
    ClosePort();
    feedback_.SetProgress(0);
    feedback_.SetStatus(kReadyStatus);
    if (enableWrite) {
        feedback_.EnableWrite(true);
    }
}

namespace {
// How long a failed probe of a network port looks for the server's close.
constexpr std::chrono::milliseconds kClosedLook{300};
} // namespace

bool Device::FindTarget() {
    openFailureHints_.clear();
    foundPort_.clear();
    identity_.clear();
    for (const auto& name : ports_()) {
        // Absent, no serial port or not permitted: skipped at once, without the
        // pause that lets a port settle before its probe, and told if no other port
        // answers. The check does not open the port (that would pulse its modem
        // lines once more); a busy port shows at the open.
        if (const PortCheck check = checkPort_(name); check.access != PortAccess::Ok) {
            openFailureHints_.push_back(name + ": " + check.text);
            continue;
        }
        // A local port settles before it is opened. A network port's connection and
        // line settings take round trips of their own: they are made first, and the
        // settling time is what is left of the pause after them, so that a slow
        // network costs the probe no more than the pause.
        const bool remote = IsPortUrl(name);
        const std::size_t hintsBefore = openFailureHints_.size();
        const auto opening = std::chrono::steady_clock::now();
        if (!remote) {
            link_.Pause(kProbePause);
        }
        try {
            link_.Port().Reopen(kBaudRate, name);
            if (remote) {
                const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - opening);
                link_.Pause(std::max(kProbePause - spent, std::chrono::milliseconds::zero()));
            }
        } catch (const ECommError& error) {
            // Taken or changed since the check, or not configurable.
            openFailureHints_.push_back(OpenFailureHint(name, error));
            continue;
        }
        try {
            link_.Port().Purge();
            link_.ClearLinkError();
            link_.SetQuiet(true);
            link_.SendRequest(0, 0, frame::kProbe, frame::Complement(frame::kProbe), 0);
            link_.SetQuiet(false);
        } catch (const ECommError& error) {
            // A port that fails while probed has no receiver to offer. A network
            // port says why (a server that turns a second client away closes the
            // connection at once), and the technician is told it.
            link_.SetQuiet(false);
            link_.SetLinkError();
            if (!error.Detail().empty()) {
                openFailureHints_.push_back(OpenFailureHint(name, error));
            }
        }
        if (link_.LinkError() && remote && openFailureHints_.size() == hintsBefore) {
            // A server that turns a client away may first say so in words ("Port
            // already in use") and then close: the words are no answer, the close
            // is the reason. A short look tells a closed connection from a silent one.
            try {
                // The words may still be arriving: each piece is dropped, until the
                // close shows or the line stays quiet.
                const auto until = std::chrono::steady_clock::now() + kClosedLook;
                do {
                    link_.Port().Purge();
                    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        until - std::chrono::steady_clock::now());
                    if (left.count() <= 0) {
                        break;
                    }
                    link_.Port().WaitReadable(left);
                } while (link_.Port().BytesWaiting() > 0);
            } catch (const ECommError& error) {
                if (!error.Detail().empty()) {
                    openFailureHints_.push_back(OpenFailureHint(name, error));
                }
            }
        }
        if (!link_.LinkError()) {
            foundPort_ = name;
            return true;
        }
        ClosePort();
    }
    return false;
}

bool Device::ReadBlock(std::uint32_t address, std::uint16_t length, unsigned bank,
                       std::vector<std::uint8_t>& data) {
    data.clear();
    std::vector<std::uint8_t> reply;
    const bool sent =
        link_.SendRequest(address, length, frame::kRead, frame::Complement(frame::kRead),
                          static_cast<std::uint16_t>(bank));
    if (!sent || !link_.ReceiveFrame(reply)) {
        if (!link_.LinkError()) {
            // The port was closed, so the link has shown nothing yet.
            link_.SetLinkError();
            feedback_.Message(MessageKind::Plain, kTransmitError);
            feedback_.SetStatus(kReadyStatus);
            feedback_.SetProgress(0);
        }
        return false;
    }
    if (link_.LinkError()) {
        return false;
    }
    const auto plain = frame::UnescapeFrame(reply);
    const auto payload = frame::ReplyData(plain, length);
    if (!payload) {
        // Too short to hold what was asked for: never read past it.
        link_.FailExchange(false);
        return false;
    }
    data.assign(payload->begin(), payload->end());
    return true;
}

std::string Device::ReadFirmwareId() {
    feedback_.SetProgressMax(kSmallReadProgress);
    feedback_.SetProgress(0);
    std::vector<std::uint8_t> data;
    if (!ReadBlock(kIdentityAddress, kIdentitySize, 0, data)) {
        return {};
    }
    std::uint8_t identity[kIdentitySize] = {};
    std::copy(data.begin(), data.end(), identity);
    identity_ = IdentityText(identity);
    return identity_;
}

bool Device::CheckBankStamp(unsigned bank) {
    feedback_.SetProgressMax(kSmallReadProgress);
    feedback_.SetProgress(0);
    std::vector<std::uint8_t> d;
    if (!ReadBlock(BankAddress(bank) + kStampAt, kStampSize, bank, d)) {
        return false;
    }
    return StampConsistent(std::span<const std::uint8_t, kStampSize>(d.data(), kStampSize));
}

std::optional<bool> Device::BankDataSound(unsigned bank) {
    feedback_.SetStatus(kReadStatus);
    feedback_.SetProgressMax(kBankProgress);
    feedback_.SetProgress(0);
    std::vector<std::uint8_t> data;
    if (!ReadBlock(BankAddress(bank), static_cast<std::uint16_t>(kImageSize), bank, data)) {
        return std::nullopt;
    }
    Image bytes{};
    std::copy(data.begin(), data.end(), bytes.begin());
    return ImageChecksum(bytes) == StoredChecksum(bytes) &&
           StampConsistent(
               std::span<const std::uint8_t, kStampSize>(bytes.data() + kStampAt, kStampSize));
}

void Device::WriteBank(unsigned bank) {
    const auto b = static_cast<std::uint16_t>(bank);
    const std::uint32_t first = BankAddress(bank);
    const auto erase = frame::kErase;
    const auto write = frame::kWrite;

    feedback_.SetStatus(secondBank_ ? kWaitingStatus : kEraseStatus);
    feedback_.SetProgressMax(kFindProgress);
    feedback_.SetProgress(0);
    link_.SendRequest(first, 0, erase, frame::Complement(erase), b);
    link_.SendRequest(kSecondEraseAddress + field::kBankStride * bank, 0, erase,
                      frame::Complement(erase), b);
    if (link_.LinkError()) {
        ClosePort();
        return;
    }
    feedback_.SetStatus(secondBank_ ? kWaitingStatus : kWriteStatus);
    feedback_.SetProgressMax(static_cast<int>(kImageSize));
    feedback_.SetProgress(0);
    // The second frame reaches 4 bytes past the image; the link sends those as 0xFF.
    for (const std::uint32_t address : {first, first + kSecondWriteOffset}) {
        link_.SendRequest(address, kWriteBlock, write, frame::Complement(write), b);
        if (link_.LinkError()) {
            ClosePort();
            return;
        }
    }
}

bool Device::Read(const std::function<void()>& show, Image* raw) {
    return Run([this, &show, raw] {
        stopped_ = false;
        work_ = BankWork::Repair;
        banks_[0] = BankContent::Old;
        banks_[1] = BankContent::Old;
        feedback_.SetProgressMax(kFindProgress);
        feedback_.SetProgress(0);
        link_.ClearLinkError();
        if (!FindTarget()) {
            NotFound(false);
            return false;
        }
        feedback_.SetStatus(kReadStatus);
        feedback_.SetProgressMax(kBankProgress);
        feedback_.SetProgress(0);
        std::vector<std::uint8_t> data;
        if (!ReadBlock(BankAddress(0), static_cast<std::uint16_t>(kImageSize), 0, data)) {
            ClosePort();
            return false;
        }
        // The read data: bank 0's, unless bank 0 is damaged and bank 1 stands in.
        Image work{};
        std::copy(data.begin(), data.end(), work.begin());
        bool fromBank1 = false;
        link_.ClearLinkError();
        if (ImageChecksum(work) != StoredChecksum(work)) {
            if (CheckBankStamp(1)) {
                // The bar counts this read's bytes like the first one's.
                feedback_.SetProgressMax(kBankProgress);
                feedback_.SetProgress(0);
                if (!ReadBlock(BankAddress(1), kShortBankRead, 1, data)) {
                    ClosePort();
                    return false;
                }
                // Bytes 4096 to 4099 stay bank 0's: the repair stamps over them and
                // only bytes 0 to 4093 reach the image.
                std::copy(data.begin(), data.end(), work.begin());
                fromBank1 = true;
                if (ImageChecksum(work) == StoredChecksum(work)) {
                    // Asked to stop before bank 0 is erased: the receiver stays as it
                    // was, and nothing is taken.
                    if (stopRequested_) {
                        stopped_ = true;
                        Finish();
                        return false;
                    }
                    try {
                        if (!RepairBank0(work)) {
                            stopped_ = true;
                            Finish();
                            return false;
                        }
                    } catch (const ECommError& error) {
                        // A port that fails here ends the read as an unanswered
                        // request does: the failure, then "Read Error!".
                        ReportPortFailure(error);
                        feedback_.SetStatus(kReadyStatus);
                        feedback_.SetProgress(0);
                    }
                    if (link_.LinkError()) {
                        feedback_.Message(MessageKind::Plain, link_.WithDetail(kReadError));
                        Finish();
                        return false;
                    }
                } else if (!feedback_.AskYesNo(kConfirmCopy)) {
                    // Bank 1's data do not match its own checksum either: no bank
                    // vouches for what was read.
                    Finish();
                    return false;
                }
            } else if (link_.LinkError()) {
                // The stamp's read failed ("Transmit Error!" is shown): nothing is
                // known of bank 1, and no answer makes the read a success.
                ClosePort();
                return false;
            } else if (!feedback_.AskYesNo(kConfirmCopy)) {
                Finish();
                return false;
            }
        }
        const bool repaired = banks_[0] == BankContent::Repaired;
        // The receiver was written during a Read: the technician is told so.
        feedback_.Message(MessageKind::Plain,
                          repaired ? std::string(kReadSuccess) + "\n" + kRepairedDetail
                                   : std::string(kReadSuccess));
        if (raw != nullptr) {
            *raw = work;
            if (fromBank1) {
                // Bank 1's bytes 4096 to 4099 were not read, but its stamp was found
                // consistent: they are its checksum's two XORs.
                const unsigned sum = StoredChecksum(work);
                const unsigned x = sum ^ 0x5555u;
                const unsigned y = sum ^ 0xAAAAu;
                (*raw)[kStampAt + 2] = static_cast<std::uint8_t>(x >> 8);
                (*raw)[kStampAt + 3] = static_cast<std::uint8_t>(x);
                (*raw)[kStampAt + 4] = static_cast<std::uint8_t>(y >> 8);
                (*raw)[kStampAt + 5] = static_cast<std::uint8_t>(y);
            }
        }
        if (IsOwnModel(work)) {
            // The image keeps its own stamp: a read changes only the data.
            std::copy_n(work.begin(), kChecksummed, image_.begin());
        } else {
            feedback_.Message(MessageKind::Plain, kSiblingModel);
            CopyCapcodeAndFrequency(image_, work);
        }
        // The window shows the new image while the port is still open, before the
        // command ends.
        if (show) {
            show();
        }
        Finish();
        return true;
    });
}

bool Device::RepairBank0(const Image& bank1) {
    // The link writes from the configuration image, so bank 1's data stand in it
    // for the length of the write; the image comes back on every way out.
    struct Restore {
        Device& device;
        const Image saved;
        ~Restore() {
            device.image_ = saved;
            device.secondBank_ = false;
        }
    } restore{*this, image_};
    AtWholePoint();
    // The hook may have waited: a stop asked meanwhile leaves bank 0 as it is.
    if (stopRequested_) {
        return false;
    }
    secondBank_ = true;
    image_ = bank1;
    StampImage(image_);
    // A failure from here on tells what bank 0 was left holding.
    banks_[0] = BankContent::Incomplete;
    link_.SetFailureDetail(BankContentsText(Banks(), BankWork::Repair));
    WriteBank(0);
    if (!link_.LinkError()) {
        banks_[0] = BankContent::Repaired;
        link_.SetFailureDetail({});
    }
    return true;
}

bool Device::StartWriteOrVerify() {
    feedback_.EnableWrite(false);
    link_.ClearLinkError();
    feedback_.SetStatus(kVerifyStatus);
    feedback_.SetProgressMax(kFindProgress);
    feedback_.SetProgress(0);
    if (!FindTarget()) {
        NotFound(true);
        return false;
    }
    return true;
}

bool Device::Write() {
    return Run([this] {
        stopped_ = false;
        work_ = BankWork::Write;
        banks_[0] = BankContent::Old;
        banks_[1] = BankContent::Old;
        if (!StartWriteOrVerify()) {
            return false;
        }
        bool refused = false;
        const std::string identity = ReadFirmwareId();
        if (identity.size() >= 14 && identity.compare(8, 6, "POCSAG") == 0) {
            feedback_.Message(MessageKind::Plain, kNotFlex);
            refused = true;
        }
        const bool stamp0 = CheckBankStamp(0);
        const bool stamp1 = CheckBankStamp(1);
        // A bank counts as intact when its stamp is consistent and, where it decides
        // the order, its data agree with the stamp: the bank written last must be
        // one that holds a configuration, or an interrupted Write leaves none.
        bool intact[2] = {stamp0, stamp1};
        if (!refused && (stamp0 || stamp1)) {
            if (stopRequested_) {
                stopped_ = true;
                Finish();
                return false;
            }
            // The bank the stamps would keep for last; when its data are damaged, the
            // other (if its stamp is consistent) must prove sound to take its place.
            const unsigned last = stamp0 ? 0u : 1u;
            for (const unsigned bank : {last, 1 - last}) {
                if (!intact[bank]) {
                    break;
                }
                const std::optional<bool> sound = BankDataSound(bank);
                if (!sound) {
                    // "Transmit Error!" is shown; nothing was erased.
                    Finish();
                    return false;
                }
                intact[bank] = *sound;
                if (*sound) {
                    break;
                }
            }
            feedback_.SetStatus(kVerifyStatus);
            feedback_.SetProgressMax(kFindProgress);
            feedback_.SetProgress(0);
        }
        if (!intact[0] && !intact[1] && !feedback_.AskYesNo(kConfirmOverwrite)) {
            refused = true;
        }
        if (refused) {
            Finish();
            return false;
        }
        banks_[0] = intact[0] ? BankContent::Old : BankContent::OldDamaged;
        banks_[1] = intact[1] ? BankContent::Old : BankContent::OldDamaged;
        // Asked to stop before anything is erased: the receiver stays as it was.
        if (stopRequested_) {
            stopped_ = true;
            Finish();
            return false;
        }
        StampImage(image_);
        // The damaged bank first, so that an interrupted write leaves the intact one.
        const bool bank0First = !intact[0] && intact[1];
        const unsigned order[2] = {bank0First ? 0u : 1u, bank0First ? 1u : 0u};
        for (int step = 0; step < 2 && !link_.LinkError(); ++step) {
            const unsigned bank = order[step];
            AtWholePoint();
            // Asked to stop with every bank whole (before the first bank, or with one
            // written and read back), also while the hook waited: the bank about to be
            // erased keeps what it holds.
            if (stopRequested_) {
                secondBank_ = false;
                stopped_ = true;
                Finish();
                return false;
            }
            secondBank_ = step == 1;
            SetBank(bank, BankContent::Incomplete);
            WriteBank(bank);
            if (link_.LinkError()) {
                secondBank_ = false;
                feedback_.EnableWrite(true);
                feedback_.Message(MessageKind::Plain, link_.WithDetail(kTransmitError));
                feedback_.SetProgress(0);
                ClosePort();
                feedback_.SetStatus(kReadyAfterBankStatus);
                return false;
            }
            SetBank(bank, BankContent::Unverified);
            feedback_.SetStatus(step == 0 ? kReadStatus : kWaitingStatus);
            feedback_.SetProgressMax(kBankProgress);
            feedback_.SetProgress(0);
            std::vector<std::uint8_t> data;
            if (!ReadBlock(BankAddress(bank), static_cast<std::uint16_t>(kImageSize), bank, data)) {
                secondBank_ = false;
                feedback_.EnableWrite(true);
                ClosePort();
                return false;
            }
            if (!std::equal(image_.begin(), image_.end(), data.begin())) {
                secondBank_ = false;
                SetBank(bank, BankContent::Differs);
                feedback_.Message(MessageKind::Plain,
                                  link_.WithDetail(VerifyErrorText(link_.Sequence())));
                Finish();
                return false;
            }
            SetBank(bank, BankContent::New);
        }
        secondBank_ = false;
        const bool ok = !link_.LinkError();
        feedback_.Message(MessageKind::Plain, ok ? kTransmitSuccess : kTransmitError);
        Finish();
        return ok;
    });
}

bool Device::Verify(std::vector<std::uint8_t>* bank0) {
    return Run([this, bank0] {
        if (!StartWriteOrVerify()) {
            return false;
        }
        feedback_.SetStatus(kReadStatus);
        feedback_.SetProgressMax(kBankProgress);
        feedback_.SetProgress(0);
        std::vector<std::uint8_t> data;
        if (!ReadBlock(BankAddress(0), kShortBankRead, 0, data)) {
            feedback_.EnableWrite(true);
            ClosePort();
            return false;
        }
        if (bank0 != nullptr) {
            *bank0 = data;
        }
        // The stamp is not compared: a window changed since the last write still
        // verifies when its data match.
        if (!std::equal(image_.begin(), image_.begin() + kChecksummed, data.begin())) {
            feedback_.Message(MessageKind::Plain, VerifyErrorText(link_.Sequence()));
            Finish();
            return false;
        }
        const bool ok = !link_.LinkError();
        feedback_.Message(MessageKind::Plain, ok ? kVerifySuccess : kVerifyError);
        Finish();
        return ok;
    });
}

bool Device::CheckFirmware() {
    return Run([this] {
        link_.ClearLinkError();
        if (!FindTarget()) {
            NotFound(false);
            return false;
        }
        const std::string text = ReadFirmwareId();
        feedback_.Message(MessageKind::Plain, text.empty() ? kFirmwareReadError : text);
        ClosePort();
        feedback_.SetProgress(0);
        return !text.empty();
    });
}

} // namespace led
