// SPDX-License-Identifier: GPL-3.0-or-later
// ledprog-sim: the receiver emulator as a program. Prints the port to open, then
// answers the programmer until interrupted (or until a hang-up fault ends the line).
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <getopt.h>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>

#include "emulator.h"

namespace {

using led::sim::Emulator;

// Printed unchanged by --help. The option names, defaults and exit statuses it lists are written
// by hand, so they must be kept in step with longOptions and the checks in main.
constexpr const char* kUsage = R"(Usage: ledprog-sim [OPTION]...
Emulates the LED sign's paging receiver on a pseudo-terminal. Prints the port to
open (such as /dev/pts/3) on the first line of standard output, then answers probe,
erase, write and read requests until interrupted (Ctrl-C) or until a hang-up fault.
Point the programmer at it with LEDPROG_PORTS=<port>.

Memory: 1 MiB of flash, erased state 0xFF, erased in 32 KiB sectors (a write only
clears bits, so an unerased area does not take new data). Configuration banks of
4,100 bytes at 0x88000 and 0xA8000; the 12-byte firmware identity at 0xEFFE0.
A new receiver has both banks erased and FLEX firmware.

Memory and identity:
  --memory FILE            start from FILE (the 1 MiB memory, address 0 first) when it
                           exists, and save the memory to it after every erase and
                           write and at exit, so a configuration survives between runs
  --image FILE             put a 4,100-byte configuration table file into both banks
  --identity KIND          firmware identity: flex (default), pocsag, or blank
                           (all twelve bytes 0xFF, as if never written)
  --firmware-version TEXT  version in the identity, up to 4 characters (default 2.40)
  --damage-bank B          change one data byte of bank B (0 or 1) so that its stamp
                           no longer matches
  --damage-stamp B         change the stamp of bank B (0 or 1) so that it no longer
                           matches its data

Line:
  --paced                  pace both directions at 19200 baud: a request is answered
                           only after its own time on the line, and an answer leaves
                           no faster than the line carries it
  --stats FILE             at exit, write to FILE the bytes the programmer sent
                           ("bytes-in N") and the bytes answered ("bytes-out N")

Faults (CMD is probe, erase, write or read; :N picks only the N-th request of that
command since start, counting from 1; without it every one):
  --silent                 answer nothing at all
  --nak CMD[:N]            answer CMD with a negative acknowledgement (0x15)
  --no-ack CMD[:N]         do not answer CMD at all
  --hang-up-on CMD[:N]     hang up the line instead of answering CMD; the emulator
                           then ends
  --cut-reply N            send only the first N bytes of a read reply, then nothing
  --overlong-reply         pad a read reply past the programmer's 10,000-byte buffer
  --garble-reply           alter the data of a read reply and put a stray escape
                           byte before its end byte
  --hang-up-after N        hang up the line after N bytes of a read reply; the
                           emulator then ends
  --on-read N              apply the read-reply faults above to the N-th read only
                           (default: every read)

  --help                   show this help and exit
  --version                show the version and exit

Exit status: 0 when stopped by a signal, 1 after a hang-up fault or a failure to
save the memory file, 2 for bad options or a file that cannot be loaded.
)";

// Points at main's emulator only between its construction and the end of Serve, so the signal
// handler has something to stop and never touches a destroyed emulator.
Emulator* gEmulator = nullptr;

// Only calls Stop, which the header allows from a signal handler. It writes to the eventfd that
// the serving loop polls, so Serve returns on its next wake-up.
extern "C" void OnSignal(int) {
    if (gEmulator != nullptr) {
        gEmulator->Stop();
    }
}

// Accepts only a whole unsigned decimal string. from_chars stops at the first non-digit, so the
// end check refuses "12x", and a sign, a leading space or an overflow sets ec. Example: "300"
// gives 300, while "" and "-1" are refused.
bool ParseNumber(std::string_view text, unsigned long& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc{} && end == text.data() + text.size() && !text.empty();
}

