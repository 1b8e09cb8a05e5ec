// SPDX-License-Identifier: GPL-3.0-or-later
// The telnet codec and the COM-port client, without a socket: every split of the
// server's stream gives the same data and events, data survives the escaping, and
// the client answers, sets the line and names a setting the server answers otherwise.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "telnet.h"

namespace {

namespace telnet = led::telnet;
using Bytes = std::vector<std::uint8_t>;
using telnet::Event;
using State = telnet::ComPortClient::State;

// Short names for the telnet command bytes the streams below are built from; a doubled IAC stands
// for a single 0xFF data byte.
constexpr std::uint8_t IAC = telnet::kIac;
constexpr std::uint8_t SB = telnet::kSb;
constexpr std::uint8_t SE = telnet::kSe;

// What one run of the decoder yields: the data bytes in order and each event as text, so two runs
// compare with one equality each.
struct Decoded {
    Bytes data;
    std::vector<std::string> events;
};

// Renders an event as kind, verb and option, each followed by a colon, then every payload byte
// followed by a comma, so two events give equal text only when all four parts match.
std::string Describe(const Event& e) {
    std::string text = std::to_string(static_cast<int>(e.kind)) + ":" + std::to_string(e.verb) +
                       ":" + std::to_string(e.option) + ":";
    for (const auto b : e.bytes) {
        text += std::to_string(b) + ",";
    }
    return text;
}

// Fed in pieces cut at the given points.
Decoded Decode(const Bytes& stream, const std::vector<std::size_t>& cuts) {
    // One decoder serves every piece, so whatever a cut leaves half read, such as a lone IAC or an
    // open subnegotiation, has to carry into the next Feed.
    telnet::Decoder decoder;
    Decoded out;
    std::vector<Event> events;
    std::size_t from = 0;
    // Cuts must rise and stay within the stream; each piece runs from the previous cut to this
    // one, and the rest after the last cut is fed last, so an empty cut list feeds the stream
    // whole.
    for (std::size_t cut : cuts) {
        decoder.Feed(std::span(stream.data() + from, cut - from), out.data, events);
        from = cut;
    }
    decoder.Feed(std::span(stream.data() + from, stream.size() - from), out.data, events);
    for (const auto& e : events) {
        out.events.push_back(Describe(e));
    }
    return out;
}

// The stream mixes CR NUL, a doubled IAC, a DO, a subnegotiation holding a doubled IAC, a bare
// command and a WILL; whole, it gives ten data bytes and four events.
TEST(TelnetTest, EverySplitOfTheStreamDecodesAlike) {
    const Bytes stream{
        0x0D,     0x00, IAC, IAC,  0x0D, 0x0A, IAC,           telnet::kDo, 44,  0x41, IAC,
        SB,       44,   106, 0x10, IAC,  IAC,  0x20,          IAC,         SE,  IAC,  241,
        0xFF - 1, IAC,  IAC, IAC,  IAC,  IAC,  telnet::kWill, 0,           0x42};
    const Decoded whole = Decode(stream, {});
    // Traced: 0D 00 and 0D 0A pass as they are, each IAC IAC becomes one 0xFF, 0xFE passes, and
    // 0x41 and 0x42 sit between the commands.
    EXPECT_EQ(whole.data, (Bytes{0x0D, 0x00, 0xFF, 0x0D, 0x0A, 0x41, 0xFE, 0xFF, 0xFF, 0x42}));
    ASSERT_EQ(whole.events.size(), 4u);
    // Event 1 is the subnegotiation: its payload holds the doubled IAC as one 0xFF and stops
    // before IAC SE.
    EXPECT_EQ(whole.events[1],
              Describe({Event::Kind::Subnegotiation, SB, 44, {106, 0x10, 0xFF, 0x20}}));
    // Every single cut point in turn, so each command and escape is broken after each of its
    // bytes.
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        SCOPED_TRACE(cut);
        const Decoded split = Decode(stream, {cut});
        EXPECT_EQ(split.data, whole.data);
        EXPECT_EQ(split.events, whole.events);
    }
    // Then all cuts at once, so the decoder gets the stream one byte per Feed.
    std::vector<std::size_t> everyByte;
    for (std::size_t cut = 1; cut < stream.size(); ++cut) {
        everyByte.push_back(cut);
    }
    const Decoded bytewise = Decode(stream, everyByte);
    EXPECT_EQ(bytewise.data, whole.data);
    EXPECT_EQ(bytewise.events, whole.events);
}

