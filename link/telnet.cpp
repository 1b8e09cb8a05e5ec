// SPDX-License-Identifier: GPL-3.0-or-later
#include "telnet.h"

#include <algorithm>

namespace led::telnet {

// The state lives in state_, verb_ and sub_ between calls, so a sequence cut between two Feed
// calls resumes where it stopped; data and events are appended to, never cleared.
void Decoder::Feed(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& data,
                   std::vector<Event>& events) {
    for (const std::uint8_t byte : in) {
        switch (state_) {
        case State::Data:
            if (byte == kIac) {
                state_ = State::Iac;
            } else {
                data.push_back(byte);
            }
            break;
        case State::Iac:
            // IAC IAC is a literal 255 data byte; any other byte after IAC is a command.
            if (byte == kIac) {
                data.push_back(kIac);
                state_ = State::Data;
            } else if (byte >= kWill && byte <= kDont) {
                verb_ = byte;
                state_ = State::Verb;
            } else if (byte == kSb) {
                state_ = State::SbOption;
            } else {
                // NOP, GA, AYT, a stray SE, ...: nothing the data holds.
                events.push_back({Event::Kind::Command, byte, 0, {}});
                state_ = State::Data;
            }
            break;
        case State::Verb:
            // The byte after the verb is taken as the option whatever its value, 255 included.
            events.push_back({Event::Kind::Option, verb_, byte, {}});
            state_ = State::Data;
            break;
        case State::SbOption:
            // verb holds kSb only as a marker; the option byte is recorded and the payload starts
            // empty.
            sub_ = {Event::Kind::Subnegotiation, kSb, byte, {}};
            state_ = State::Sb;
            break;
        case State::Sb:
            if (byte == kIac) {
                state_ = State::SbIac;
            } else if (sub_.bytes.size() < kMaxSubnegotiation) {
                sub_.bytes.push_back(byte);
            }
            break;
        case State::SbIac:
            if (byte == kIac) {
                if (sub_.bytes.size() < kMaxSubnegotiation) {
                    sub_.bytes.push_back(kIac);
                }
                state_ = State::Sb;
            } else {
                // IAC SE ends it; any other command ends it as well (RFC 854 leaves
                // that open), and the command itself is taken as one.
                events.push_back(std::move(sub_));
                // sub_ is reset after the move so the next subnegotiation never depends on the
                // moved-from vector's contents.
                sub_ = {};
                state_ = State::Data;
                // Example: IAC SB 44 1 IAC WILL 0 yields the subnegotiation event for option 44,
                // then treats WILL as a verb awaiting option 0.
                if (byte == kSb) {
                    state_ = State::SbOption;
                } else if (byte >= kWill && byte <= kDont) {
                    verb_ = byte;
                    state_ = State::Verb;
                } else if (byte != kSe) {
                    events.push_back({Event::Kind::Command, byte, 0, {}});
                }
            }
            break;
        }
    }
}

std::vector<std::uint8_t> Escape(std::span<const std::uint8_t> data) {
    std::vector<std::uint8_t> out;
    // Room for one doubled IAC per 16 bytes is a guess; more IACs just make the vector grow.
    out.reserve(data.size() + data.size() / 16 + 1);
    for (const std::uint8_t byte : data) {
        out.push_back(byte);
        if (byte == kIac) {
            out.push_back(kIac);
        }
    }
    return out;
}

std::vector<std::uint8_t> OptionRequest(std::uint8_t verb, std::uint8_t option) {
    return {kIac, verb, option};
}

std::vector<std::uint8_t> Subnegotiation(std::uint8_t option,
                                         std::span<const std::uint8_t> payload) {
    // Only the payload is escaped; the option byte is written as given.
    std::vector<std::uint8_t> out{kIac, kSb, option};
    const auto body = Escape(payload);
    out.insert(out.end(), body.begin(), body.end());
    out.push_back(kIac);
    out.push_back(kSe);
    return out;
}

namespace {

void Append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

std::string ValueText(std::span<const std::uint8_t> value) {
    // Four bytes are read most significant first, as AfterOptions sends the baud rate: 00 00 4B 00
    // gives "19200"; any other length is listed as decimal bytes separated by spaces.
    if (value.size() == 4) {
        const std::uint32_t n = std::uint32_t{value[0]} << 24 | std::uint32_t{value[1]} << 16 |
                                std::uint32_t{value[2]} << 8 | value[3];
        return std::to_string(n);
    }
    std::string text;
    for (const std::uint8_t byte : value) {
        text += (text.empty() ? "" : " ") + std::to_string(byte);
    }
    return text.empty() ? "nothing" : text;
}

} // namespace

ComPortClient::ComPortClient(std::uint32_t baud) : baud_(baud) {}

std::vector<std::uint8_t> ComPortClient::Start() {
    std::vector<std::uint8_t> out;
    // COM-PORT and binary are offered here; AfterOptions sends the line settings only once the
    // server has agreed to all three requests.
    Append(out, OptionRequest(kWill, kComPort));
    Append(out, OptionRequest(kWill, kBinary));
    Append(out, OptionRequest(kDo, kBinary));
    return out;
}

void ComPortClient::Receive(std::span<const std::uint8_t> in, std::vector<std::uint8_t>& data,
                            std::vector<std::uint8_t>& reply) {
    std::vector<std::uint8_t> bytes;
    std::vector<Event> events;
    // Until the line is set, byte by byte: the data that comes before is not the
    // receiver's, and the answer that completes the settings may sit anywhere.
    std::size_t i = 0;
    // Until Ready, bytes are fed one at a time so that the loop stops right after the answer that
    // completes the settings; bytes decoded as data before that point are cleared, and everything
    // from there on reaches the caller's data below.
    for (; i < in.size() && state_ != State::Ready; ++i) {
        decoder_.Feed(in.subspan(i, 1), bytes, events);
        for (const auto& event : events) {
            Handle(event, reply);
        }
        events.clear();
        bytes.clear();
    }
    // The decoder's state carries over from the byte-by-byte loop, so a sequence split at the
    // switch is still decoded whole.
    decoder_.Feed(in.subspan(i), data, events);
    for (const auto& event : events) {
        Handle(event, reply);
    }
}

void ComPortClient::Fail(std::string why) {
    // Only the first failure is kept; clearing pending_ makes Unanswered zero and leaves
    // HandleAnswer nothing to match.
    if (state_ != State::Failed) {
        state_ = State::Failed;
        failure_ = std::move(why);
        pending_.clear();
    }
}

void ComPortClient::Handle(const Event& event, std::vector<std::uint8_t>& reply) {
    switch (event.kind) {
    case Event::Kind::Option:
        HandleOption(event.verb, event.option, reply);
        break;
    case Event::Kind::Subnegotiation:
        // The server's notifications (line state, modem state, flow control) are
        // not the receiver's data and change nothing here.
        if (event.option == kComPort && !event.bytes.empty()) {
            HandleAnswer(event.bytes);
        }
        break;
    case Event::Kind::Command:
        break;
    }
}

void ComPortClient::HandleOption(std::uint8_t verb, std::uint8_t option,
                                 std::vector<std::uint8_t>& reply) {
    // Once failed, option requests get no reply and no longer move the negotiation on.
    if (state_ == State::Failed) {
        return;
    }
    switch (verb) {
    case kDo:
        // DO COM-PORT and DO BINARY answer this client's own WILLs from Start, so they take no
        // reply; any other DO is refused with WONT.
        if (option == kComPort) {
            comPort_ = true;
        } else if (option == kBinary) {
            clientBinary_ = true;
        } else {
            Append(reply, OptionRequest(kWont, option));
        }
        break;
    case kDont:
        if (option == kComPort) {
            Fail("the server did not take up the COM-PORT option (RFC 2217): is its port set "
                 "up for telnet(rfc2217)?");
        } else if (option == kBinary) {
            Fail("the server refused binary mode: the receiver's bytes would not pass "
                 "unchanged");
        }
        break; // anything else we have never offered
    case kWill:
        if (option == kBinary) {
            serverBinary_ = true;
        } else if (option == kSuppressGoAhead) {
            // serverSga_ keeps a repeated WILL SUPPRESS-GO-AHEAD from drawing a second DO, which
            // could make the two sides answer each other without end.
            if (!serverSga_) {
                serverSga_ = true;
                Append(reply, OptionRequest(kDo, option));
            }
        } else {
            // Echo and the rest: the receiver's line carries only its own bytes.
            Append(reply, OptionRequest(kDont, option));
        }
        break;
    case kWont:
        if (option == kBinary) {
            Fail("the server refused binary mode: the receiver's bytes would not pass "
                 "unchanged");
        } else if (option == kSuppressGoAhead) {
            serverSga_ = false;
        }
        break;
    default:
        break;
    }
    // This runs after every option, so the settings go out as soon as the last of the three
    // agreements arrives, in whatever order they came.
    if (state_ == State::Negotiating) {
        AfterOptions(reply);
    }
}

void ComPortClient::AfterOptions(std::vector<std::uint8_t>& reply) {
    if (!comPort_ || !serverBinary_ || !clientBinary_) {
        return;
    }
    using namespace comport;
    // The baud rate goes out as four bytes, most significant first: 19200 becomes 00 00 4B 00.
    const std::vector<std::uint8_t> baud{
        static_cast<std::uint8_t>(baud_ >> 24), static_cast<std::uint8_t>(baud_ >> 16),
        static_cast<std::uint8_t>(baud_ >> 8), static_cast<std::uint8_t>(baud_)};
    // The line as the serial ports set it: 8N1, no flow control, RTS raised, DTR
    // lowered; then what the server still holds from before is dropped.
    pending_ = {
        {kSetBaudRate, baud, "baud rate " + std::to_string(baud_)},
        {kSetDataSize, {8}, "8 data bits"},
        {kSetParity, {kParityNone}, "no parity"},
        {kSetStopSize, {kStopOne}, "1 stop bit"},
        {kSetControl, {kNoFlowOutbound}, "no flow control (outbound)"},
        {kSetControl, {kNoFlowInbound}, "no flow control (inbound)"},
        {kSetControl, {kRtsOn}, "RTS on", false},
        {kSetControl, {kDtrOff}, "DTR off", false},
        {kPurgeData, {kPurgeBoth}, "purge of both buffers"},
    };
    // All the settings are sent in one reply, in list order; the answers are matched by command,
    // not by arrival order.
    for (const auto& setting : pending_) {
        std::vector<std::uint8_t> payload{setting.command};
        payload.insert(payload.end(), setting.value.begin(), setting.value.end());
        Append(reply, Subnegotiation(kComPort, payload));
    }
    // HandleOption calls AfterOptions only in Negotiating, so the settings are sent once.
    state_ = State::Setting;
}

void ComPortClient::HandleAnswer(std::span<const std::uint8_t> payload) {
    // Answers are still checked in Ready, because the modem-line settings may be answered late; a
    // first byte below 100 is not a server answer.
    if ((state_ != State::Setting && state_ != State::Ready) ||
        payload[0] < comport::kServerOffset) {
        return;
    }
    const std::uint8_t command = payload[0] - comport::kServerOffset;
    // The first pending setting with that command is matched, so the four SET-CONTROL answers are
    // checked in the order the requests were sent.
    const auto setting = std::find_if(pending_.begin(), pending_.end(),
                                      [command](const Setting& s) { return s.command == command; });
    if (setting == pending_.end()) {
        return; // an answer to nothing we asked (or asked already): nothing to check
    }
    const auto value = payload.subspan(1);
    // The value must match exactly, length included; for example, a server that answers a
    // different baud rate fails the session.
    if (!std::equal(value.begin(), value.end(), setting->value.begin(), setting->value.end())) {
        Fail("the server refused the line setting " + setting->name + " (it answered " +
             ValueText(value) + ")");
        return;
    }
    pending_.erase(setting);
    // Ready is reached once only settings that are not awaited (RTS and DTR) remain; they stay in
    // pending_ so a late answer that differs still fails.
    if (state_ == State::Setting && std::none_of(pending_.begin(), pending_.end(),
                                                 [](const Setting& s) { return s.awaited; })) {
        state_ = State::Ready;
    }
}

std::string ComPortClient::Awaited() const {
    switch (state_) {
    // COM-PORT is named until the server agrees to it; after that, binary mode (in either
    // direction) is the only agreement still missing.
    case State::Negotiating:
        if (!comPort_) {
            return "the COM-PORT option (RFC 2217)";
        }
        return "binary mode";
    case State::Setting:
        for (const auto& setting : pending_) {
            if (setting.awaited) {
                return "the line setting " + setting.name;
            }
        }
        return {};
    default:
        return {};
    }
}

} // namespace led::telnet
