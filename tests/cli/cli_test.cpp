// The command-line companion as a technician runs it: the real program as a child
// process, against emulated receivers on pseudo-terminals, judged by its exit
// status, what it prints where, the files it leaves and the receivers' memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "device.h"
#include "emulator.h"
#include "image.h"
#include "run_cli.h"
#include "tablefile.h"

namespace {

namespace fs = std::filesystem;
namespace sim = led::sim;
using Bytes = std::vector<std::uint8_t>;
using led::Image;
using led::test::CliEnv;
using led::test::CliRun;
using led::test::RunCli;
using led::test::TempDir;

Image Stamped(Image image) {
    led::StampImage(image);
    return image;
}

// What a receiver holds before a command: this model's data, stamped.
Image ReceiverConfig() {
    Image image = led::StartImage();
    image[0x10] ^= 0x21;
    image[0x300] = 0x5A;
    return Stamped(image);
}

// What a technician prepared: other data, no stamp (a file saved by the window).
Image FileConfig() {
    Image image = led::StartImage();
    image[0x20] ^= 0x44;
    image[0x400] = 0xA5;
    return image;
}

void Save(const std::string& path, const Image& image) {
    ASSERT_TRUE(led::WriteTableFile(path, image).ok);
}

Image Load(const std::string& path) {
    const auto read = led::ReadTableFile(path);
    EXPECT_TRUE(read.ok) << read.reason;
    return read.data;
}

bool SameData(const Image& a, const Image& b) {
    return std::equal(a.begin(), a.begin() + led::field::kChecksummedSize, b.begin());
}

Bytes Span(const Image& image) {
    return Bytes(image.begin(), image.end());
}

// An emulated receiver serving on a pseudo-terminal for the life of the object.
class Receiver {
  public:
    explicit Receiver(const std::function<void(sim::Receiver&)>& prepare = {},
                      const sim::Faults& faults = {}) {
        sim::Receiver receiver(faults);
        if (prepare) {
            prepare(receiver);
        }
        emulator_ = std::make_unique<sim::Emulator>(std::move(receiver));
        emulator_->Start();
    }
    static std::function<void(sim::Receiver&)> Holding(const Image& image) {
        return [image](sim::Receiver& r) {
            r.LoadImage(std::span<const std::uint8_t, sim::kBankSize>(image.data(), image.size()));
        };
    }
    const std::string& Port() const { return emulator_->PortPath(); }
    Bytes Bank(int bank) {
        return emulator_->WithReceiver([bank](sim::Receiver& r) {
            const auto memory = r.Bank(bank);
            return Bytes(memory.begin(), memory.begin() + led::kImageSize);
        });
    }
    // The commands it took, by name, in order.
    std::vector<std::string> Commands() {
        return emulator_->WithReceiver([](sim::Receiver& r) {
            std::vector<std::string> names;
            for (const auto& request : r.Requests()) {
                names.emplace_back(sim::CommandName(request.command));
            }
            return names;
        });
    }
    bool Wrote() {
        const auto names = Commands();
        return std::count(names.begin(), names.end(), "erase") +
                   std::count(names.begin(), names.end(), "write") >
               0;
    }