TEST(TelnetTest, EscapedDataDecodesToItself) {
    // A fixed seed makes the random rounds the same on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        // Lengths run from 0 to 299, so a round may escape an empty buffer.
        Bytes data(static_cast<std::size_t>(random() % 300));
        for (auto& b : data) {
            // Mostly the bytes that matter: IAC, CR, NUL, LF.
            const std::uint8_t pick[] = {0xFF, 0x0D, 0x00, 0x0A, 0xF0, 0xFA};
            b = random() % 2 ? pick[random() % 6] : static_cast<std::uint8_t>(random());
        }
        // Escaping must leave nothing the decoder reads as a command: the split decode gives the
        // data back and the whole decode yields no event.
        const Bytes wire = telnet::Escape(data);
        EXPECT_EQ(Decode(wire, {wire.size() / 2}).data, data);
        EXPECT_TRUE(Decode(wire, {}).events.empty());
    }
}

TEST(TelnetTest, OverlongSubnegotiationIsCutAndEnds) {
    // A subnegotiation of option 44 whose payload runs to 10000 bytes before IAC SE.
    Bytes stream{IAC, SB, 44};
    stream.insert(stream.end(), 10000, 0x55);
    stream.insert(stream.end(), {IAC, SE, 0x31});
    const Decoded out = Decode(stream, {});
    // The payload past the limit is dropped, yet IAC SE is still found, so the 0x31 after it is
    // data again.
    EXPECT_EQ(out.data, Bytes{0x31});
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0], Describe({Event::Kind::Subnegotiation, SB, 44,
                                       Bytes(telnet::kMaxSubnegotiation, 0x55)}));
}

// A server's answer to each line setting as ser2net gives it.
Bytes Answer(std::uint8_t command, Bytes value) {
    // The answer code is the client's command plus 100, as RFC 2217 has it; e.g. Answer(1, {0, 0,
    // 0x4B, 0}) is a subnegotiation of option 44 with payload 101, 0, 0, 0x4B, 0.
    Bytes payload{static_cast<std::uint8_t>(command + 100)};
    payload.insert(payload.end(), value.begin(), value.end());
    return telnet::Subnegotiation(44, payload);
}

// Concatenates the byte vectors in the order given.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

// The offers a server makes: the client must refuse echo and terminal type, take suppress
// go-ahead, and rely on COM-PORT and binary both ways.
const Bytes kOptions = Join({{IAC, telnet::kWill, 1}, // echo: refused
                             {IAC, telnet::kDo, 24},  // terminal type: refused
                             {IAC, telnet::kWill, 3}, // suppress go-ahead: taken
                             {IAC, telnet::kDo, 44},  // COM-PORT
                             {IAC, telnet::kWill, 0}, // binary, server to us
                             {IAC, telnet::kDo, 0}}); // binary, us to server
// One answer to each setting the client waits for, the baud rate being 0x4B00, which is 19200; the
// line-state notice in between must not count as an answer.
const Bytes kAnswers = Join({Answer(1, {0, 0, 0x4B, 0}), Answer(2, {8}), Answer(3, {1}),
                             Answer(4, {1}), Answer(5, {1}), Answer(5, {14}),
                             telnet::Subnegotiation(44, Bytes{106, 0x60}), // line state: ignored
                             Answer(12, {3})});

