// SPDX-License-Identifier: GPL-3.0-or-later
// Receivers behind a terminal server, named by URL where a serial port's path
// would go: "rfc2217://HOST:PORT" (telnet with the COM-port control option: the
// line is set from here) and "socket://HOST:PORT" (raw TCP: the line is the
// server's). HOST is a name, an IPv4 address or an IPv6 address in brackets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace led {

enum class RemoteScheme { Rfc2217, Socket };

struct RemotePort {
    RemoteScheme scheme = RemoteScheme::Rfc2217;
    std::string host;    // without the brackets of an IPv6 literal
    std::string service; // the port number, as digits
};

// True when the name is meant as a URL (it holds "://"), whether or not it is a
// good one: such a name is never a device path.
bool IsPortUrl(std::string_view name);

// The parts of a port URL; nothing, with why (when `why` is given) in words a
// technician can act on, when it is not one ledprog can use: an unknown scheme,
// no host, no port, a port that is not a number from 1 to 65535, a path or
// anything after the port, an unclosed bracket.
std::optional<RemotePort> ParsePortUrl(std::string_view name, std::string* why = nullptr);

// "host:port" as a message names the server ("[::1]:2000" for IPv6).
std::string ServerName(const RemotePort& port);

} // namespace led