  private:
    std::unique_ptr<sim::Emulator> emulator_;
};

// How the program names files after an emulator's port: /dev/pts/7 is "pts-7".
std::string PortFileName(const std::string& port) {
    EXPECT_EQ(port.rfind("/dev/pts/", 0), 0u) << port;
    return "pts-" + port.substr(9);
}

std::string Describe(const CliRun& run) {
    return "exit " + std::to_string(run.status) + "\n--- stdout\n" + run.out + "--- stderr\n" +
           run.err;
}

const std::string kOverwrite = led::kConfirmOverwrite;
const std::string kNotFound = led::kNotFound;

TEST(CliRead, ReadThenVerifyTheSameReceiver) {
    TempDir dir;
    Receiver receiver(Receiver::Holding(ReceiverConfig()));
    const std::string file = dir / "read.tbl";

    const CliRun read = RunCli({"read", "--port", receiver.Port(), "-o", file});
    EXPECT_EQ(read.status, 0) << Describe(read);
    EXPECT_EQ(read.err, "Read Sucess!\n");
    EXPECT_EQ(read.out, "");
    // A fresh window's image with the receiver's data; its stamp is not the receiver's.
    Image expected = led::StartImage();
    std::copy_n(ReceiverConfig().begin(), led::field::kChecksummedSize, expected.begin());
    EXPECT_TRUE(Load(file) == expected);

    const CliRun verify = RunCli({"verify", "--port", receiver.Port(), file});
    EXPECT_EQ(verify.status, 0) << Describe(verify);
    EXPECT_EQ(verify.err, "Verify Success!\n");
    EXPECT_FALSE(receiver.Wrote());
}

TEST(CliVerify, MismatchFailsWithTheWindowsMessage) {
    TempDir dir;
    Receiver receiver(Receiver::Holding(ReceiverConfig()));
    const std::string file = dir / "other.tbl";
    Save(file, FileConfig());

    const CliRun run = RunCli({"verify", "--port", receiver.Port(), file});
    EXPECT_EQ(run.status, 1) << Describe(run);
    // probe 129, read 130.
    EXPECT_EQ(run.err.rfind("Verify Error! Htag = 130\n", 0), 0u) << run.err;
}

TEST(CliRead, BothBanksDamagedAsksAndNoKeepsTheFileUnwritten) {
    TempDir dir;
    const auto damaged = [](sim::Receiver& r) {
        Receiver::Holding(ReceiverConfig())(r);
        r.DamageBankData(0);
        r.DamageBankStamp(1);
    };
    struct Case {
        std::vector<std::string> extra;
        int status;
        std::string err;
        bool saved;
    };
    const Case cases[] = {
        {{}, 1, std::string(led::kConfirmCopy) + " -> No (answer Yes with --yes)\n", false},
        {{"--yes"}, 0, std::string(led::kConfirmCopy) + " -> Yes\nRead Sucess!\n", true},
    };
    for (const auto& c : cases) {
        Receiver receiver(damaged);
        const std::string file = dir / ("read" + std::to_string(c.extra.size()) + ".tbl");
        std::vector<std::string> args = {"read", "--port", receiver.Port(), "-o", file};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.status, c.status) << Describe(run);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(fs::exists(file), c.saved);
    }
}

TEST(CliWrite, BlankReceiverIsWrittenOnlyWithYes) {
    TempDir dir;
    const std::string file = dir / "prepared.tbl";
    Save(file, FileConfig());
    struct Case {
        std::vector<std::string> extra;
        int status;
        std::string err;
        bool written;
    };
    const Case cases[] = {
        {{}, 1, kOverwrite + " -> No (answer Yes with --yes)\n", false},
        {{"--yes"}, 0, kOverwrite + " -> Yes\nTransmit Success!\n", true},
    };
    for (const auto& c : cases) {
        Receiver blank;
        std::vector<std::string> args = {"write", file, "--port", blank.Port()};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const CliRun run = RunCli(args);
        EXPECT_EQ(run.status, c.status) << Describe(run);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(blank.Wrote(), c.written);
        const Bytes expected =
            c.written ? Span(Stamped(FileConfig())) : Bytes(led::kImageSize, 0xFF);
        EXPECT_TRUE(blank.Bank(0) == expected);
        EXPECT_TRUE(blank.Bank(1) == expected);
    }
}

TEST(CliWrite, BackupKeepsWhatTheReceiverHeldThenWritesIt) {
    TempDir dir;
    const std::string file = dir / "prepared.tbl";
    Save(file, FileConfig());
    Receiver receiver(Receiver::Holding(ReceiverConfig()));

    const CliRun run = RunCli({"write", file, "--port", receiver.Port(), "--backup", dir / "old"});
    EXPECT_EQ(run.status, 0) << Describe(run);

    std::vector<fs::path> backups;
    for (const auto& entry : fs::directory_iterator(dir.Path() / "old")) {
        backups.push_back(entry.path());
    }
    ASSERT_EQ(backups.size(), 1u);
    const std::string name = backups[0].filename().string();
    const std::string port = PortFileName(receiver.Port());
    EXPECT_TRUE(std::regex_match(name, std::regex(port + R"(-\d{8}T\d{6}Z\.tbl)"))) << name;
    EXPECT_TRUE(SameData(Load(backups[0].string()), ReceiverConfig()));
    EXPECT_EQ(run.err, "Read Sucess!\nBackup of " + receiver.Port() + " saved in " +
                           backups[0].string() + "\nTransmit Success!\n");
    EXPECT_TRUE(receiver.Bank(0) == Span(Stamped(FileConfig())));
    EXPECT_TRUE(receiver.Bank(1) == Span(Stamped(FileConfig())));
}

TEST(CliWrite, FailedBackupReadWritesNothing) {
    TempDir dir;
    const std::string file = dir / "prepared.tbl";
    Save(file, FileConfig());
    // The backup's read of bank 0 outgrows the reply buffer: it fails at once.
    sim::Faults overlong;
    overlong.replyFaultRead = 1;
    overlong.overlongReply = true;
    Receiver receiver(Receiver::Holding(ReceiverConfig()), overlong);

    const CliRun run = RunCli({"write", file, "--port", receiver.Port(), "--backup", dir / "old"});
    EXPECT_EQ(run.status, 1) << Describe(run);
    EXPECT_EQ(run.err, std::string(led::kTransmitError) +
                           "\nThe backup read failed: nothing was written.\n");
    EXPECT_FALSE(receiver.Wrote());
    EXPECT_TRUE(!fs::exists(dir.Path() / "old") || fs::is_empty(dir.Path() / "old"));
}

