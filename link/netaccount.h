// SPDX-License-Identifier: GPL-3.0-or-later
// The words of a network port's failures, the same on every platform: each names
// the server ("host:port") and what went wrong, for the line after the port's URL.
#pragma once

#include <chrono>
#include <string>

namespace led::net {

// "5 s", "0.3 s".
std::string SecondsText(std::chrono::milliseconds time);
std::string NameFailure(const std::string& host, bool unknown, const std::string& systemText);
std::string ConnectFailure(const std::string& server, bool refused, bool timedOut,
                           std::chrono::milliseconds timeout, const std::string& systemText);
std::string LostFailure(const std::string& server, const std::string& systemText);
std::string StalledFailure(const std::string& server, std::chrono::milliseconds bound);
std::string ClosedFailure(const std::string& server);

} // namespace led::net
