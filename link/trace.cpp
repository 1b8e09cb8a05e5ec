// SPDX-License-Identifier: GPL-3.0-or-later
#include "trace.h"

#include <cstdio>

namespace led {

namespace {

using namespace std::chrono;

// It is appended after the bytes, and ParseTraceLine strips it from the end before it reads the
// bytes.
constexpr std::string_view kIncomplete = " (incomplete)";
// "2026-12-12T17:41:16.123456Z"
constexpr std::size_t kTimeSize = 27;
// Upper case only, the same digits that HexValue accepts back.
constexpr char kHexDigits[] = "0123456789ABCDEF";

char DirectionMark(TraceDirection direction) {
    return direction == TraceDirection::Sent ? '>' : '<';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// ParseTraceLine uses a negative result to tell a byte token from the direction mark.
int HexValue(char c) {
    if (IsDigit(c)) {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1; // lower case is not what FormatTraceLine writes
}

// The decimal number in text[at, at + width); -1 unless every character is a digit.
long long Digits(std::string_view text, std::size_t at, std::size_t width) {
    long long value = 0;
    // The caller must keep text[at, at + width) inside text; ParseTime checks the total length
    // first.
    for (std::size_t i = at; i < at + width; ++i) {
        if (!IsDigit(text[i])) {
            return -1;
        }
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

std::optional<system_clock::time_point> ParseTime(std::string_view text) {
    // The fixed layout is checked character by character, so a one-digit month or a missing 'Z' is
    // refused before any digits are read.
    if (text.size() != kTimeSize || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':' || text[19] != '.' || text[26] != 'Z') {
        return std::nullopt;
    }
    const long long y = Digits(text, 0, 4);
    const long long mo = Digits(text, 5, 2);
    const long long d = Digits(text, 8, 2);
    const long long h = Digits(text, 11, 2);
    const long long mi = Digits(text, 14, 2);
    const long long s = Digits(text, 17, 2);
    const long long us = Digits(text, 20, 6);
    // The 60th second is refused, and hh_mm_ss never formats one either; month and day ranges are
    // left to year_month_day::ok(), which also refuses day 31 of a 30-day month.
    if (y < 0 || mo < 0 || d < 0 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 59 ||
        us < 0) {
        return std::nullopt;
    }
    const year_month_day date{year{static_cast<int>(y)}, month{static_cast<unsigned>(mo)},
                              day{static_cast<unsigned>(d)}};
    if (!date.ok()) {
        return std::nullopt;
    }
    const sys_time<microseconds> when =
        sys_days{date} + hours{h} + minutes{mi} + seconds{s} + microseconds{us};
    // The system clock may count finer than microseconds and then spans fewer
    // years (nanoseconds: 1677 to 2262); a time outside its span is no trace time.
    constexpr auto first = time_point_cast<microseconds>(system_clock::time_point::min());
    constexpr auto last = time_point_cast<microseconds>(system_clock::time_point::max());
    if (when < first || when > last) {
        return std::nullopt;
    }
    return time_point_cast<system_clock::duration>(when);
}

} // namespace

std::string FormatTraceLine(const TraceLine& line) {
    // floor rather than rounding, so a time just short of a microsecond boundary never spills into
    // the next second or day, and times before the epoch still floor downward.
    const auto us = floor<microseconds>(line.time);
    const auto date = floor<days>(us);
    const year_month_day ymd{date};
    // The time since midnight split by hh_mm_ss: hours from 0 to 23, and subseconds in
    // microseconds, which fill the six digits of %06d.
    const hh_mm_ss clock{us - date};
    char stamp[64];
    std::snprintf(
        stamp, sizeof stamp, "%04d-%02u-%02uT%02d:%02d:%02d.%06dZ", static_cast<int>(ymd.year()),
        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));

    std::string text;
    // Three characters for the two spaces and the direction mark, then three per byte for a space
    // and two hex digits.
    text.reserve(kTimeSize + line.port.size() + 3 + 3 * line.bytes.size() + kIncomplete.size());
    text += stamp;
    text += ' ';
    text += line.port;
    text += ' ';
    text += DirectionMark(line.direction);
    for (const std::uint8_t byte : line.bytes) {
        text += ' ';
        text += kHexDigits[byte >> 4];
        text += kHexDigits[byte & 0x0F];
    }
    if (!line.complete) {
        text += kIncomplete;
    }
    return text;
}

std::optional<TraceLine> ParseTraceLine(std::string_view text) {
    // The time must fill exactly the first 27 characters and be followed by a space.
    if (text.size() < kTimeSize + 1 || text[kTimeSize] != ' ') {
        return std::nullopt;
    }
    TraceLine line;
    const auto time = ParseTime(text.substr(0, kTimeSize));
    if (!time) {
        return std::nullopt;
    }
    line.time = *time;
    std::string_view rest = text.substr(kTimeSize + 1);
    // The marker is removed first, so the right-to-left scan below starts at the last byte token.
    if (rest.ends_with(kIncomplete)) {
        line.complete = false;
        rest.remove_suffix(kIncomplete.size());
    }
    // From the right: the bytes, then the direction; what is left is the port, which
    // may itself hold spaces (and even text that looks like bytes).
    std::vector<std::uint8_t> reversed;
    for (;;) {
        // Tokens are taken from the right until the direction mark is found: "/dev/ttyUSB0 < 00
        // 06" reads 06, then 00, then "<", leaving "/dev/ttyUSB0" as the port.
        const auto space = rest.rfind(' ');
        // Running out of spaces before a direction mark means there is no port field, so the text
        // is refused.
        if (space == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view token = rest.substr(space + 1);
        rest = rest.substr(0, space);
        if (token.size() == 2 && HexValue(token[0]) >= 0 && HexValue(token[1]) >= 0) {
            reversed.push_back(
                static_cast<std::uint8_t>(HexValue(token[0]) << 4 | HexValue(token[1])));
            continue;
        }
        if (token == ">") {
            line.direction = TraceDirection::Sent;
        } else if (token == "<") {
            line.direction = TraceDirection::Received;
        } else {
            return std::nullopt;
        }
        break;
    }
    // A port with a line break is refused, so a parsed line always formats back to a single line.
    if (rest.find_first_of("\r\n") != std::string_view::npos) {
        return std::nullopt;
    }
    line.port = rest;
    // The bytes were collected last first and are put back in line order here.
    line.bytes.assign(reversed.rbegin(), reversed.rend());
    return line;
}

void TraceFile::Frame(const std::string& port, TraceDirection direction,
                      std::span<const std::uint8_t> bytes, bool complete) {
    // The time stamp and the formatting happen before the lock is taken, so the mutex covers only
    // the write; lines from several threads can therefore reach the file slightly out of time
    // order.
    const TraceLine line{std::chrono::system_clock::now(), port, direction,
                         std::vector<std::uint8_t>(bytes.begin(), bytes.end()), complete};
    const std::string text = FormatTraceLine(line) + '\n';
    std::lock_guard lock(mutex_);
    // Only the first error is kept; writeError_ is atomic, so WriteError can read it without the
    // mutex.
    if (const int error = WriteText(text); error != 0 && writeError_ == 0) {
        writeError_ = error;
    }
}

} // namespace led