TEST(CliWrite, FileOfAnotherModelLendsOnlyCapcodesAndFrequency) {
    TempDir dir;
    Image foreign = FileConfig();
    const char model[] = "KTRV  V1.00";
    std::copy_n(model, sizeof model, foreign.begin() + led::field::kModelText);
    const std::string file = dir / "ktrv.tbl";
    Save(file, foreign);
    Receiver receiver(Receiver::Holding(ReceiverConfig()));

    const CliRun run = RunCli({"write", file, "--port", receiver.Port()});
    EXPECT_EQ(run.status, 0) << Describe(run);
    EXPECT_EQ(run.err, "The [" + file +
                           "] is not correct format for Vantorelix LED sign, copy capcode and "
                           "frequency Only !\nTransmit Success!\n");
    Image expected = led::StartImage();
    led::CopyCapcodeAndFrequency(expected, foreign);
    EXPECT_TRUE(receiver.Bank(0) == Span(Stamped(expected)));
}

TEST(CliFirmware, IdentityOnStandardOutput) {
    struct Case {
        const char* name;
        std::function<void(sim::Receiver&)> prepare;
        sim::Faults faults;
        int status;
        std::string out;
        std::string err;
    };
    sim::Faults silent;
    silent.silent = true;
    const Case cases[] = {
        {"flex", {}, {}, 0, "Model : FLEX    Version = 2.40\n", ""},
        {"blank",
         [](sim::Receiver& r) { r.SetIdentity(sim::Identity::Blank); },
         {},
         0,
         std::string(led::kVersionEmpty) + "\n",
         ""},
        {"silent", {}, silent, 1, "", kNotFound + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Receiver receiver(c.prepare, c.faults);
        const CliRun run = RunCli({"firmware", "--port", receiver.Port()});
        EXPECT_EQ(run.status, c.status) << Describe(run);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
    }
}

// The --all table: a header, then one row per port; cells are cut at the header's
// column starts because an identity holds blanks of its own.
struct Row {
    std::string port, identity, result, seconds;
};
std::vector<Row> ParseTable(const std::string& text) {
    std::vector<Row> rows;
    std::istringstream in(text);
    std::string header;
    std::getline(in, header);
    const auto at = [&](const char* name) { return header.find(name); };
    const std::size_t columns[] = {at("PORT"), at("IDENTITY"), at("RESULT"), at("SECONDS")};
    EXPECT_EQ(columns[0], 0u) << header;
    for (const auto c : columns) {
        EXPECT_NE(c, std::string::npos) << header;
    }
    const auto cell = [&](const std::string& line, int i) {
        std::string s =
            line.substr(columns[i], i < 3 ? columns[i + 1] - columns[i] : std::string::npos);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    };
    for (std::string line; std::getline(in, line);) {
        rows.push_back({cell(line, 0), cell(line, 1), cell(line, 2), cell(line, 3)});
    }
    return rows;
}

TEST(CliAll, ThreeReceiversOneSilent) {
    TempDir dir;
    const std::string file = dir / "prepared.tbl";
    Save(file, FileConfig());
    sim::Faults silent;
    silent.silent = true;
    Receiver first(Receiver::Holding(ReceiverConfig()));
    Receiver mute(Receiver::Holding(ReceiverConfig()), silent);
    Receiver third(Receiver::Holding(ReceiverConfig()));
    const std::string ports = first.Port() + ":" + mute.Port() + ":" + third.Port();

    const CliRun run = RunCli({"write", "--all", file},
                              CliEnv{.set = {{"LEDPROG_PORTS", ports}}, .terminal = false});
    EXPECT_EQ(run.status, 1) << Describe(run);
    const auto rows = ParseTable(run.out);
    ASSERT_EQ(rows.size(), 3u) << run.out;
    const std::string expected[][2] = {{first.Port(), led::kTransmitSuccess},
                                       {mute.Port(), kNotFound},
                                       {third.Port(), led::kTransmitSuccess}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].port, expected[i][0]);
        EXPECT_EQ(rows[i].result, expected[i][1]);
        EXPECT_TRUE(std::regex_match(rows[i].seconds, std::regex(R"(\d+\.\d)"))) << rows[i].seconds;
        EXPECT_NE(run.err.find(expected[i][0] + ": " + expected[i][1] + "\n"), std::string::npos)
            << run.err;
    }
    EXPECT_TRUE(first.Bank(0) == Span(Stamped(FileConfig())));
    EXPECT_TRUE(third.Bank(1) == Span(Stamped(FileConfig())));
    EXPECT_FALSE(mute.Wrote());
}

