// SPDX-License-Identifier: GPL-3.0-or-later
#include "netaccount.h"

namespace led::net {

// Whole seconds, plus one tenths digit when the time is not a whole second; tenths are cut, not
// rounded. 5000 gives "5 s", 300 gives "0.3 s", 1250 gives "1.2 s", and 1050 gives "1.0 s",
// because 1050 % 1000 is 50 and 50 / 100 is 0.
std::string SecondsText(std::chrono::milliseconds time) {
    const long long ms = time.count();
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        text += "." + std::to_string(ms % 1000 / 100);
    }
    return text + " s";
}

// When unknown is set, the wording is fixed and systemText is dropped; otherwise the system's
// reason is appended.
std::string NameFailure(const std::string& host, bool unknown, const std::string& systemText) {
    if (unknown) {
        return "the name " + host + " was not found";
    }
    return "the name " + host + " could not be looked up: " + systemText;
}

std::string ConnectFailure(const std::string& server, bool refused, bool timedOut,
                           std::chrono::milliseconds timeout, const std::string& systemText) {
    // Refused is checked before timedOut, so a failure with both set reads as refused.
    if (refused) {
        return "the connection to " + server + " was refused: no server listens there";
    }
    if (timedOut) {
        // The timeout is used only in this wording.
        return "no answer from " + server + " in " + SecondsText(timeout);
    }
    return "could not connect to " + server + ": " + systemText;
}

std::string LostFailure(const std::string& server, const std::string& systemText) {
    return "the connection to " + server + " was lost: " + systemText;
}

std::string StalledFailure(const std::string& server, std::chrono::milliseconds bound) {
    return "the server " + server + " took no more data in " + SecondsText(bound);
}

std::string ClosedFailure(const std::string& server) {
    return "the connection was closed by the server " + server;
}

} // namespace led::net
