// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver commands against the emulator on a pseudo-terminal, through the
// feedback recorder: one table of scenarios, each checked for the messages in
// order, the questions, the last status, Write1, the port, the requests the
// receiver saw, its memory afterwards and the configuration image afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "await_receiver.h"
#include "bare_pty.h"
#include "child.h"
#include "configs.h"
#include "device.h"
#include "emulator.h"
#include "image.h"
#include "recorder.h"
#include "scripted_port.h"
#include "tablefile.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using led::Device;
using led::Image;
namespace frame = led::frame;
namespace sim = led::sim;

// A bank as the scenarios see it: its 4,100 bytes and the 4 the second write frame
// carries beyond them.
constexpr std::size_t kBankSpan = led::kImageSize + 4;

Bytes BankBytes(const Image& image) {
    Bytes bank(image.begin(), image.end());
    bank.insert(bank.end(), 4, 0xFF);
    return bank;
}

Bytes BankOf(const sim::Receiver& receiver, int bank) {
    const auto memory = receiver.Memory();
    const auto first = memory.begin() + sim::kBankAddress[bank];
    return Bytes(first, first + kBankSpan);
}

using led::test::ReceiverConfig;
using led::test::Stamped;

// What the window shows: other data, its stamp left stale by the edits.
Image WindowImage() {
    Image image = led::StartImage();
    led::StampImage(image);
    image[0x20] ^= 0x44;
    image[0x400] = 0xA5;
    return image;
}

// Data of another receiver model: the model text does not start "SIGN  ".
Image OtherModelConfig(const char* model) {
    Image image = ReceiverConfig();
    std::fill_n(image.begin() + led::field::kModelText, led::field::kModelTextSize, 0);
    std::copy_n(model, std::char_traits<char>::length(model),
                image.begin() + led::field::kModelText);
    image[0x200] = 0x77; // a byte the partial copy does not take
    return Stamped(image);
}

void Load(sim::Receiver& receiver, const Image& image) {
    receiver.LoadImage(std::span<const std::uint8_t, sim::kBankSize>(image.data(), image.size()));
}

// The state before the command, for the expectations to derive from.
struct World {
    Image image;
    std::array<Bytes, 2> banks;
};

using MemoryRule = std::function<std::array<Bytes, 2>(const World&)>;
using ImageRule = std::function<Image(const World&)>;

const MemoryRule kSameMemory = [](const World& w) { return w.banks; };
const MemoryRule kBothBanksHoldStampedImage = [](const World& w) {
    const Bytes bank = BankBytes(Stamped(w.image));
    return std::array<Bytes, 2>{bank, bank};
};
MemoryRule OnlyBankHoldsStampedImage(int bank) {
    return [bank](const World& w) {
        auto banks = w.banks;
        banks[bank] = BankBytes(Stamped(w.image));
        return banks;
    };
}
MemoryRule BankErased(int bank) {
    return [bank](const World& w) {
        auto banks = w.banks;
        banks[bank].assign(kBankSpan, 0xFF);
        return banks;
    };
}
const MemoryRule kBank0RewrittenFromBank1 = [](const World& w) {
    return std::array<Bytes, 2>{w.banks[1], w.banks[1]};
};

const ImageRule kSameImage = [](const World& w) { return w.image; };
const ImageRule kStampedImage = [](const World& w) { return Stamped(w.image); };
// Bytes 0 to 4093 from the bank; the image keeps its own stamp.
ImageRule DataOfBank(int bank) {
    return [bank](const World& w) {
        Image image = w.image;
        std::copy_n(w.banks[bank].begin(), led::field::kChecksummedSize, image.begin());
        return image;
    };
}
const ImageRule kPartialCopyOfBank0 = [](const World& w) {
    Image source{};
    std::copy_n(w.banks[0].begin(), led::kImageSize, source.begin());
    Image image = w.image;
    led::CopyCapcodeAndFrequency(image, source);
    return image;
};

enum class Command { Read, Write, Verify, CheckFirmware };
// Which ports the command finds listed.
enum class Ports {
    Emulator,           // the emulator's port only
    None,               // no port at all
    SilentThenEmulator, // a line where nothing answers, then the emulator
    EmulatorHeld,       // the emulator's port, held open by another program
};

// Requests as "command address [length]", address in hexadecimal.
std::string Describe(const sim::LoggedRequest& r) {
    char text[64];
    if (r.command == frame::kProbe || r.command == frame::kErase) {
        std::snprintf(text, sizeof text, "%s %X", std::string(sim::CommandName(r.command)).c_str(),
                      r.address);
    } else {
        std::snprintf(text, sizeof text, "%s %X %u",
                      std::string(sim::CommandName(r.command)).c_str(), r.address,
                      unsigned{r.dataLength});
    }
    return text;
}