TEST(CliAll, FirmwareNamesEachIdentityAndReadNamesEachFileByPort) {
    TempDir dir;
    Receiver flex(Receiver::Holding(ReceiverConfig()));
    Receiver pocsag([](sim::Receiver& r) {
        Receiver::Holding(Stamped(FileConfig()))(r);
        r.SetIdentity(sim::Identity::Pocsag);
    });

    const CliRun firmware =
        RunCli({"firmware", "--all", "--port", flex.Port(), "--port", pocsag.Port()});
    EXPECT_EQ(firmware.status, 0) << Describe(firmware);
    const auto rows = ParseTable(firmware.out);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].identity, "Model : FLEX    Version = 2.40");
    EXPECT_EQ(rows[1].identity, "Model : POCSAG  Version = 2.40");

    const CliRun read = RunCli(
        {"read", "--all", "-o", dir / "out", "--port", flex.Port(), "--port", pocsag.Port()});
    EXPECT_EQ(read.status, 0) << Describe(read);
    const auto named = [&](const Receiver& r) {
        return dir / ("out/" + PortFileName(r.Port()) + ".tbl");
    };
    EXPECT_TRUE(SameData(Load(named(flex)), ReceiverConfig()));
    EXPECT_TRUE(SameData(Load(named(pocsag)), FileConfig()));
}

TEST(CliExit, StatusForUsageHelpAndFailure) {
    TempDir dir;
    const std::string file = dir / "prepared.tbl";
    Save(file, FileConfig());
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string outStart; // what standard output starts with
        std::string errHas;   // a piece of standard error
    };
    const Case cases[] = {
        {{}, 2, "", "A subcommand is required"},
        {{"frobnicate"}, 2, "", "frobnicate"},
        {{"read"}, 2, "", "--output is required"},
        {{"write"}, 2, "", "FILE is required"},
        {{"set", file, "capcode.1"}, 2, "", "expected KEY=VALUE"},
        {{"show", "--port", "/dev/null", file}, 2, "", "--port"},
        {{"diff", file}, 2, "", "B is required"},
        {{"--help"}, 0, "ledprog-cli: the command-line companion", ""},
        {{"write", "--help"}, 0, "Write a table file", ""},
        {{"--version"}, 0, "ledprog-cli 2.40\n", ""},
        {{"verify", dir / "missing.tbl"}, 1, "", "Open Error!\n" + (dir / "missing.tbl")},
        {{"firmware", "--port", dir / "no-such-port"}, 1, "", kNotFound},
        {{"diff", file, file}, 0, "", ""},
    };
    for (const auto& c : cases) {
        const CliRun run = RunCli(c.args);
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(run.status, c.status) << Describe(run);
        EXPECT_EQ(run.out.rfind(c.outStart, 0), 0u) << run.out;
        EXPECT_NE(run.err.find(c.errHas), std::string::npos) << run.err;
    }
}

TEST(CliQuiet, SilentUnlessTheCommandFails) {
    TempDir dir;
    const std::string file = dir / "prepared.tbl";
    Save(file, FileConfig());
    Receiver intact(Receiver::Holding(ReceiverConfig()));
    const CliRun ok = RunCli({"-q", "write", file, "--port", intact.Port()});
    EXPECT_EQ(ok.status, 0) << Describe(ok);
    EXPECT_EQ(ok.err, "");

    Receiver blank;
    const CliRun refused = RunCli({"write", "-q", file, "--port", blank.Port()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, kOverwrite + " -> No (answer Yes with --yes)\n");
}

TEST(CliProgress, DrawnOnATerminalOnly) {
    TempDir dir;
    Receiver receiver(Receiver::Holding(ReceiverConfig()));
    for (const bool terminal : {false, true}) {
        const CliRun run = RunCli({"read", "--port", receiver.Port(), "-o", dir / "read.tbl"},
                                  CliEnv{.set = {}, .terminal = terminal});
        EXPECT_EQ(run.status, 0) << Describe(run);
        const bool drawn = run.err.find("\r Read ......  [") != std::string::npos &&
                           run.err.find("/4094 bytes") != std::string::npos;
        EXPECT_EQ(drawn, terminal) << run.err;
        // The line is taken away before the message and at the end.
        EXPECT_NE(run.err.find("Read Sucess!\n"), std::string::npos);
        EXPECT_EQ(run.err.back(), terminal ? '\r' : '\n');
    }
}

} // namespace