// Only 0 and 1 pass, matching the two entries of damageBank and damageStamp that the result
// indexes; bank is left as it was on failure.
bool ParseBank(std::string_view text, int& bank) {
    unsigned long value = 0;
    if (!ParseNumber(text, value) || value > 1) {
        return false;
    }
    bank = static_cast<int>(value);
    return true;
}

// CMD or CMD:N.
bool ParseCommandFault(std::string_view text, std::optional<std::uint8_t>& command,
                       unsigned& occurrence) {
    // With no colon, find gives npos and substr(0, npos) keeps the whole text, so "read" and
    // "read:2" both name the read command.
    const auto colon = text.find(':');
    command = led::sim::ParseCommand(text.substr(0, colon));
    if (!command) {
        return false;
    }
    // Zero stands for every request of the command, as Matches reads it; an explicit ":0" is
    // refused below so it cannot mean that by accident.
    occurrence = 0;
    if (colon != std::string_view::npos) {
        unsigned long n = 0;
        // The cap keeps N far inside unsigned, so the cast below cannot wrap.
        if (!ParseNumber(text.substr(colon + 1), n) || n == 0 || n > 1000000) {
            return false;
        }
        occurrence = static_cast<unsigned>(n);
    }
    return true;
}

// Returns 2, the exit status the help text gives for bad options and unloadable files; every usage
// error in main leaves through here.
int Fail(const std::string& text) {
    std::cerr << "ledprog-sim: " << text << "\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // Values start at 256 so none can equal a character code, such as the '?' that getopt_long
    // returns for an error.
    enum {
        kMemory = 256,
        kImage,
        kIdentity,
        kVersion,
        kDamageBank,
        kDamageStamp,
        kPaced,
        kSilent,
        kNak,
        kNoAck,
        kHangUpOn,
        kCut,
        kOverlong,
        kGarble,
        kHangUp,
        kOnRead,
        kStats,
        kHelp,
        kShowVersion
    };
    // A null flag makes getopt_long return the val of the matched entry, one of the enum values
    // above; the all-zero entry ends the table.
    static const option longOptions[] = {
        {"memory", required_argument, nullptr, kMemory},
        {"image", required_argument, nullptr, kImage},
        {"identity", required_argument, nullptr, kIdentity},
        {"firmware-version", required_argument, nullptr, kVersion},
        {"damage-bank", required_argument, nullptr, kDamageBank},
        {"damage-stamp", required_argument, nullptr, kDamageStamp},
        {"paced", no_argument, nullptr, kPaced},
        {"silent", no_argument, nullptr, kSilent},
        {"nak", required_argument, nullptr, kNak},
        {"no-ack", required_argument, nullptr, kNoAck},
        {"hang-up-on", required_argument, nullptr, kHangUpOn},
        {"cut-reply", required_argument, nullptr, kCut},
        {"overlong-reply", no_argument, nullptr, kOverlong},
        {"garble-reply", no_argument, nullptr, kGarble},
        {"hang-up-after", required_argument, nullptr, kHangUp},
        {"on-read", required_argument, nullptr, kOnRead},
        {"stats", required_argument, nullptr, kStats},
        {"help", no_argument, nullptr, kHelp},
        {"version", no_argument, nullptr, kShowVersion},
        {nullptr, 0, nullptr, 0},
    };

    // Everything is gathered first and applied only after the whole command line has been checked,
    // so a bad option returns before any file is read or written.
    led::sim::Faults faults;
    led::sim::ServeOptions serve;
    std::optional<std::string> imageFile;
    std::optional<std::string> statsFile;
    std::optional<led::sim::Identity> identity;
    // The default also tells whether --firmware-version changed anything; see the identity step
    // after parsing.
    std::string version = "2.40";
    bool damageBank[2] = {false, false};
    bool damageStamp[2] = {false, false};

    // Silences getopt's own messages. An unknown option or a missing argument then comes back as
    // '?' and reaches the default case, which prints this program's message.
    opterr = 0;
    int c = 0;
    // The empty short-option string means only the long options above are recognised.
    while ((c = getopt_long(argc, argv, "", longOptions, nullptr)) != -1) {
        // optarg is null for options that take no argument; arg is then an empty view.
        const std::string_view arg = optarg != nullptr ? optarg : "";
        unsigned long n = 0;
        int bank = 0;
        switch (c) {
        case kMemory:
            serve.memoryFile = std::string(arg);
            break;
        case kImage:
            imageFile = std::string(arg);
            break;
        case kIdentity:
            if (arg == "flex") {
                identity = led::sim::Identity::Flex;
            } else if (arg == "pocsag") {
                identity = led::sim::Identity::Pocsag;
            } else if (arg == "blank") {
                identity = led::sim::Identity::Blank;
            } else {
                return Fail("--identity takes flex, pocsag or blank, not '" + std::string(arg) +
                            "'");
            }
            break;
        case kVersion:
            // SetIdentity keeps only four characters of the version, so a longer one is refused
            // here rather than silently cut.
            if (arg.empty() || arg.size() > 4) {
                return Fail("--firmware-version takes 1 to 4 characters");
            }
            version = arg;
            break;
        case kDamageBank:
        case kDamageStamp:
            if (!ParseBank(arg, bank)) {
                return Fail("a bank is 0 or 1, not '" + std::string(arg) + "'");
            }
            (c == kDamageBank ? damageBank : damageStamp)[bank] = true;
            break;
        case kPaced:
            // Serve turns this into 10/19200 s, about 521 µs per byte, in both directions.
            serve.pacedBaud = 19200;
            break;
        case kSilent:
            faults.silent = true;
            break;
        case kNak:
        case kNoAck:
        // The three command-fault options share one parser; the references pick which command and
        // occurrence pair to fill. Giving the same option again overwrites the earlier value.
        case kHangUpOn: {
            auto& command = c == kNak     ? faults.nakCommand
                            : c == kNoAck ? faults.noAckCommand
                                          : faults.hangUpCommand;
            auto& occurrence = c == kNak     ? faults.nakOccurrence
                               : c == kNoAck ? faults.noAckOccurrence
                                             : faults.hangUpOccurrence;
            if (!ParseCommandFault(arg, command, occurrence)) {
                return Fail("expected probe, erase, write or read, optionally followed by "
                            ":N (N from 1), not '" +
                            std::string(arg) + "'");
            }
            break;
        }
        case kCut:
        case kHangUp:
            // Zero is allowed. With --cut-reply 0 a read reply keeps no bytes, so the serving loop
            // queues nothing. With --hang-up-after 0 the line is hung up before any byte of the
            // reply leaves.
            if (!ParseNumber(arg, n) || n > 1000000) {
                return Fail("expected a byte count, not '" + std::string(arg) + "'");
            }
            (c == kCut ? faults.cutReplyAfter : faults.hangUpAfter) = n;
            break;
        case kOverlong:
            faults.overlongReply = true;
            break;
        case kGarble:
            faults.garbledReply = true;
            break;
        case kOnRead:
            // Counting starts at 1 because Handle treats a replyFaultRead of 0 as every read.
            if (!ParseNumber(arg, n) || n == 0 || n > 1000000) {
                return Fail("--on-read takes a read number from 1, not '" + std::string(arg) + "'");
            }
            faults.replyFaultRead = static_cast<unsigned>(n);
            break;
        case kStats:
            statsFile = std::string(arg);
            break;
        case kHelp:
        case kShowVersion:
            std::cout << (c == kHelp ? kUsage : "ledprog-sim " LEDPROG_VERSION "\n") << std::flush;
            // A full disk or a closed pipe is no answer.
            return std::cout ? 0 : 1;
        // argv[optind - 1] is the element getopt_long last stepped past, which holds the unknown
        // option or the one missing its argument.
        default:
            return Fail(std::string("unknown or incomplete option '") + argv[optind - 1] +
                        "'\nTry 'ledprog-sim --help'.");
        }
    }
    // getopt_long moves operands behind the options, so anything left from optind onward is a
    // stray word.
    if (optind < argc) {
        return Fail(std::string("unexpected argument '") + argv[optind] +
                    "'\nTry 'ledprog-sim --help'.");
    }

    // The faults are fixed at construction. Memory, image, identity and damage are then layered in
    // that order, so the later options change what a loaded memory file holds.
    led::sim::Receiver receiver(faults);
    std::string error;
    // A missing memory file counts as a first run: the receiver starts erased and the file is
    // created at the first save.
    if (serve.memoryFile && std::filesystem::exists(*serve.memoryFile) &&
        !receiver.LoadMemory(*serve.memoryFile, error)) {
        return Fail(error);
    }
    if (imageFile) {
        std::ifstream in(*imageFile, std::ios::binary);
        // One byte larger than a bank, so an overlong file is caught. A file of 4,101 bytes reads
        // a gcount of 4,101 and is refused, while a file of exactly 4,100 bytes gives 4,100 and
        // hits end of file.
        std::array<std::uint8_t, led::sim::kBankSize + 1> image{};
        in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size()));
        // Reaching end of file sets failbit as well, so a short read is let through to the size
        // check. A file that failed to open is neither at eof nor good, so it is reported here.
        if (!in.eof() && !in.good()) {
            return Fail("cannot read " + *imageFile);
        }
        if (static_cast<std::size_t>(in.gcount()) != led::sim::kBankSize) {
            return Fail(*imageFile + " is not a configuration table: it must hold exactly " +
                        std::to_string(led::sim::kBankSize) + " bytes");
        }
        receiver.LoadImage(
            std::span<const std::uint8_t, led::sim::kBankSize>(image.data(), led::sim::kBankSize));
    }
    // A version given without --identity is applied to the FLEX identity, which is the
    // constructor's default kind.
    if (identity) {
        receiver.SetIdentity(*identity, version);
    } else if (version != "2.40") {
        receiver.SetIdentity(led::sim::Identity::Flex, version);
    }
    // Runs after the image and identity steps, so it alters whatever finally sits in each bank.
    for (int b = 0; b < 2; ++b) {
        if (damageBank[b]) {
            receiver.DamageBankData(b);
        }
        if (damageStamp[b]) {
            receiver.DamageBankStamp(b);
        }
    }

    // Only the emulator step is guarded: its constructor throws std::system_error when the
    // pseudo-terminal cannot be set up.
    try {
        // The receiver moves into the emulator, so from here on it is reached only through
        // WithReceiver; serve is copied.
        Emulator emulator(std::move(receiver), serve);
        // Set before the handlers are installed, so a handled signal always finds the emulator.
        gEmulator = &emulator;
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
        sigaction(SIGHUP, &action, nullptr);

        // endl flushes, so a script reading the first line gets the port path before serving
        // begins.
        std::cout << emulator.PortPath() << std::endl;
        // Runs on this thread until a signal's Stop or a hang-up fault.
        emulator.Serve();
        // Cleared before the emulator is destroyed at the end of this block, so a late signal only
        // finds null.
        gEmulator = nullptr;

        // Stays 0 when a signal ended serving, as the help text's exit statuses state.
        int status = 0;
        if (emulator.HungUp()) {
            std::cerr << "ledprog-sim: line hung up (fault)\n";
            status = 1;
        }
        if (statsFile) {
            std::ofstream stats(*statsFile);
            stats << "bytes-in " << emulator.BytesIn() << "\nbytes-out " << emulator.BytesOut()
                  << "\n";
            if (!stats) {
                std::cerr << "ledprog-sim: cannot write " << *statsFile << "\n";
                status = 1;
            }
        }
        // The final save goes through WithReceiver under the emulator's mutex. Its result alone
        // decides the status here, and the error it writes replaces any earlier text in error.
        if (serve.memoryFile) {
            const bool saved = emulator.WithReceiver(
                [&](led::sim::Receiver& r) { return r.SaveMemory(*serve.memoryFile, error); });
            if (!saved) {
                std::cerr << "ledprog-sim: " << error << "\n";
                status = 1;
            }
        }
        return status;
    } catch (const std::system_error& e) {
        std::cerr << "ledprog-sim: cannot open a pseudo-terminal: " << e.what() << "\n";
        return 1;
    }
}