using Requests = std::vector<std::string>;
Requests operator+(Requests a, const Requests& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
const Requests kProbe = {"probe 0"};
const Requests kWritePrelude = {"probe 0", "read EFFE0 12", "read 88FFE 6", "read A8FFE 6"};
// The whole bank read before anything is erased, to see that its data agree with its
// stamp: the bank the stamps would keep for last.
Requests DataOf(int bank) {
    return {bank == 0 ? "read 88000 4100" : "read A8000 4100"};
}
Requests WriteBank(int bank) {
    return bank == 0
               ? Requests{"erase 88000", "erase 90000", "write 88000 2054", "write 88802 2054"}
               : Requests{"erase A8000", "erase B0000", "write A8000 2054", "write A8802 2054"};
}
Requests ReadBack(int bank) {
    return {bank == 0 ? "read 88000 4100" : "read A8000 4100"};
}

const std::string kNotFound = led::kNotFound;
const std::string kTransmitError = led::kTransmitError;
// A Write that stops in its first bank (bank 1, the receiver's banks both intact).
const std::string kBank1Incomplete =
    kTransmitError + "\nThe receiver's bank 0 holds the old configuration, bank 1 neither "
                     "configuration (erased or partly written). Writing again completes it.";
const std::string kReady = led::kReadyStatus;
// What Read's repair of bank 0 says when it did not finish.
const std::string kRepairIncomplete =
    "\nThe receiver's bank 0 holds no configuration (erased or partly written), bank 1 its "
    "configuration. Reading again repairs bank 0.";
const std::string kRepaired = std::string(led::kReadSuccess) + "\n" + led::kRepairedDetail;

struct Scenario {
    std::string name;
    Command command;
    std::function<void(sim::Receiver&)> prepare;
    sim::Faults faults = {};
    std::function<void(Image&)> window = {};
    std::deque<bool> answers = {};
    Ports ports = Ports::Emulator;

    // Expected. "{port}" stands for the emulator's port; a message ending in "*"
    // is matched up to there.
    bool result = false;
    std::vector<std::string> messages = {};
    std::vector<std::string> questions = {};
    std::string lastStatus = kReady;
    bool waitingShown = false;
    Requests requests = {};
    MemoryRule memory = kSameMemory;
    ImageRule image = kSameImage;
    // Where given: messages and questions ("? " + text) in their one order, and
    // every status text shown.
    std::vector<std::string> timeline = {};
    std::vector<std::string> statuses = {};
    // A stop asked (as by an interrupt) when this status is first shown; whether the
    // command then ended as stopped. Where given: what a Write says each bank holds.
    std::string stopAtStatus = {};
    bool stopped = false;
    std::optional<led::BankContents> banks = {};
};

void PrintTo(const Scenario& s, std::ostream* os) {
    *os << s.name;
}

const auto kIntact = [](sim::Receiver& r) { Load(r, ReceiverConfig()); };
const auto kBlank = [](sim::Receiver&) {};

sim::Faults Nak(std::uint8_t command, unsigned occurrence = 0) {
    sim::Faults f;
    f.nakCommand = command;
    f.nakOccurrence = occurrence;
    return f;
}
sim::Faults NoAck(std::uint8_t command, unsigned occurrence) {
    sim::Faults f;
    f.noAckCommand = command;
    f.noAckOccurrence = occurrence;
    return f;
}
sim::Faults OnRead(unsigned read, std::function<void(sim::Faults&)> set) {
    sim::Faults f;
    f.replyFaultRead = read;
    set(f);
    return f;
}
sim::Faults HangUp(std::uint8_t command, unsigned occurrence) {
    sim::Faults f;
    f.hangUpCommand = command;
    f.hangUpOccurrence = occurrence;
    return f;
}
sim::Faults Silent() {
    sim::Faults f;
    f.silent = true;
    return f;
}

const std::string kKtrv = led::kSiblingModel;
const Requests kReadBank0 = {"read 88000 4100"};
const Requests kRepair = {"read A8FFE 6", "read A8000 4096",  "erase 88000",
                          "erase 90000",  "write 88000 2054", "write 88802 2054"};

const Scenario kScenarios[] = {
    // Read.
    {.name = "ReadIntactLeavesBank1AloneAndKeepsTheImageStamp",
     .command = Command::Read,
     .prepare = kIntact,
     .result = true,
     .messages = {"Read Sucess!"},
     .requests = kProbe + kReadBank0,
     .image = DataOfBank(0)},
    {.name = "ReadDamagedBank0IsRepairedFromBank1",
     .command = Command::Read,
     .prepare =
         [](sim::Receiver& r) {
             kIntact(r);
             r.DamageBankData(0);
         },
     .result = true,
     .messages = {kRepaired},
     .waitingShown = true,
     .requests = kProbe + kReadBank0 + kRepair,
     .memory = kBank0RewrittenFromBank1,
     .image = DataOfBank(1)},
    // Bank 1's stamp is consistent but its data do not match it either: nothing
    // vouches for the data, so the technician is asked; Yes takes bank 1's.
    {.name = "ReadBank1StampGoodButDataDamagedAnsweredNoKeepsTheImage",
     .command = Command::Read,
     .prepare =
         [](sim::Receiver& r) {
             kIntact(r);
             r.DamageBankData(0);
             r.DamageBankData(1);
         },
     .answers = {false},
     .questions = {led::kConfirmCopy},
     .requests = kProbe + kReadBank0 + Requests{"read A8FFE 6", "read A8000 4096"}},
    // Bank 0 holds another configuration (another stamp), so bytes of it mixed into
    // what the read hands out would show.
    {.name = "ReadBank1StampGoodButDataDamagedAnsweredYesTakesBank1",
     .command = Command::Read,
     .prepare =
         [](sim::Receiver& r) {
             kIntact(r);
             Image other = ReceiverConfig();
             other[0x300] ^= 0x5A;
             other = Stamped(other);
             std::copy(other.begin(), other.end(), r.Memory().begin() + sim::kBankAddress[0]);
             r.DamageBankData(0);
             r.DamageBankData(1);
         },
     .answers = {true},
     .result = true,
     .messages = {"Read Sucess!"},
     .questions = {led::kConfirmCopy},
     .requests = kProbe + kReadBank0 + Requests{"read A8FFE 6", "read A8000 4096"},
     .image = DataOfBank(1)},
    {.name = "ReadBothBanksBadAnsweredNoKeepsTheImage",
     .command = Command::Read,
     .prepare =
         [](sim::Receiver& r) {
             kIntact(r);
             r.DamageBankData(0);
             r.DamageBankStamp(1);
         },
     .answers = {false},
     .questions = {led::kConfirmCopy},
     .requests = kProbe + kReadBank0 + Requests{"read A8FFE 6"}},
    {.name = "ReadBothBanksBadAnsweredYesTakesBank0",
     .command = Command::Read,
     .prepare =
         [](sim::Receiver& r) {
             kIntact(r);
             r.DamageBankData(0);
             r.DamageBankStamp(1);
         },
     .answers = {true},
     .result = true,
     .messages = {"Read Sucess!"},
     .questions = {led::kConfirmCopy},
     .requests = kProbe + kReadBank0 + Requests{"read A8FFE 6"},
     .image = DataOfBank(0)},
    {.name = "ReadSiblingModelCopiesCapcodeAndFrequencyOnly",
     .command = Command::Read,
     .prepare = [](sim::Receiver& r) { Load(r, OtherModelConfig("KTRV  V1.00")); },
     .result = true,
     .messages = {"Read Sucess!", kKtrv},
     .requests = kProbe + kReadBank0,
     .image = kPartialCopyOfBank0},
    {.name = "ReadSignWithoutTwoBlanksCountsAsSiblingModel",
     .command = Command::Read,
     .prepare = [](sim::Receiver& r) { Load(r, OtherModelConfig("SIGNX V1.00")); },
     .result = true,
     .messages = {"Read Sucess!", kKtrv},
     .requests = kProbe + kReadBank0,
     .image = kPartialCopyOfBank0},
    {.name = "ReadRepairRefusedShowsReadErrorAndRestoresTheImage",
     .command = Command::Read,
     .prepare =
         [](sim::Receiver& r) {
             kIntact(r);
             r.DamageBankData(0);
         },
     .faults = Nak(frame::kErase),
     .messages = {led::kReadError + kRepairIncomplete},
     .waitingShown = true,
     .requests = kProbe + kReadBank0 +
                 Requests{"read A8FFE 6", "read A8000 4096", "erase 88000", "erase 90000"}},
    // The read of bank 1's stamp fails: that is a failed exchange like any other
    // ("Transmit Error!"), not data to be confirmed; a Yes must not turn it into
    // "Read Sucess!".
    {.name = "ReadBank1StampReplyTimesOutKeepsEverything",
     .command = Command::Read,
     .prepare =
         [](sim::Receiver& r) {
             kIntact(r);
             r.DamageBankData(0);
         },
     .faults = OnRead(2, [](sim::Faults& f) { f.cutReplyAfter = 5; }),
     .answers = {true},
     .messages = {kTransmitError},
     .requests = kProbe + kReadBank0 + Requests{"read A8FFE 6"}},
    {.name = "ReadBank1ReplyTimesOutKeepsEverything",
     .command = Command::Read,
     .prepare =
         [](sim::Receiver& r) {
             kIntact(r);
             r.DamageBankData(0);
         },
     .faults = OnRead(3, [](sim::Faults& f) { f.cutReplyAfter = 100; }),
     .messages = {kTransmitError},
     .requests = kProbe + kReadBank0 + Requests{"read A8FFE 6", "read A8000 4096"}},
    {.name = "ReadRepairEraseUnansweredShowsReadError",
     .command = Command::Read,
     .prepare =
         [](sim::Receiver& r) {
             kIntact(r);
             r.DamageBankData(0);
         },
     .faults = NoAck(frame::kErase, 1),
     .messages = {kTransmitError + kRepairIncomplete, led::kReadError + kRepairIncomplete},
     .waitingShown = true,
     .requests = kProbe + kReadBank0 +
                 Requests{"read A8FFE 6", "read A8000 4096", "erase 88000", "erase 90000"}},
    // A stop asked (an interrupt of the companion) before the repair of bank 0: the
    // receiver is left as it was and nothing is taken. Asked during the repair, the
    // bank is finished, and the Read with it.
    {.name = "ReadStopAskedBeforeTheRepairLeavesTheReceiver",
     .command = Command::Read,
     .prepare =
         [](sim::Receiver& r) {
             kIntact(r);
             r.DamageBankData(0);
         },
     .requests = kProbe + kReadBank0 + Requests{"read A8FFE 6", "read A8000 4096"},
     .stopAtStatus = led::kReadStatus,
     .stopped = true,
     .banks = led::BankContents{led::BankContent::Old, led::BankContent::Old}},
    {.name = "ReadStopAskedDuringTheRepairFinishesIt",
     .command = Command::Read,
     .prepare =
         [](sim::Receiver& r) {
             kIntact(r);
             r.DamageBankData(0);
         },
     .result = true,
     .messages = {kRepaired},
     .waitingShown = true,
     .requests = kProbe + kReadBank0 + kRepair,
     .memory = kBank0RewrittenFromBank1,
     .image = DataOfBank(1),
     .stopAtStatus = led::kWaitingStatus,
     .banks = led::BankContents{led::BankContent::Repaired, led::BankContent::Old}},
    {.name = "ReadReplyCutOffTimesOut",
     .command = Command::Read,
     .prepare = kIntact,
     .faults = OnRead(1, [](sim::Faults& f) { f.cutReplyAfter = 100; }),
     .messages = {kTransmitError},
     .requests = kProbe + kReadBank0},
    {.name = "ReadOverlongReplyFails",
     .command = Command::Read,
     .prepare = kIntact,
     .faults = OnRead(1, [](sim::Faults& f) { f.overlongReply = true; }),
     .messages = {kTransmitError},
     .requests = kProbe + kReadBank0},
    // Line noise in bank 0's reply looks like damage: bank 0 is rewritten from
    // bank 1 (a needless repair), and the window never gets the noise.
    {.name = "ReadGarbledBank0ReplyIsRepairedFromBank1",
     .command = Command::Read,
     .prepare = kIntact,
     .faults = OnRead(1, [](sim::Faults& f) { f.garbledReply = true; }),
     .result = true,
     .messages = {kRepaired},
     .waitingShown = true,
     .requests = kProbe + kReadBank0 + kRepair,
     .memory = kBank0RewrittenFromBank1,
     .image = DataOfBank(1)},
    {.name = "ReadRefusedWithAnAcknowledgementTimesOut",
     .command = Command::Read,
     .prepare = kIntact,
     .faults = Nak(frame::kRead, 1),
     .messages = {kTransmitError},
     .requests = kProbe + kReadBank0},
    {.name = "ProbeRefusedIsNotFound",
     .command = Command::Read,
     .prepare = kIntact,
     .faults = Nak(frame::kProbe),
     .messages = {kNotFound},
     .requests = kProbe},
    {.name = "ReadSilentReceiverIsNotFound",
     .command = Command::Read,
     .prepare = kIntact,
     .faults = Silent(),
     .messages = {kNotFound}},

    // Write.
    {.name = "WriteBothIntactWritesBank1First",
     .command = Command::Write,
     .prepare = kIntact,
     .result = true,
     .messages = {led::kTransmitSuccess},
     .waitingShown = true,
     .requests =
         kWritePrelude + DataOf(0) + WriteBank(1) + ReadBack(1) + WriteBank(0) + ReadBack(0),
     .memory = kBothBanksHoldStampedImage,
     .image = kStampedImage,
     .statuses = {" Verify ......", " Read ......", " Verify ......", " Erase ......",
                  " Write ......", " Read ......", " Waiting ......", " Waiting ......",
                  " Waiting ......", " Ready"}},
    {.name = "WriteOnlyBank1IntactWritesBank0First",
     .command = Command::Write,
     .prepare =
         [](sim::Receiver& r) {
             kIntact(r);
             r.DamageBankStamp(0);
         },
     .result = true,
     .messages = {led::kTransmitSuccess},
     .waitingShown = true,
     .requests =
         kWritePrelude + DataOf(1) + WriteBank(0) + ReadBack(0) + WriteBank(1) + ReadBack(1),
     .memory = kBothBanksHoldStampedImage,
     .image = kStampedImage},
    {.name = "WriteOnlyBank0IntactWritesBank1First",
     .command = Command::Write,
     .prepare =
         [](sim::Receiver& r) {
             kIntact(r);
             r.DamageBankStamp(1);
         },
     .result = true,
     .messages = {led::kTransmitSuccess},
     .waitingShown = true,
     .requests =
         kWritePrelude + DataOf(0) + WriteBank(1) + ReadBack(1) + WriteBank(0) + ReadBack(0),
     .memory = kBothBanksHoldStampedImage,
     .image = kStampedImage},
    {.name = "WriteBlankReceiverAnsweredNoErasesNothing",
     .command = Command::Write,
     .prepare = kBlank,
     .answers = {false},
     .questions = {led::kConfirmOverwrite},
     .requests = kWritePrelude},
    {.name = "WriteBlankReceiverAnsweredYesWritesBank1First",
     .command = Command::Write,
     .prepare = kBlank,
     .answers = {true},
     .result = true,
     .messages = {led::kTransmitSuccess},
     .questions = {led::kConfirmOverwrite},
     .waitingShown = true,
     .requests = kWritePrelude + WriteBank(1) + ReadBack(1) + WriteBank(0) + ReadBack(0),
     .memory = kBothBanksHoldStampedImage,
     .image = kStampedImage},
    {.name = "WritePocsagFirmwareIsRefused",
     .command = Command::Write,
     .prepare =
         [](sim::Receiver& r) {
             kIntact(r);
             r.SetIdentity(sim::Identity::Pocsag);
         },
     .messages = {"The firmware is not FLEX ! "},
     .requests = kWritePrelude},
    {.name = "WritePocsagFirmwareIsRefusedEvenAfterYes",
     .command = Command::Write,
     .prepare = [](sim::Receiver& r) { r.SetIdentity(sim::Identity::Pocsag); },
     .answers = {true},
     .messages = {"The firmware is not FLEX ! "},
     .questions = {led::kConfirmOverwrite},
     .requests = kWritePrelude,
     .timeline = {"The firmware is not FLEX ! ", "? " + std::string(led::kConfirmOverwrite)}},
    {.name = "WriteEraseRefusedEndsWithReadyDots",
     .command = Command::Write,
     .prepare = kIntact,
     .faults = Nak(frame::kErase),
     .messages = {kBank1Incomplete},
     .lastStatus = " Ready ......",
     .requests = kWritePrelude + DataOf(0) + Requests{"erase A8000", "erase B0000"},
     .image = kStampedImage},
    {.name = "WriteEraseUnansweredShowsTransmitErrorTwice",
     .command = Command::Write,
     .prepare = kIntact,
     .faults = NoAck(frame::kErase, 1),
     .messages = {kBank1Incomplete, kBank1Incomplete},
     .lastStatus = " Ready ......",
     .requests = kWritePrelude + DataOf(0) + Requests{"erase A8000", "erase B0000"},
     .image = kStampedImage},
    {.name = "WriteFrameUnansweredShowsTransmitErrorTwice",
     .command = Command::Write,
     .prepare = kIntact,
     .faults = NoAck(frame::kWrite, 1),
     .messages = {kBank1Incomplete, kBank1Incomplete},
     .lastStatus = " Ready ......",
     .requests =
         kWritePrelude + DataOf(0) + Requests{"erase A8000", "erase B0000", "write A8000 2054"},
     .memory = BankErased(1),
     .image = kStampedImage},
    // Bank 0's stamp is consistent but its data are damaged: it counts as damaged,
    // so it is written first and bank 1, which holds the configuration, last. A
    // Write that stops in bank 0 leaves bank 1 whole, and says so.
    {.name = "WriteWhereBank0HasDamagedDataWritesItFirst",
     .command = Command::Write,
     .prepare =
         [](sim::Receiver& r) {
             kIntact(r);
             r.DamageBankData(0);
         },
     .result = true,
     .messages = {led::kTransmitSuccess},
     .waitingShown = true,
     .requests = kWritePrelude + DataOf(0) + DataOf(1) + WriteBank(0) + ReadBack(0) + WriteBank(1) +
                 ReadBack(1),
     .memory = kBothBanksHoldStampedImage,
     .image = kStampedImage},
    {.name = "WriteInterruptedWhereBank0HasDamagedDataLeavesBank1",
     .command = Command::Write,
     .prepare =
         [](sim::Receiver& r) {
             kIntact(r);
             r.DamageBankData(0);
         },
     .faults = Nak(frame::kWrite, 1),
     .messages = {kTransmitError + "\nThe receiver's bank 0 holds neither configuration (erased "
                                   "or partly written), bank 1 the old configuration. Writing "
                                   "again completes it."},
     .lastStatus = " Ready ......",
     .requests = kWritePrelude + DataOf(0) + DataOf(1) +
                 Requests{"erase 88000", "erase 90000", "write 88000 2054"},
     .memory = BankErased(0),
     .image = kStampedImage,
     .banks = led::BankContents{led::BankContent::Incomplete, led::BankContent::Old}},
    // No bank whose data agree with its stamp: as a receiver without an intact bank,
    // the technician is asked first, and the account says the data were damaged.
    {.name = "WriteWhereNoBanksDataAreSoundAsksFirst",
     .command = Command::Write,
     .prepare =
         [](sim::Receiver& r) {
             kIntact(r);
             r.DamageBankData(0);
             r.DamageBankData(1);
         },
     .answers = {false},
     .questions = {led::kConfirmOverwrite},
     .requests = kWritePrelude + DataOf(0) + DataOf(1)},
    {.name = "WriteWhereNoBanksDataAreSoundAnsweredYesTellsTheDamage",
     .command = Command::Write,
     .prepare =
         [](sim::Receiver& r) {
             kIntact(r);
             r.DamageBankData(0);
             r.DamageBankData(1);
         },
     .faults = Nak(frame::kWrite, 1),
     .answers = {true},
     .messages = {kTransmitError + "\nThe receiver's bank 0 holds its old, damaged data, bank 1 "
                                   "neither configuration (erased or partly written). Writing "
                                   "again completes it."},
     .questions = {led::kConfirmOverwrite},
     .lastStatus = " Ready ......",
     .requests = kWritePrelude + DataOf(0) + DataOf(1) +
                 Requests{"erase A8000", "erase B0000", "write A8000 2054"},
     .memory = BankErased(1),
     .image = kStampedImage},
    // Only bank 1's stamp is consistent, and its data are damaged: no bank to trust.
    {.name = "WriteWhereTheOnlyConsistentStampHidesDamagedDataAsksFirst",
     .command = Command::Write,
     .prepare =
         [](sim::Receiver& r) {
             kIntact(r);
             r.DamageBankStamp(0);
             r.DamageBankData(1);
         },
     .answers = {false},
     .questions = {led::kConfirmOverwrite},
     .requests = kWritePrelude + DataOf(1)},
    {.name = "WriteBankDataReadCutOffWritesNothing",
     .command = Command::Write,
     .prepare = kIntact,
     .faults = OnRead(4, [](sim::Faults& f) { f.cutReplyAfter = 100; }),
     .messages = {kTransmitError},
     .requests = kWritePrelude + DataOf(0)},
    {.name = "WriteWithABlankIdentityWrites",
     .command = Command::Write,
     .prepare =
         [](sim::Receiver& r) {
             kIntact(r);
             r.SetIdentity(sim::Identity::Blank);
         },
     .result = true,
     .messages = {led::kTransmitSuccess},
     .waitingShown = true,
     .requests =
         kWritePrelude + DataOf(0) + WriteBank(1) + ReadBack(1) + WriteBank(0) + ReadBack(0),
     .memory = kBothBanksHoldStampedImage,
     .image = kStampedImage},
    {.name = "WriteRefusedLeavesTheFirstBankErased",
     .command = Command::Write,
     .prepare = kIntact,
     .faults = Nak(frame::kWrite, 1),
     .messages = {kBank1Incomplete},
     .lastStatus = " Ready ......",
     .requests =
         kWritePrelude + DataOf(0) + Requests{"erase A8000", "erase B0000", "write A8000 2054"},
     .memory = BankErased(1),
     .image = kStampedImage},
    {.name = "WriteReadBackMismatchStopsBeforeTheOtherBank",
     .command = Command::Write,
     .prepare = kIntact,
     .faults = OnRead(5, [](sim::Faults& f) { f.garbledReply = true; }),
     // probe 129, identity 130, stamps 131 and 132, bank 0's data 133, erases,
     // writes, read-back 138.
     .messages = {"Verify Error! Htag = 138\nThe receiver's bank 0 holds the old configuration, "
                  "bank 1 data that read back different from the new configuration. Writing "
                  "again completes it."},
     .requests = kWritePrelude + DataOf(0) + WriteBank(1) + ReadBack(1),
     .memory = OnlyBankHoldsStampedImage(1),
     .image = kStampedImage},
    {.name = "WriteIdentityReadFailsThenBothStampsCountAsBad",
     .command = Command::Write,
     .prepare = kIntact,
     .faults = OnRead(1, [](sim::Faults& f) { f.cutReplyAfter = 10; }),
     .answers = {true},
     .messages = {kTransmitError, kTransmitError},
     .questions = {led::kConfirmOverwrite},
     .requests = kWritePrelude,
     .image = kStampedImage,
     .timeline = {kTransmitError, "? " + std::string(led::kConfirmOverwrite), kTransmitError}},
    // An interrupt asks the Write to stop: it stops where every bank is whole,
    // without a message of its own.
    {.name = "WriteStopAskedBeforeTheEraseWritesNothing",
     .command = Command::Write,
     .prepare = kIntact,
     .lastStatus = kReady,
     .requests = kWritePrelude,
     .stopAtStatus = led::kVerifyStatus,
     .stopped = true,
     .banks = led::BankContents{led::BankContent::Old, led::BankContent::Old}},
    {.name = "WriteStopAskedDuringTheFirstBankFinishesIt",
     .command = Command::Write,
     .prepare = kIntact,
     .requests = kWritePrelude + DataOf(0) + WriteBank(1) + ReadBack(1),
     .memory = OnlyBankHoldsStampedImage(1),
     .image = kStampedImage,
     .stopAtStatus = led::kWriteStatus,
     .stopped = true,
     .banks = led::BankContents{led::BankContent::Old, led::BankContent::New}},
    {.name = "WriteReadBackTimesOutBeforeTheOtherBank",
     .command = Command::Write,
     .prepare = kIntact,
     .faults = OnRead(5, [](sim::Faults& f) { f.cutReplyAfter = 100; }),
     .messages = {"Transmit Error!\nThe receiver's bank 0 holds the old configuration, bank 1 "
                  "the new configuration, not read back. Writing again completes it."},
     .requests = kWritePrelude + DataOf(0) + WriteBank(1) + ReadBack(1),
     .memory = OnlyBankHoldsStampedImage(1),
     .image = kStampedImage},
    {.name = "WriteLineHungUpDuringAWriteFrameEndsCleanly",
     .command = Command::Write,
     .prepare = kIntact,
     .faults =
         [] {
             sim::Faults f;
             f.hangUpCommand = frame::kWrite;
             f.hangUpOccurrence = 1;
             return f;
         }(),
     .messages = {"Transmit Error!\n{port}: Serial port error*"},
     .requests =
         kWritePrelude + DataOf(0) + Requests{"erase A8000", "erase B0000", "write A8000 2054"},
     .memory = BankErased(1),
     .image = kStampedImage},
    {.name = "WriteLineHungUpDuringReadBackEndsCleanly",
     .command = Command::Write,
     .prepare = kIntact,
     .faults = OnRead(5, [](sim::Faults& f) { f.hangUpAfter = 300; }),
     .messages = {"Transmit Error!\n{port}: Serial port error*"},
     .requests = kWritePrelude + DataOf(0) + WriteBank(1) + ReadBack(1),
     .memory = OnlyBankHoldsStampedImage(1),
     .image = kStampedImage},
    {.name = "WriteSilentReceiverIsNotFound",
     .command = Command::Write,
     .prepare = kIntact,
     .faults = Silent(),
     .messages = {kNotFound}},

    // Verify.
    {.name = "VerifyEqual",
     .command = Command::Verify,
     .prepare = [](sim::Receiver& r) { Load(r, Stamped(WindowImage())); },
     .window = [](Image& image) { led::StampImage(image); },
     .result = true,
     .messages = {led::kVerifySuccess},
     .requests = kProbe + Requests{"read 88000 4096"}},
    {.name = "VerifyIgnoresAStaleStamp",
     .command = Command::Verify,
     .prepare = [](sim::Receiver& r) { Load(r, Stamped(WindowImage())); },
     .window = [](Image& image) { image[led::field::kBankStamp] ^= 0xFF; },
     .result = true,
     .messages = {led::kVerifySuccess},
     .requests = kProbe + Requests{"read 88000 4096"}},
    {.name = "VerifyMismatchNamesTheSequence",
     .command = Command::Verify,
     .prepare = kIntact,
     .messages = {"Verify Error! Htag = 130"},
     .requests = kProbe + Requests{"read 88000 4096"}},
    {.name = "VerifyReplyCutOffTimesOut",
     .command = Command::Verify,
     .prepare = kIntact,
     .faults = OnRead(1, [](sim::Faults& f) { f.cutReplyAfter = 100; }),
     .messages = {kTransmitError},
     .requests = kProbe + Requests{"read 88000 4096"}},
    {.name = "VerifySilentReceiverIsNotFound",
     .command = Command::Verify,
     .prepare = kIntact,
     .faults = Silent(),
     .messages = {kNotFound}},
    {.name = "VerifyWithoutPortsIsNotFound",
     .command = Command::Verify,
     .prepare = kIntact,
     .ports = Ports::None,
     .messages = {kNotFound}},

    // Check Firmware: the status is left alone when the identity was read.
    {.name = "CheckFirmwareShowsTheIdentity",
     .command = Command::CheckFirmware,
     .prepare = kIntact,
     .result = true,
     .messages = {"Model : FLEX    Version = 2.40"},
     .lastStatus = "",
     .requests = kProbe + Requests{"read EFFE0 12"}},
    {.name = "CheckFirmwareBlankIdentity",
     .command = Command::CheckFirmware,
     .prepare = [](sim::Receiver& r) { r.SetIdentity(sim::Identity::Blank); },
     .result = true,
     .messages = {led::kVersionEmpty},
     .lastStatus = "",
     .requests = kProbe + Requests{"read EFFE0 12"}},
    {.name = "CheckFirmwareZeroInsideTheModel",
     .command = Command::CheckFirmware,
     .prepare =
         [](sim::Receiver& r) {
             const char identity[12] = {'F', 'L', 'E', 'X'};
             std::copy_n(identity, 12, r.Memory().begin() + sim::kIdentityAddress);
         },
     .result = true,
     .messages = {"Model : FLEX  Version = "},
     .lastStatus = "",
     .requests = kProbe + Requests{"read EFFE0 12"}},
    {.name = "CheckFirmwareSilentReceiverIsNotFound",
     .command = Command::CheckFirmware,
     .prepare = kIntact,
     .faults = Silent(),
     .messages = {kNotFound}},
    {.name = "CheckFirmwareReplyCutOff",
     .command = Command::CheckFirmware,
     .prepare = kIntact,
     .faults = OnRead(1, [](sim::Faults& f) { f.cutReplyAfter = 10; }),
     .messages = {kTransmitError, led::kFirmwareReadError},
     .requests = kProbe + Requests{"read EFFE0 12"}},

    // Finding the receiver.
    {.name = "NoPortListedIsNotFound",
     .command = Command::Read,
     .prepare = kIntact,
     .ports = Ports::None,
     .messages = {kNotFound},
     .statuses = {" Error", " Ready"}},
    {.name = "SecondPortAnswers",
     .command = Command::Read,
     .prepare = kIntact,
     .ports = Ports::SilentThenEmulator,
     .result = true,
     .messages = {"Read Sucess!"},
     .requests = kProbe + kReadBank0,
     .image = DataOfBank(0)},
    {.name = "PortHeldByAnotherProgramIsNamed",
     .command = Command::Write,
     .prepare = kIntact,
     .ports = Ports::EmulatorHeld,
     .messages = {kNotFound + "\n{port}: busy: in use by another program"}},
};

// What each request does to the banks when the receiver carries it out.
void Apply(const std::string& request, const Image& stamped, std::array<Bytes, 2>& banks) {
    const Bytes image = BankBytes(stamped);
    for (int bank = 0; bank < 2; ++bank) {
        const Requests own = WriteBank(bank);
        if (request == own[0]) {
            banks[bank].assign(kBankSpan, 0xFF);
        } else if (request == own[2]) {
            std::copy_n(image.begin(), led::kWriteBlock, banks[bank].begin());
        } else if (request == own[3]) {
            std::copy(image.begin() + led::kSecondWriteOffset, image.end(),
                      banks[bank].begin() + led::kSecondWriteOffset);
        }
    }
}

// The line hung up as each request of a command arrives (a pulled adapter): the
// command ends with the port's error, or as not found when it was the probe; what
// the receiver carried out before stays; the image keeps what the command had done
// to it by then. A hang-up during Read's repair of bank 0 adds "Read Error!".
std::vector<Scenario> HangUpScenarios() {
    struct Dialogue {
        std::string name;
        Command command;
        std::function<void(sim::Receiver&)> prepare;
        Requests requests;
        std::size_t stamped;    // requests from here on run with the stamped image
        std::size_t secondBank; // requests from here on show " Waiting ......"
        std::size_t repair;     // requests from here on belong to the repair
        bool repairsFromBank1;
    };
    const std::size_t never = 1000;
    const auto damagedStamp0 = [](sim::Receiver& r) {
        kIntact(r);
        r.DamageBankStamp(0);
    };
    const auto damagedData0 = [](sim::Receiver& r) {
        kIntact(r);
        r.DamageBankData(0);
    };
    const Dialogue dialogues[] = {
        {"WriteBank1First", Command::Write, kIntact,
         kWritePrelude + DataOf(0) + WriteBank(1) + ReadBack(1) + WriteBank(0) + ReadBack(0), 5, 10,
         never, false},
        {"WriteBank0First", Command::Write, damagedStamp0,
         kWritePrelude + DataOf(1) + WriteBank(0) + ReadBack(0) + WriteBank(1) + ReadBack(1), 5, 10,
         never, false},
        {"ReadRepairingBank0", Command::Read, damagedData0, kProbe + kReadBank0 + kRepair, never, 4,
         4, true},
        {"Verify", Command::Verify, kIntact, kProbe + Requests{"read 88000 4096"}, never, never,
         never, false},
        {"CheckFirmware", Command::CheckFirmware, kIntact, kProbe + Requests{"read EFFE0 12"},
         never, never, never, false},
    };
    std::vector<Scenario> scenarios;
    for (const Dialogue& d : dialogues) {
        for (std::size_t k = 0; k < d.requests.size(); ++k) {
            const std::string& at = d.requests[k];
            const std::string commandName = at.substr(0, at.find(' '));
            const std::uint8_t command = *sim::ParseCommand(commandName);
            const auto occurrence = static_cast<unsigned>(
                std::count_if(d.requests.begin(), d.requests.begin() + static_cast<long>(k) + 1,
                              [&](const std::string& r) { return r.starts_with(commandName); }));
            Scenario s;
            s.name = d.name + "HungUpAt" + std::to_string(k + 1) + "_" + commandName +
                     std::to_string(occurrence);
            s.command = d.command;
            s.prepare = d.prepare;
            s.faults = HangUp(command, occurrence);
            s.requests =
                Requests(d.requests.begin(), d.requests.begin() + static_cast<long>(k) + 1);
            if (k == 0) {
                s.messages = {kNotFound};
            } else {
                s.messages = {"Transmit Error!\n{port}: Serial port error*"};
                if (k >= d.repair) {
                    s.messages.push_back(led::kReadError + kRepairIncomplete);
                }
            }
            s.waitingShown = k >= d.secondBank && k > 0;
            const Requests done(d.requests.begin(), d.requests.begin() + static_cast<long>(k));
            const bool fromBank1 = d.repairsFromBank1;
            s.memory = [done, fromBank1](const World& w) {
                auto banks = w.banks;
                // The repair writes bank 1's data, stamped; a Write the window's image.
                Image source = w.image;
                if (fromBank1) {
                    std::copy_n(w.banks[1].begin(), led::kImageSize, source.begin());
                }
                for (const auto& request : done) {
                    Apply(request, Stamped(source), banks);
                }
                return banks;
            };
            s.image = k >= d.stamped ? kStampedImage : kSameImage;
            if (d.command == Command::Read) {
                using C = led::BankContent;
                s.banks = led::BankContents{k >= d.repair ? C::Incomplete : C::Old, C::Old};
            }
            if (d.command == Command::Write) {
                // Requests 6 to 9 write the first bank, 10 reads it back; 11 to 15 the
                // same for the second. A bank counts from the request that hung up.
                const auto content = [k](std::size_t first) {
                    using C = led::BankContent;
                    return k < first        ? C::Old
                           : k < first + 4  ? C::Incomplete
                           : k == first + 4 ? C::Unverified
                                            : C::New;
                };
                const bool bank1First = d.name == "WriteBank1First";
                s.banks =
                    led::BankContents{content(bank1First ? 10 : 5), content(bank1First ? 5 : 10)};
            }
            if (d.command == Command::CheckFirmware && k > 0) {
                s.lastStatus = kReady; // the port's failure ends it as any command
            }
            scenarios.push_back(std::move(s));
        }
    }
    return scenarios;
}

class DeviceScenario : public testing::TestWithParam<Scenario> {};

std::string Expand(std::string text, const std::string& port) {
    for (auto at = text.find("{port}"); at != std::string::npos; at = text.find("{port}")) {
        text.replace(at, 6, port);
    }
    return text;
}

TEST_P(DeviceScenario, Runs) {
    const Scenario& s = GetParam();

    sim::Receiver receiver(s.faults);
    s.prepare(receiver);
    World before;
    before.image = WindowImage();
    if (s.window) {
        s.window(before.image);
    }
    before.banks = {BankOf(receiver, 0), BankOf(receiver, 1)};

    sim::Emulator emulator(std::move(receiver));
    emulator.Start();
    const std::string port = emulator.PortPath();
    std::optional<led::test::BarePty> silentLine;
    std::optional<led::TCommPort> otherProgram;
    std::vector<std::string> ports;
    switch (s.ports) {
    case Ports::Emulator:
        ports = {port};
        break;
    case Ports::None:
        break;
    case Ports::SilentThenEmulator:
        silentLine.emplace();
        ports = {silentLine->Path(), port};
        break;
    case Ports::EmulatorHeld:
        otherProgram.emplace();
        otherProgram->Reopen(19200, port);
        ports = {port};
        break;
    }
    // A port that cannot be opened gets no pause before it.
    // Each port that passes the look at its node gets the pause, a busy one too: only
    // the open tells that another program holds it.
    const std::size_t openable = ports.size();

    struct StopRecorder : led::test::Recorder {
        std::function<void(const std::string&)> onStatus;
        void SetStatus(const std::string& text) override {
            Recorder::SetStatus(text);
            if (onStatus) {
                onStatus(text);
            }
        }
    } recorder;
    recorder.answers = s.answers;
    Image image = before.image;
    Device device(recorder, image);
    if (!s.stopAtStatus.empty()) {
        recorder.onStatus = [&](const std::string& text) {
            if (text == s.stopAtStatus) {
                device.RequestStop();
            }
        };
    }
    device.SetPortLister([&ports] { return ports; });
    // The pause before each probe is only counted; a poll waits for the receiver's
    // next byte instead of a fixed time, so a live exchange goes on at once and a
    // dead one ends after 101 short waits.
    int pauses = 0;
    device.SetSleep([&](std::chrono::milliseconds ms) {
        if (ms >= Device::kProbePause) {
            ++pauses;
            return;
        }
        led::test::AwaitReceiverByte(device.GetLink().Port());
    });

    bool result = false;
    Image raw{};
    switch (s.command) {
    case Command::Read:
        result = device.Read({}, &raw);
        break;
    case Command::Write:
        result = device.Write();
        break;
    case Command::Verify:
        result = device.Verify();
        break;
    case Command::CheckFirmware:
        result = device.CheckFirmware();
        break;
    }

    EXPECT_EQ(result, s.result);
    // A read hands out the 4,100 bytes of the bank it took, as the receiver held them
    // (a backup), whatever their model.
    if (s.command == Command::Read && result) {
        const auto held = [&](int bank) {
            return std::equal(raw.begin(), raw.end(), before.banks[bank].begin());
        };
        EXPECT_TRUE(held(0) || held(1)) << "the bytes read are neither bank's";
    }
    EXPECT_EQ(device.Stopped(), s.stopped);
    if (s.banks) {
        EXPECT_TRUE(device.Banks() == *s.banks) << led::BankContentsText(device.Banks());
    }
    ASSERT_EQ(recorder.messages.size(), s.messages.size()) << [&] {
        std::string all;
        for (const auto& m : recorder.messages) {
            all += "[" + m.text + "] ";
        }
        return all;
    }();
    for (std::size_t i = 0; i < s.messages.size(); ++i) {
        const std::string expected = Expand(s.messages[i], port);
        EXPECT_EQ(recorder.messages[i].kind, led::MessageKind::Plain);
        if (!expected.empty() && expected.back() == '*') {
            EXPECT_EQ(recorder.messages[i].text.substr(0, expected.size() - 1),
                      expected.substr(0, expected.size() - 1));
        } else {
            EXPECT_EQ(recorder.messages[i].text, expected);
        }
    }
    EXPECT_EQ(recorder.questions, s.questions);
    if (!s.timeline.empty()) {
        EXPECT_EQ(recorder.timeline, s.timeline);
    }
    if (!s.statuses.empty()) {
        EXPECT_EQ(recorder.statuses, s.statuses);
    }
    EXPECT_EQ(recorder.LastStatus(), s.lastStatus);
    const bool waited = std::count(recorder.statuses.begin(), recorder.statuses.end(),
                                   std::string(led::kWaitingStatus)) > 0;
    EXPECT_EQ(waited, s.waitingShown);
    // Every way out leaves the window usable and the port closed.
    EXPECT_TRUE(recorder.writeEnabled);
    EXPECT_EQ(recorder.progress, 0);
    EXPECT_FALSE(device.GetLink().Port().IsOpen());
    EXPECT_FALSE(device.Busy());
    EXPECT_EQ(pauses, static_cast<int>(openable));
    if (silentLine) {
        EXPECT_FALSE(silentLine->Drain(0).empty()) << "the first port was not probed";
    }

    emulator.Stop();
    const auto [requests, after] = emulator.WithReceiver([](sim::Receiver& r) {
        Requests seen;
        for (const auto& request : r.Requests()) {
            seen.push_back(Describe(request));
        }
        return std::pair{seen, std::array<Bytes, 2>{BankOf(r, 0), BankOf(r, 1)}};
    });
    EXPECT_EQ(requests, s.requests);
    const auto expectedMemory = s.memory(before);
    EXPECT_TRUE(after[0] == expectedMemory[0]) << "bank 0 differs";
    EXPECT_TRUE(after[1] == expectedMemory[1]) << "bank 1 differs";
    EXPECT_TRUE(image == s.image(before)) << "image differs";
}

INSTANTIATE_TEST_SUITE_P(Table, DeviceScenario, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& param) {
                             return param.param.name;
                         });
