// SPDX-License-Identifier: GPL-3.0-or-later
// The companion's receiver commands on receivers behind a terminal server
// (ser2net), named by rfc2217:// and socket:// URLs, alone and mixed with a
// device path in one --all run.
#include <gtest/gtest.h>

#include <string>

#include "device.h"
#include "receivers.h"
#include "ser2net.h"

namespace {

using led::test::CliEnv;
using led::test::CliRun;
using led::test::Describe;
using led::test::FileConfig;
using led::test::Receiver;
using led::test::ReceiverTable;
using led::test::RunCli;
using led::test::SameData;
using led::test::Save;
using led::test::Served;
using led::test::Span;
using led::test::Stamped;
using led::test::TempDir;

// Runs firmware, read, write and verify in that order against one receiver reached through RFC
// 2217 over IPv4, so verify checks what the write just stored.
TEST(CliRemote, FirmwareReadWriteVerifyOverRfc2217) {
    TempDir dir;
    Receiver receiver(Receiver::Holding(ReceiverTable()));
    led::test::Ser2net server(receiver.Port());
    const std::string url = server.Url(Served::Rfc2217V4);

    const CliRun firmware = RunCli({"firmware", "--port", url});
    EXPECT_EQ(firmware.status, 0) << Describe(firmware);
    EXPECT_EQ(firmware.out, "Model : FLEX    Version = 2.40\n");

    const std::string read = dir / "read.tbl";
    const CliRun readRun = RunCli({"read", "--port", url, "-o", read});
    EXPECT_EQ(readRun.status, 0) << Describe(readRun);
    // SameData compares only the first led::field::kChecksummedSize bytes, so the saved file
    // matches the stamped table on its data alone.
    EXPECT_TRUE(SameData(led::test::Load(read), ReceiverTable()));

    const std::string prepared = dir / "prepared.tbl";
    Save(prepared, FileConfig());
    // The prepared file carries no stamp; the write adds one, which is why both banks are compared
    // with Stamped(FileConfig()) below.
    const CliRun write = RunCli({"write", prepared, "--port", url});
    EXPECT_EQ(write.status, 0) << Describe(write);
    EXPECT_EQ(write.err, std::string(led::kTransmitSuccess) + "\n");
    EXPECT_TRUE(receiver.Bank(0) == Span(Stamped(FileConfig())));
    EXPECT_TRUE(receiver.Bank(1) == Span(Stamped(FileConfig())));

    // The file comes after the URL here, unlike the write above, so argument order is not fixed.
    const CliRun verify = RunCli({"verify", "--port", url, prepared});
    EXPECT_EQ(verify.status, 0) << Describe(verify);
    EXPECT_EQ(verify.err, std::string(led::kVerifySuccess) + "\n");

    // A port where nothing listens: not found, with the URL and the cause, exit 1.
    server.Stop();
    // The same URL again after Stop: the port the server listened on is still reported by
    // server.Port, and the message must name it.
    const CliRun refused = RunCli({"firmware", "--port", url});
    EXPECT_EQ(refused.status, 1) << Describe(refused);
    EXPECT_NE(refused.err.find(url + ": the connection to 127.0.0.1:" +
                               std::to_string(server.Port(Served::Rfc2217V4)) +
                               " was refused: no server listens there"),
              std::string::npos)
        << refused.err;
}

TEST(CliRemote, AllOverADevicePathAndUrls) {
    Receiver local(Receiver::Holding(ReceiverTable()));
    Receiver viaTelnet(Receiver::Holding(ReceiverTable()));
    Receiver viaSocket(Receiver::Holding(ReceiverTable()));
    led::test::Ser2net telnetServer(viaTelnet.Port());
    led::test::Ser2net socketServer(viaSocket.Port());
    const std::string telnetUrl = telnetServer.Url(Served::Rfc2217V6);
    const std::string socketUrl = socketServer.Url(Served::RawV4);
    // The list mixes a device path with a semicolon, an IPv6 RFC 2217 URL and a raw IPv4 socket
    // URL with a space, so both separators must split entries.
    const std::string ports = local.Port() + ";" + telnetUrl + " " + socketUrl;

    // --all with no --port takes its ports from LEDPROG_PORTS alone.
    const CliRun run =
        RunCli({"firmware", "--all"}, CliEnv{.set = {{"LEDPROG_PORTS", ports}}, .terminal = false});
    EXPECT_EQ(run.status, 0) << Describe(run);
    for (const auto& port : {local.Port(), telnetUrl, socketUrl}) {
        SCOPED_TRACE(port);
        // The port's row and its message.
        EXPECT_NE(run.out.find(port), std::string::npos) << run.out;
        // Under --all each port's message is prefixed with that port's name, URLs included.
        EXPECT_NE(run.err.find(port + ": Model : FLEX    Version = 2.40\n"), std::string::npos)
            << run.err;
    }
}

} // namespace
