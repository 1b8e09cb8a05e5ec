// SPDX-License-Identifier: GPL-3.0-or-later
// Port URLs: what names a terminal server's port, and the reason for what does not.
#include <gtest/gtest.h>

#include "porturl.h"

namespace {

// Each good URL must both pass IsPortUrl and parse. The parsed host drops an IPv6 address's
// brackets and ServerName puts them back, so host "::1" with service "65535" gives "[::1]:65535".
TEST(PortUrl, GoodUrlsGiveTheirParts) {
    struct Case {
        const char* url;
        led::RemoteScheme scheme;
        const char* host;
        const char* service;
        // The expected ServerName text: host and service joined by a colon, with the host in
        // brackets when it is IPv6.
        const char* server;
    };
    const Case cases[] = {
        {"rfc2217://sign1:2000", led::RemoteScheme::Rfc2217, "sign1", "2000", "sign1:2000"},
        {"socket://10.0.0.7:4001", led::RemoteScheme::Socket, "10.0.0.7", "4001", "10.0.0.7:4001"},
        {"rfc2217://[::1]:65535", led::RemoteScheme::Rfc2217, "::1", "65535", "[::1]:65535"},
        {"socket://depot.example.net:1", led::RemoteScheme::Socket, "depot.example.net", "1",
         "depot.example.net:1"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(led::IsPortUrl(c.url)) << c.url;
        std::string why;
        const auto port = led::ParsePortUrl(c.url, &why);
        // ASSERT rather than EXPECT, because the checks below dereference port; the refusal reason
        // is printed if parsing fails.
        ASSERT_TRUE(port) << c.url << ": " << why;
        EXPECT_EQ(port->scheme, c.scheme) << c.url;
        EXPECT_EQ(port->host, c.host) << c.url;
        EXPECT_EQ(port->service, c.service) << c.url;
        EXPECT_EQ(led::ServerName(*port), c.server) << c.url;
    }
}

// Every bad URL still passes IsPortUrl, since the scheme prefix alone marks a value as a URL.
// Parsing then refuses it, and the exact reason text is compared, so any change to a message in
// ParsePortUrl must be made here too.
TEST(PortUrl, BadUrlsAreRefusedWithTheReason) {
    struct Case {
        const char* url;
        const char* why;
    };
    const Case cases[] = {
        {"telnet://sign1:2000", "unknown scheme \"telnet\" (rfc2217:// or socket://)"},
        {"rfc2217://", "no host and port after rfc2217://"},
        {"rfc2217://sign1", "no port after the host (HOST:PORT)"},
        {"rfc2217://:2000", "no host before the port (HOST:PORT)"},
        {"socket://sign1:", "the port \"\" is not a number from 1 to 65535"},
        {"socket://sign1:0", "the port \"0\" is not a number from 1 to 65535"},
        {"socket://sign1:65536", "the port \"65536\" is not a number from 1 to 65535"},
        {"socket://sign1:20x0", "the port \"20x0\" is not a number from 1 to 65535"},
        {"socket://sign1:2000/path", "the port \"2000/path\" is not a number from 1 to 65535"},
        {"socket://::1:2000", "an IPv6 address goes in brackets ([::1]:PORT)"},
        {"socket://[::1:2000", "the IPv6 address has no closing ]"},
        {"socket://[]:2000", "no host between [ and ]"},
        {"socket://[::1]2000", "no port after the host (HOST:PORT)"},
        {"socket://user@sign1:2000", "the host \"user@sign1\" is not a host name"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(led::IsPortUrl(c.url)) << c.url;
        std::string why;
        // A refusal converts to false, and only the reason written through why tells the cases
        // apart.
        EXPECT_FALSE(led::ParsePortUrl(c.url, &why)) << c.url;
        EXPECT_EQ(why, c.why) << c.url;
    }
}

// Unix device paths, Windows COM names and the \\.\COM10 form carry no scheme, so none may be
// taken for a URL.
TEST(PortUrl, DevicePathsAreNoUrls) {
    for (const char* path : {"/dev/ttyUSB0", "COM3", "\\\\.\\COM10", "/dev/pts/3"}) {
        EXPECT_FALSE(led::IsPortUrl(path)) << path;
    }
}

} // namespace