INSTANTIATE_TEST_SUITE_P(HangUp, DeviceScenario, testing::ValuesIn(HangUpScenarios()),
                         [](const testing::TestParamInfo<Scenario>& param) {
                             return param.param.name;
                         });

// The link lets the window handle events while it waits; a command chosen then
// must not take the port from the one that runs.
TEST(DeviceTest, CommandStartedDuringAnotherIsIgnored) {
    // A line where nothing answers: the probe's wait is sure to pump.
    led::test::BarePty line;
    struct NestingRecorder : led::test::Recorder {
        std::function<void()> onPump;
        void Pump() override {
            Recorder::Pump();
            if (onPump) {
                std::exchange(onPump, nullptr)();
            }
        }
    } recorder;
    Image image = WindowImage();
    const Image before = image;
    Device device(recorder, image);
    device.SetPortLister([&] { return std::vector<std::string>{line.Path()}; });
    device.SetSleep([](std::chrono::milliseconds ms) {
        if (ms < Device::kProbePause) {
            std::this_thread::sleep_for(1ms);
        }
    });
    std::optional<bool> nestedResult;
    recorder.onPump = [&] {
        EXPECT_TRUE(device.Busy());
        nestedResult = device.Write();
    };
    EXPECT_FALSE(device.Read());
    ASSERT_TRUE(nestedResult.has_value());
    EXPECT_FALSE(*nestedResult);
    // Only the outer command spoke, and the nested Write neither stamped the image
    // nor left Write1 disabled.
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0].text, kNotFound);
    EXPECT_TRUE(recorder.writeEnabled);
    EXPECT_TRUE(image == before);
    EXPECT_FALSE(device.Busy());
}

