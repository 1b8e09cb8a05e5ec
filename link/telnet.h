// SPDX-License-Identifier: GPL-3.0-or-later
// The telnet layer of a terminal server's rfc2217:// port, without a socket: a
// decoder that splits the server's bytes into data and telnet events, the encoder
// for what we send, and the client side of the COM-port control option (RFC 2217)
// that sets the server's serial line. Pure, so that a fuzz target can drive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

namespace led::telnet {

inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;

inline constexpr std::uint8_t kBinary = 0;          // RFC 856
inline constexpr std::uint8_t kSuppressGoAhead = 3; // RFC 858
inline constexpr std::uint8_t kComPort = 44;        // RFC 2217

// A subnegotiation longer than this is no COM-port answer: kept only this far.
inline constexpr std::size_t kMaxSubnegotiation = 64;

struct Event {
    enum class Kind {
        Option,         // verb (WILL, WONT, DO, DONT) and option
        Subnegotiation, // option and its bytes, undoubled, without IAC SB / IAC SE
        Command         // any other IAC command (NOP, GA, AYT, ...): verb
    };
    Kind kind = Kind::Command;
    std::uint8_t verb = 0;
    std::uint8_t option = 0;
    std::vector<std::uint8_t> bytes;
};

// Splits the server's stream into data bytes and events, across any number of
// Feed calls: an IAC pair, an option request or a subnegotiation may be split at
// any byte. Data is passed as it is (the binary option is in force both ways).
class Decoder {
  public:
    void Feed(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& data,
              std::vector<Event>& events);

  private:
    enum class State { Data, Iac, Verb, SbOption, Sb, SbIac };
    State state_ = State::Data;
    std::uint8_t verb_ = 0;
    Event sub_;
};

// data with each IAC doubled.
std::vector<std::uint8_t> Escape(std::span<const std::uint8_t> data);
// IAC verb option.
std::vector<std::uint8_t> OptionRequest(std::uint8_t verb, std::uint8_t option);
// IAC SB option payload (IACs doubled) IAC SE.
std::vector<std::uint8_t> Subnegotiation(std::uint8_t option,
                                         std::span<const std::uint8_t> payload);

// RFC 2217's commands (the server answers each with the command + 100).
namespace comport {
inline constexpr std::uint8_t kSetBaudRate = 1;
inline constexpr std::uint8_t kSetDataSize = 2;
inline constexpr std::uint8_t kSetParity = 3;
inline constexpr std::uint8_t kSetStopSize = 4;
inline constexpr std::uint8_t kSetControl = 5;
inline constexpr std::uint8_t kPurgeData = 12;
inline constexpr std::uint8_t kServerOffset = 100;

inline constexpr std::uint8_t kParityNone = 1;
inline constexpr std::uint8_t kStopOne = 1;
inline constexpr std::uint8_t kNoFlowOutbound = 1;
inline constexpr std::uint8_t kDtrOff = 9;
inline constexpr std::uint8_t kRtsOn = 11;
inline constexpr std::uint8_t kNoFlowInbound = 14;
inline constexpr std::uint8_t kPurgeBoth = 3;
} // namespace comport

// The client's side of a COM-port session, from the first bytes sent to a line
// set as asked: offers the COM-port option, asks for binary both ways, answers
// the server's own requests (any option but these refused), then sends the line
// settings and checks each of the server's answers against what was asked.
class ComPortClient {
  public:
    enum class State { Negotiating, Setting, Ready, Failed };

    explicit ComPortClient(std::uint32_t baud = 19200);

    // What to send on connecting.
    std::vector<std::uint8_t> Start();
    // Takes bytes from the server: data goes to data (once Ready; before that it is
    // nothing the receiver said to us and is dropped), whatever must be answered to
    // reply, to be sent in order.
    void Receive(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& data,
                 std::vector<std::uint8_t>& reply);

    State GetState() const noexcept { return state_; }
    // The settings whose answers may still come (the modem lines).
    std::size_t Unanswered() const noexcept { return pending_.size(); }
    // Why the session failed, in words for a technician (empty unless Failed).
    const std::string& Failure() const noexcept { return failure_; }
    // What the session still waits for, for a time-out's message.
    std::string Awaited() const;

  private:
    struct Setting {
        std::uint8_t command;
        std::vector<std::uint8_t> value;
        std::string name;
        // Awaited before the line counts as set. The modem lines are not: a server
        // whose device has none (a pseudo-terminal) never answers them, as such a
        // device is no fault of a local port either; an answer that does come and
        // differs still fails the session.
        bool awaited = true;
    };
    void Handle(const Event& event, std::vector<std::uint8_t>& reply);
    void HandleOption(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& reply);
    void HandleAnswer(std::span<const std::uint8_t> payload);
    void Fail(std::string why);
    void AfterOptions(std::vector<std::uint8_t>& reply);

    Decoder decoder_;
    std::uint32_t baud_;
    State state_ = State::Negotiating;
    std::string failure_;
    // The options agreed: the server does COM-PORT, will and does binary.
    bool comPort_ = false;
    bool serverBinary_ = false;
    bool clientBinary_ = false;
    bool serverSga_ = false;
    std::deque<Setting> pending_;
};

} // namespace led::telnet
