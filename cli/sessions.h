// SPDX-License-Identifier: GPL-3.0-or-later
// What the receiver commands share: a session runs one command on one receiver,
// its devices known to the interrupt requests; RunOne runs it on the first receiver
// that answers, RunAll on every listed port at once, and both tell what an
// interrupted command left. Private to the commands.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "clifeedback.h"
#include "commands.h"
#include "device.h"
#include "image.h"
#include "stops.h"
#include "trace.h"

namespace led::cli {

enum class Command { Firmware, Read, Write, Verify };

// One command run on one receiver: the first of the ports that answers.
struct Session {
    CliFeedback& feedback;
    std::vector<std::string> ports;
    TraceSink* trace = nullptr;
    Stops* stops = nullptr;
    Command command = Command::Read;
    std::string identity = {}; // Check Firmware's text, when it was read
    std::string result = {};   // for the --all table, when not the last message
    // What a Write left in each bank, once it ran.
    std::optional<BankContents> banks = {};
    // What a Read (or the backup read of a Write) left in each bank, once it ran:
    // its repair of bank 0 writes the receiver too.
    std::optional<BankContents> readBanks = {};
    bool stopped = false;     // stopped by itself where every bank is whole
    bool interrupted = false; // left at once
    bool wrote = false;       // "Transmit Success!"
    bool endedFirst = false;  // over before any stop was asked
};

// A device of a session for as long as it lives: the stops ask it to stop and a
// suspension waits for its banks, the feedback's pump looks at its banks, and what
// it left in them is kept in the session (also when it was left at once).
class SessionDevice {
  public:
    // writer: the device runs a Write.
    SessionDevice(Session& session, Image& image, std::vector<std::string> probe,
                  std::optional<BankContents>& banksLeft, bool writer = false);
    ~SessionDevice();
    SessionDevice(const SessionDevice&) = delete;
    SessionDevice& operator=(const SessionDevice&) = delete;

    Device* operator->() noexcept { return &device_; }
    Device& operator*() noexcept { return device_; }

  private:
    Session& session_;
    Device device_;
    std::optional<BankContents>& banksLeft_;
};

using Body = std::function<bool(Session&)>;

// The command on the first receiver that answers. identityOut: the last message (the
// firmware identity) is the result and goes to standard output.
int RunOne(const Options& options, Command command, const Body& body, bool identityOut = false);

// The command on every listed port at once, one worker (and one device) per port;
// then one table on standard output and each port's messages on standard error.
int RunAll(const Options& options, Command command, const std::string& label,
           const std::function<Body(const std::string& port)>& bodyFor);

} // namespace led::cli