// The hook where every bank is whole may wait (the companion's Ctrl-Z waits there
// for the other receivers of --all to finish their banks); a stop asked while it
// waits must be taken there, before the next bank is erased, as one asked just
// before it would be.
TEST(DeviceTest, AStopAskedWhileTheWholePointWaitsErasesNoOtherBank) {
    using C = led::BankContent;
    struct Case {
        const char* name;
        Command command;
        bool damageBank0;
        int stopAtWholePoint; // 1: the first whole point, 2: the second
        Requests erases;
        led::BankContents banks;
    };
    const Case cases[] = {
        {"a Write before its first bank", Command::Write, false, 1, {}, {C::Old, C::Old}},
        {"a Write between its banks",
         Command::Write,
         false,
         2,
         {"erase A8000", "erase B0000"},
         {C::Old, C::New}},
        {"a Read before its repair of bank 0", Command::Read, true, 1, {}, {C::Old, C::Old}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim::Receiver receiver;
        kIntact(receiver);
        if (c.damageBank0) {
            receiver.DamageBankData(0);
        }
        sim::Emulator emulator(std::move(receiver));
        emulator.Start();
        const std::string port = emulator.PortPath();
        led::test::Recorder recorder;
        Image image = WindowImage();
        Device device(recorder, image);
        device.SetPortLister([&port] { return std::vector<std::string>{port}; });
        device.SetSleep([&](std::chrono::milliseconds ms) {
            if (ms < Device::kProbePause) {
                led::test::AwaitReceiverByte(device.GetLink().Port());
            }
        });
        int wholePoints = 0;
        device.SetWholePointHook([&] {
            if (++wholePoints == c.stopAtWholePoint) {
                device.RequestStop(); // arrives while the hook waits
            }
        });
        EXPECT_FALSE(c.command == Command::Write ? device.Write() : device.Read());
        EXPECT_TRUE(device.Stopped());
        EXPECT_TRUE(device.Banks() == c.banks) << led::BankContentsText(device.Banks());
        emulator.Stop();
        const Requests erases = emulator.WithReceiver([](sim::Receiver& r) {
            Requests seen;
            for (const auto& request : r.Requests()) {
                if (request.command == frame::kErase) {
                    seen.push_back(Describe(request));
                }
            }
            return seen;
        });
        EXPECT_EQ(erases, c.erases);
    }
}

// A reply that ends (0x03) before the data asked for: never read past it; the
// exchange fails as a cut-off reply does.
TEST(DeviceTest, ReplyEndingBeforeItsDataEndsInTransmitError) {
    std::vector<std::uint8_t> script;
    led::fuzz::AppendAnswer(script, Bytes{0x81, 0x06, 0x00, 0x00}); // the probe's acknowledgement
    Bytes shortReply(20, 0x11);
    shortReply.push_back(frame::kEnd);
    led::fuzz::AppendAnswer(script, shortReply);
    led::fuzz::ScriptedPort port(script);
    led::test::Recorder recorder;
    Image image = WindowImage();
    const Image before = image;
    Device device(recorder, image);
    device.GetLink().UsePort(port);
    device.SetPortLister([] { return std::vector<std::string>{"/dev/scripted"}; });
    device.SetPortChecker([](const std::string&) {
        led::PortCheck ok;
        ok.access = led::PortAccess::Ok;
        return ok;
    });
    device.SetSleep([](std::chrono::milliseconds) {});
    EXPECT_FALSE(device.Read());
    EXPECT_EQ(recorder.timeline, std::vector<std::string>{kTransmitError});
    EXPECT_EQ(recorder.LastStatus(), kReady);
    EXPECT_TRUE(image == before);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.Written().size(), 2u) << "the probe and the read, nothing after";
}

