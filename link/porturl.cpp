// SPDX-License-Identifier: GPL-3.0-or-later
#include "porturl.h"

#include <charconv>

namespace led {

namespace {

constexpr std::string_view kSeparator = "://";

// Stores the reason only when the caller asked for one and always yields an empty result, so each
// refusal in ParsePortUrl is a single return.
std::optional<RemotePort> Refuse(std::string* why, std::string text) {
    if (why) {
        *why = std::move(text);
    }
    return std::nullopt;
}

} // namespace

bool IsPortUrl(std::string_view name) {
    return name.find(kSeparator) != std::string_view::npos;
}

std::optional<RemotePort> ParsePortUrl(std::string_view name, std::string* why) {
    const auto separator = name.find(kSeparator);
    if (separator == std::string_view::npos) {
        return Refuse(why, "not a URL (rfc2217://HOST:PORT or socket://HOST:PORT)");
    }
    RemotePort port;
    const std::string_view scheme = name.substr(0, separator);
    if (scheme == "rfc2217") {
        port.scheme = RemoteScheme::Rfc2217;
    } else if (scheme == "socket") {
        port.scheme = RemoteScheme::Socket;
    } else {
        return Refuse(why,
                      "unknown scheme \"" + std::string(scheme) + "\" (rfc2217:// or socket://)");
    }
    std::string_view rest = name.substr(separator + kSeparator.size());
    if (rest.empty()) {
        return Refuse(why, "no host and port after " + std::string(scheme) + "://");
    }
    std::string_view host;
    // A bracketed host ends at the first ']', and what follows must start with the colon:
    // "[::1]:2000" gives host "::1" and leaves ":2000".
    if (rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) {
            return Refuse(why, "the IPv6 address has no closing ]");
        }
        host = rest.substr(1, close - 1);
        rest.remove_prefix(close + 1);
        if (host.empty()) {
            return Refuse(why, "no host between [ and ]");
        }
        if (rest.empty() || rest.front() != ':') {
            return Refuse(why, "no port after the host (HOST:PORT)");
        }
    } else {
        // Without brackets the last colon starts the port, so "a:b:2000" gives host "a:b", which
        // the check below refuses as an unbracketed IPv6 address.
        const auto colon = rest.rfind(':');
        if (colon == std::string_view::npos) {
            return Refuse(why, "no port after the host (HOST:PORT)");
        }
        host = rest.substr(0, colon);
        rest.remove_prefix(colon);
        if (host.empty()) {
            return Refuse(why, "no host before the port (HOST:PORT)");
        }
        if (host.find(':') != std::string_view::npos) {
            return Refuse(why, "an IPv6 address goes in brackets ([::1]:PORT)");
        }
        if (host.find_first_of("/?#@ \t") != std::string_view::npos) {
            return Refuse(why, "the host \"" + std::string(host) + "\" is not a host name");
        }
    }
    // Both branches leave rest starting at the colon.
    rest.remove_prefix(1); // the colon
    unsigned number = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    // from_chars stops at the first non-digit, so requiring end to reach the end of rest refuses
    // "2000/x"; the other tests refuse ":" (empty), ":0", out-of-range values and numbers too
    // large for unsigned.
    if (rest.empty() || error != std::errc() || end != rest.data() + rest.size() || number == 0 ||
        number > 65535) {
        return Refuse(why,
                      "the port \"" + std::string(rest) + "\" is not a number from 1 to 65535");
    }
    port.host = std::string(host);
    // The service is rebuilt from the number, so leading zeros drop: ":02000" is stored as "2000".
    port.service = std::to_string(number);
    return port;
}

std::string ServerName(const RemotePort& port) {
    // The host was stored without brackets, so any colon marks an IPv6 literal and the brackets
    // are put back.
    const bool v6 = port.host.find(':') != std::string::npos;
    return (v6 ? "[" + port.host + "]" : port.host) + ":" + port.service;
}

} // namespace led
