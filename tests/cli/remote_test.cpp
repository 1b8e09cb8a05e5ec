// SPDX-License-Identifier: GPL-3.0-or-later
// Receivers behind a terminal server, named by URL, as the companion takes them:
// ports lists what each URL tells without connecting, and a receiver command
// refuses a URL it cannot use before it probes anything.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "receivers.h"
#include "run_cli.h"

namespace {

using led::test::CliEnv;
using led::test::CliRun;
using led::test::Describe;
using led::test::Receiver;
using led::test::ReceiverTable;
using led::test::RunCli;
using led::test::TempDir;

struct RemoteCase {
    std::string url;
    // For a good URL: scheme, its text, the server, the line settings; for a bad one
    // the reason and nothing else.
    std::string scheme;
    std::string schemeText;
    std::string server;
    std::string line;
    std::string why;
};

const std::vector<RemoteCase> kRemoteCases = {
    {"rfc2217://sign1:2000", "rfc2217", "RFC 2217", "sign1:2000", "set from here (19200 8N1)", ""},
    {"socket://10.0.0.7:4001", "socket", "raw TCP", "10.0.0.7:4001", "the server's", ""},
    {"rfc2217://[fe80::1]:02000", "rfc2217", "RFC 2217", "[fe80::1]:2000",
     "set from here (19200 8N1)", ""},
    {"rfc2217://sign1", "", "", "", "", "no port after the host (HOST:PORT)"},
    {"telnet://sign1:23", "", "", "", "", "unknown scheme \"telnet\" (rfc2217:// or socket://)"},
    {"socket://sign1:0", "", "", "", "", "the port \"0\" is not a number from 1 to 65535"},
};

// Each URL as an entry of its own after the local port, in the order given, with
// what the URL tells; a bad one with its reason. Listing connects to nothing, and a
// bad URL is listed as a port that is not there is: exit status 0.
TEST(CliPortsRemote, ListsEachUrlWithWhatItTells) {
    TempDir dir;
    const std::string absent = dir / "ttyUSB9";
    std::vector<std::string> args = {"ports", "--json", "--port", absent};
    std::string variable = absent;
    for (const auto& c : kRemoteCases) {
        args.insert(args.end(), {"--port", c.url});
        variable += ";" + c.url;
    }
    const CliRun json = RunCli(args);
    ASSERT_EQ(json.status, 0) << Describe(json);
    const auto ports = nlohmann::json::parse(json.out);
    ASSERT_EQ(ports.size(), kRemoteCases.size() + 1);
    EXPECT_EQ(ports[0].at("path"), absent);
    EXPECT_EQ(ports[0].at("remote"), false);
    EXPECT_EQ(ports[0].at("access"), "absent");
    for (std::size_t i = 0; i < kRemoteCases.size(); ++i) {
        const RemoteCase& c = kRemoteCases[i];
        const auto& port = ports[i + 1];
        EXPECT_EQ(port.at("path"), c.url);
        EXPECT_EQ(port.at("remote"), true) << c.url;
        if (c.why.empty()) {
            EXPECT_EQ(port.at("scheme"), c.scheme) << c.url;
            EXPECT_EQ(port.at("scheme_text"), c.schemeText) << c.url;
            EXPECT_EQ(port.at("server"), c.server) << c.url;
            EXPECT_EQ(port.at("line_settings"), c.line) << c.url;
            EXPECT_EQ(port.at("access"), "remote") << c.url;
        } else {
            EXPECT_TRUE(port.at("scheme").is_null()) << c.url;
            EXPECT_TRUE(port.at("server").is_null()) << c.url;
            EXPECT_EQ(port.at("access"), "bad-url") << c.url;
            EXPECT_EQ(port.at("access_text"), c.why) << c.url;
        }
    }

    // The same list from LEDPROG_PORTS, as text: the local table, a blank line, then
    // the remote one.
    const CliRun text =
        RunCli({"ports"}, CliEnv{.set = {{"LEDPROG_PORTS", variable}}, .terminal = false});
    ASSERT_EQ(text.status, 0) << Describe(text);
    std::istringstream in(text.out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 2 + 1 + 1 + kRemoteCases.size()) << text.out;
    EXPECT_TRUE(lines[0].starts_with("PORT ")) << text.out;
    EXPECT_TRUE(lines[1].starts_with(absent + " ")) << text.out;
    EXPECT_EQ(lines[2], "");
    EXPECT_TRUE(lines[3].starts_with("URL ")) << text.out;
    for (std::size_t i = 0; i < kRemoteCases.size(); ++i) {
        const RemoteCase& c = kRemoteCases[i];
        std::istringstream row(lines[4 + i]);
        std::string url;
        row >> url;
        EXPECT_EQ(url, c.url);
        const std::string rest = lines[4 + i].substr(lines[3].find("SCHEME"));
        if (c.why.empty()) {
            EXPECT_TRUE(rest.starts_with(c.schemeText + " ")) << lines[4 + i];
            EXPECT_NE(rest.find(" " + c.server + " "), std::string::npos) << lines[4 + i];
            EXPECT_TRUE(rest.ends_with("line settings: " + c.line)) << lines[4 + i];
        } else {
            EXPECT_TRUE(rest.ends_with(" bad URL: " + c.why)) << lines[4 + i];
        }
    }
}

// Only remote receivers: their table alone.
TEST(CliPortsRemote, OnlyUrlsGiveOnlyTheRemoteTable) {
    const CliRun text = RunCli({"ports", "--port", "socket://sign2:4001"});
    ASSERT_EQ(text.status, 0) << Describe(text);
    EXPECT_EQ(text.out, "URL                  SCHEME   SERVER      NOTE\n"
                        "socket://sign2:4001  raw TCP  sign2:4001  line settings: the server's\n");
}

// A bad URL among the ports to probe stops a receiver command at once, as a bad
// option does: the reason on standard error, exit status 2, and no port probed, not
// even the receiver listed before it.
TEST(CliRemote, ReceiverCommandRefusesABadUrlBeforeProbing) {
    TempDir dir;
    Receiver receiver(Receiver::Holding(ReceiverTable()));
    const std::string table = dir / "table.tbl";
    led::test::Save(table, ReceiverTable());
    const std::string bad = "rfc2217://sign1";
    const std::string why = "no port after the host (HOST:PORT)";
    struct Case {
        std::vector<std::string> args;
        bool fromVariable;
    };
    const Case cases[] = {
        {{"firmware"}, false},
        {{"read", "-o", dir / "out.tbl"}, false},
        {{"write", table}, false},
        {{"verify", table}, false},
        {{"read", "--all", "-o", dir.Path().string()}, false},
        {{"firmware"}, true},
        {{"write", "--all", "--yes", table}, true},
    };
    for (const auto& [args, fromVariable] : cases) {
        std::vector<std::string> run = args;
        CliEnv env{.set = {{"LEDPROG_PORTS", receiver.Port() + ";" + bad}}, .terminal = false};
        if (!fromVariable) {
            run.insert(run.end(), {"--port", receiver.Port(), "--port", bad});
            env.set = {{"LEDPROG_PORTS", ""}};
        }
        const CliRun result = RunCli(run, env);
        const std::string source = fromVariable ? "LEDPROG_PORTS" : "--port";
        EXPECT_EQ(result.status, 2) << args[0] << "\n" << Describe(result);
        EXPECT_EQ(result.err, "ledprog-cli: " + source + " " + bad + ": " + why +
                                  "\nTry 'ledprog-cli " + args[0] + " --help'.\n")
            << Describe(result);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(receiver.Commands().empty()) << args[0];
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "out.tbl"));

    // A table command has no ports to probe: LEDPROG_PORTS is none of its business.
    const CliRun show =
        RunCli({"show", table}, CliEnv{.set = {{"LEDPROG_PORTS", bad}}, .terminal = false});
    EXPECT_EQ(show.status, 0) << Describe(show);
    // Good URLs pass the check; until something serves them, the probe finds no
    // receiver there and goes on to the next port.
    const CliRun firmware =
        RunCli({"firmware", "--port", "rfc2217://127.0.0.1:1", "--port", receiver.Port()},
               CliEnv{.set = {{"LEDPROG_TEST_NO_PROBE_PAUSE", "1"}}});
    EXPECT_EQ(firmware.status, 0) << Describe(firmware);
}

} // namespace