// What a Write that did not finish tells of the receiver: nothing while both banks
// are as they were or both hold the new configuration.
TEST(DeviceTest, BankContentsText) {
    using C = led::BankContent;
    const std::pair<led::BankContents, std::string> cases[] = {
        {{C::Old, C::Old}, ""},
        {{C::OldDamaged, C::Old}, ""},
        {{C::New, C::New}, ""},
        {{C::OldDamaged, C::Incomplete},
         "The receiver's bank 0 holds its old, damaged data, bank 1 neither configuration "
         "(erased or partly written). Writing again completes it."},
        {{C::Unverified, C::New},
         "The receiver's bank 0 holds the new configuration, not read back, bank 1 the new "
         "configuration. Writing again completes it."},
    };
    for (const auto& [banks, text] : cases) {
        EXPECT_EQ(led::BankContentsText(banks), text);
    }
    // Read's repair writes bank 0 only, from bank 1's configuration.
    const std::pair<led::BankContents, std::string> repairs[] = {
        {{C::Old, C::Old}, ""},
        {{C::Incomplete, C::Old}, kRepairIncomplete.substr(1)},
        {{C::Repaired, C::Old},
         "The receiver's bank 0 holds the configuration of bank 1, not read back, bank 1 its "
         "configuration."},
    };
    for (const auto& [banks, text] : repairs) {
        EXPECT_EQ(led::BankContentsText(banks, led::BankWork::Repair), text);
    }
}

