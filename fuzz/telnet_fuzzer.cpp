// SPDX-License-Identifier: GPL-3.0-or-later
// A terminal server's side of an rfc2217:// connection as anything at all: the
// input is the server's stream (option floods, truncated subnegotiations, IACs
// anywhere, endless data). Byte 0 picks where the stream is cut into two reads.
// Invariants: the decoder gives the same data and events however the stream is
// cut; the COM-port client never passes on a byte before its line is set, nor
// more data than came; its replies decode as commands only (no stray data); and
// escaped data decodes to itself.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "scripted_port.h"
#include "telnet.h"

namespace {

using led::fuzz::Require;
namespace telnet = led::telnet;

struct Decoded {
    std::vector<std::uint8_t> data;
    std::vector<telnet::Event> events;
};

Decoded Decode(std::span<const std::uint8_t> stream, std::size_t cut) {
    telnet::Decoder decoder;
    Decoded out;
    decoder.Feed(stream.first(cut), out.data, out.events);
    decoder.Feed(stream.subspan(cut), out.data, out.events);
    return out;
}

bool Same(const telnet::Event& a, const telnet::Event& b) {
    return a.kind == b.kind && a.verb == b.verb && a.option == b.option && a.bytes == b.bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::span<const std::uint8_t> stream(data + 1, size - 1);
    const std::size_t cut = stream.empty() ? 0 : data[0] % (stream.size() + 1);

    const Decoded whole = Decode(stream, 0);
    const Decoded split = Decode(stream, cut);
    Require(whole.data == split.data, "data alike at any cut");
    Require(whole.events.size() == split.events.size(), "events alike at any cut");
    for (std::size_t i = 0; i < whole.events.size(); ++i) {
        Require(Same(whole.events[i], split.events[i]), "events alike at any cut");
        Require(whole.events[i].bytes.size() <= telnet::kMaxSubnegotiation,
                "bounded subnegotiation");
    }
    Require(whole.data.size() <= stream.size(), "no more data than came");

    telnet::ComPortClient client;
    client.Start();
    std::vector<std::uint8_t> received;
    std::vector<std::uint8_t> reply;
    client.Receive(stream.first(cut), received, reply);
    client.Receive(stream.subspan(cut), received, reply);
    using State = telnet::ComPortClient::State;
    if (client.GetState() != State::Ready) {
        // Nothing is the receiver's before the line is set; a failure says why.
        Require(client.GetState() != State::Failed || !client.Failure().empty(),
                "a failure says why");
        Require(client.GetState() == State::Failed || received.empty(),
                "no data before the line is set");
    }
    Require(received.size() <= whole.data.size(), "no more data than the stream held");
    Decoded replies = Decode(reply, 0);
    Require(replies.data.empty(), "replies hold commands only");

    const auto escaped = telnet::Escape(whole.data);
    Require(Decode(escaped, escaped.size() / 2).data == whole.data,
            "escaped data decodes to itself");
    return 0;
}