TEST(TelnetTest, ClientSetsTheLineAtAnySplit) {
    // 0x99 comes before any answer, so the client must not pass it on; the trailing CR NUL and
    // doubled IAC come once the line is set.
    const Bytes server = Join({kOptions, Bytes{0x99}, kAnswers, Bytes{0x0D, 0x00, IAC, IAC}});
    // Cuts run from 0 to the full size, so either Receive call may get an empty span.
    for (std::size_t cut = 0; cut <= server.size(); ++cut) {
        SCOPED_TRACE(cut);
        telnet::ComPortClient client;
        // Start offers the client's side of COM-PORT and binary at once, before the server has
        // sent anything.
        EXPECT_EQ(client.Start(),
                  (Bytes{IAC, telnet::kWill, 44, IAC, telnet::kWill, 0, IAC, telnet::kDo, 0}));
        Bytes data;
        Bytes reply;
        client.Receive(std::span(server.data(), cut), data, reply);
        client.Receive(std::span(server.data() + cut, server.size() - cut), data, reply);
        // Ready is reached though the modem-line settings 5,11 and 5,9 never get an answer; on
        // failure the message names the setting that went wrong.
        EXPECT_EQ(client.GetState(), State::Ready) << client.Failure();
        // Only what came once the line was set, undoubled; the byte before it is not
        // the receiver's.
        EXPECT_EQ(data, (Bytes{0x0D, 0x00, 0xFF}));
        // The refusals come first, in the order of the server's offers; the taken COM-PORT and
        // binary offers get no reply at all.
        const Bytes refusals =
            Join({{IAC, telnet::kDont, 1}, {IAC, telnet::kWont, 24}, {IAC, telnet::kDo, 3}});
        ASSERT_GE(reply.size(), refusals.size());
        EXPECT_EQ(Bytes(reply.begin(), reply.begin() + refusals.size()), refusals);
        const Bytes settings(reply.begin() + refusals.size(), reply.end());
        // Every setting is sent once whatever the split, in a fixed order, with the two unanswered
        // modem-line settings before the last awaited one.
        const Bytes expected = Join(
            {telnet::Subnegotiation(44, Bytes{1, 0, 0, 0x4B, 0}),
             telnet::Subnegotiation(44, Bytes{2, 8}), telnet::Subnegotiation(44, Bytes{3, 1}),
             telnet::Subnegotiation(44, Bytes{4, 1}), telnet::Subnegotiation(44, Bytes{5, 1}),
             telnet::Subnegotiation(44, Bytes{5, 14}), telnet::Subnegotiation(44, Bytes{5, 11}),
             telnet::Subnegotiation(44, Bytes{5, 9}), telnet::Subnegotiation(44, Bytes{12, 3})});
        EXPECT_EQ(settings, expected);
    }
}

TEST(TelnetTest, ClientNamesWhatTheServerRefused) {
    struct Case {
        Bytes server;
        const char* failure;
    };
    // Each case feeds one whole stream; the failure text names the option or setting the server
    // would not take and, for a setting, the value it answered; e.g. 0x2580 is 9600 where 19200
    // was asked.
    const Case cases[] = {
        {Join({{IAC, telnet::kDont, 44}}),
         "the server did not take up the COM-PORT option (RFC 2217): is its port set up for "
         "telnet(rfc2217)?"},
        {Join({{IAC, telnet::kDo, 44, IAC, telnet::kWont, 0}}),
         "the server refused binary mode: the receiver's bytes would not pass unchanged"},
        {Join({kOptions, Answer(1, {0, 0, 0x25, 0x80})}),
         "the server refused the line setting baud rate 19200 (it answered 9600)"},
        {Join({kOptions, Answer(1, {0, 0, 0x4B, 0}), Answer(2, {7})}),
         "the server refused the line setting 8 data bits (it answered 7)"},
        {Join({kOptions, Answer(3, {2})}),
         "the server refused the line setting no parity (it answered 2)"},
        {Join({kOptions, Answer(4, {2})}),
         "the server refused the line setting 1 stop bit (it answered 2)"},
        {Join({kOptions, Answer(5, {3})}),
         "the server refused the line setting no flow control (outbound) (it answered 3)"},
        // The modem lines are not awaited, but an answer that differs still counts.
        {Join({kOptions, kAnswers, Answer(5, {11}), Answer(5, {8})}),
         "the server refused the line setting DTR off (it answered 8)"},
        {Join({kOptions, kAnswers, {IAC, telnet::kWont, 0}}),
         "the server refused binary mode: the receiver's bytes would not pass unchanged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failure);
        telnet::ComPortClient client;
        client.Start();
        Bytes data;
        Bytes reply;
        client.Receive(c.server, data, reply);
        EXPECT_EQ(client.GetState(), State::Failed);
        EXPECT_EQ(client.Failure(), c.failure);
    }
}

// Awaited names what the client still waits for: first the COM-PORT option, then the next
// unanswered setting.
TEST(TelnetTest, AwaitedNamesWhatIsMissing) {
    telnet::ComPortClient client;
    client.Start();
    EXPECT_EQ(client.Awaited(), "the COM-PORT option (RFC 2217)");
    Bytes data;
    Bytes reply;
    // Only the baud rate is answered here, so the client stays in Setting and waits for the data
    // bits.
    client.Receive(Join({kOptions, Answer(1, {0, 0, 0x4B, 0})}), data, reply);
    EXPECT_EQ(client.GetState(), State::Setting);
    EXPECT_EQ(client.Awaited(), "the line setting 8 data bits");
}

} // namespace