TEST(DeviceTest, IdentityText) {
    struct Case {
        const char* bytes; // 12 bytes
        const char* text;
    };
    const Case cases[] = {
        {"FLEX    2.40", "Model : FLEX    Version = 2.40"},
        {"POCSAG  1.0 ", "Model : POCSAG  Version = 1.0 "},
        {"FLEX\0\0\0\0\0\0\0\0", "Model : FLEX  Version = "},
        {"FLEX    2\0\0\0", "Model : FLEX    Version = 2"},
        {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", "The version field is empty!"},
    };
    for (const auto& c : cases) {
        std::uint8_t identity[led::kIdentitySize];
        std::copy_n(c.bytes, led::kIdentitySize, identity);
        EXPECT_EQ(led::IdentityText(identity), c.text);
    }
}

// The hint words the reasons as the port check does, with the group that owns the
// node (whatever it is called on this system).
TEST(DeviceTest, OpenFailureHintNamesThePortAndTheRemedy) {
    using led::ECommError;
    namespace comm = led::comm;
    const std::string node =
        (std::filesystem::temp_directory_path() / ("ledprog-node-" + std::to_string(::getpid())))
            .string();
    std::ofstream(node) << "a node";
    struct stat status {};
    ASSERT_EQ(::stat(node.c_str(), &status), 0);
    const group* owner = ::getgrgid(status.st_gid);
    ASSERT_NE(owner, nullptr);
    const std::string name = owner->gr_name;
    EXPECT_EQ(led::OpenFailureHint(node, ECommError(comm::kOpen, EACCES)),
              node + ": " + led::PortAccessText(led::PortAccess::Permission, name));
    std::filesystem::remove(node);
    EXPECT_EQ(led::OpenFailureHint(node, ECommError(comm::kOpen, EPERM)),
              node + ": permission denied");
    for (const int busy : {EBUSY, EWOULDBLOCK}) {
        EXPECT_EQ(led::OpenFailureHint("/dev/ttyS0", ECommError(comm::kOpen, busy)),
                  "/dev/ttyS0: busy: in use by another program");
    }
    EXPECT_EQ(led::OpenFailureHint("/dev/ttyS1", ECommError(comm::kOpen, ENOENT)),
              "/dev/ttyS1: no such device");
    EXPECT_EQ(led::OpenFailureHint("/dev/null", ECommError(comm::kOpen, ENOTTY)),
              "/dev/null: not a serial port");
    // Opened, but the line could not be set up: the port's own error.
    EXPECT_EQ(led::OpenFailureHint("/dev/ttyS1", ECommError(comm::kSetSettings, EINVAL)),
              "/dev/ttyS1: Serial port error 15: Invalid argument");
}

// Every listed path that is no port this user can open is named in the not-found
// message, and none of them costs the pause before a probe: only the line that
// opens (and stays silent) gets one. Run as an ordinary user, in a child process
// when the tests run as root, so that the permission case is refused too.
TEST(DeviceTest, PortsThatCannotBeOpenedAreNamedWithoutAPause) {
    char pattern[] = "/tmp/ledports-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    std::filesystem::permissions(dir, std::filesystem::perms::all);
    std::ofstream(dir / "plain") << "not a port";
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0666), 0);
    std::filesystem::create_directory(dir / "folder");
    led::test::BarePty held;   // another program holds it
    led::test::BarePty locked; // this user may not open it
    led::test::BarePty silent; // opens, and nothing answers
    led::TCommPort otherProgram;
    otherProgram.Reopen(19200, held.Path());
    const bool root = ::geteuid() == 0;
    if (!root) {
        ASSERT_EQ(::chmod(locked.Path().c_str(), 0), 0);
    }
    // Root's pseudo-terminals are its own; for the ordinary user they are open to all.
    for (const auto* pty : {&held, &silent}) {
        ASSERT_EQ(::chmod(pty->Path().c_str(), 0666), 0);
    }
    if (root) {
        ASSERT_EQ(::chmod(locked.Path().c_str(), 0600), 0);
    }
    struct stat node {};
    ASSERT_EQ(::stat(locked.Path().c_str(), &node), 0);
    const group* owner = ::getgrgid(node.st_gid);
    ASSERT_NE(owner, nullptr);
    const std::string group = owner->gr_name;

    const std::vector<std::string> ports = {(dir / "missing").string(),
                                            (dir / "plain").string(),
                                            "/dev/null",
                                            (dir / "fifo").string(),
                                            (dir / "folder").string(),
                                            "ttyS0",
                                            held.Path(),
                                            locked.Path(),
                                            silent.Path()};
    const led::test::ChildRun run = led::test::RunInChild(
        [&] {
            // "ttyS0" is looked for where the program runs, as the system would.
            if (::chdir(dir.c_str()) != 0) {
                ::_exit(5);
            }
            led::test::Recorder recorder;
            Image image = WindowImage();
            Device device(recorder, image);
            device.SetPortLister([&ports] { return ports; });
            int pauses = 0;
            device.SetSleep(
                [&pauses](std::chrono::milliseconds ms) { pauses += ms >= Device::kProbePause; });
            device.Read();
            std::string text = std::to_string(pauses);
            for (const auto& m : recorder.messages) {
                text += "|" + m.text;
            }
            return text;
        },
        true);
    std::filesystem::remove_all(dir);
    ASSERT_EQ(run.status, 0);
    const std::string& text = run.text;
    // Two pauses: the busy port, which only its open tells apart, and the silent one.
    EXPECT_EQ(text, "2|" + kNotFound + "\n" + ports[0] +
                        ": no such device"
                        "\n" +
                        ports[1] +
                        ": not a serial port"
                        "\n/dev/null: not a serial port"
                        "\n" +
                        ports[3] +
                        ": not a serial port"
                        "\n" +
                        ports[4] +
                        ": not a serial port"
                        "\nttyS0: no such device"
                        "\n" +
                        held.Path() +
                        ": busy: in use by another program"
                        "\n" +
                        locked.Path() + ": " +
                        led::PortAccessText(led::PortAccess::Permission, group));
}

} // namespace
