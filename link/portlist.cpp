// SPDX-License-Identifier: GPL-3.0-or-later
#include "portlist.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace led {

namespace {

constexpr std::array<std::string_view, 7> kPrefixes = {"ttyS",     "ttyUSB", "ttyACM", "ttyAMA",
                                                       "ttyXRUSB", "ttymxc", "ttyTHS"};

struct Candidate {
    std::size_t prefix;
    unsigned long number;
    std::string name;
};

// Prefix index and number of a name like "ttyUSB3"; nothing for other names.
std::optional<Candidate> Classify(const std::string& name) {
    for (std::size_t i = 0; i < kPrefixes.size(); ++i) {
        const std::string_view prefix = kPrefixes[i];
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const char* first = name.data() + prefix.size();
        const char* last = name.data() + name.size();
        if (!std::all_of(first, last, [](char c) { return c >= '0' && c <= '9'; })) {
            continue; // "ttyUSB" must not claim a longer prefix's names, nor "ttyS" "ttySAC0"
        }
        unsigned long number = 0;
        const auto [end, ec] = std::from_chars(first, last, number);
        if (ec != std::errc{} || end != last) {
            continue;
        }
        return Candidate{i, number, name};
    }
    return std::nullopt;
}

// An 8250 port that the kernel registered without finding a chip reads type 0.
bool IsPhantom(const std::filesystem::path& entry) {
    std::ifstream in(entry / "type");
    if (!in) {
        return false;
    }
    long type = -1;
    in >> type;
    return in && type == 0;
}

} // namespace

std::vector<std::string> ListSerialPorts(const std::filesystem::path& sysClassTty,
                                         const std::filesystem::path& devRoot) {
    namespace fs = std::filesystem;
    std::vector<Candidate> found;
    std::error_code ec;
    for (fs::directory_iterator it(sysClassTty, ec), end; !ec && it != end; it.increment(ec)) {
        auto candidate = Classify(it->path().filename().string());
        if (!candidate) {
            continue;
        }
        std::error_code linkError;
        if (!fs::exists(fs::symlink_status(it->path() / "device", linkError))) {
            continue; // a virtual console or other device-less tty
        }
        if (IsPhantom(it->path())) {
            continue;
        }
        std::error_code nodeError;
        if (!fs::is_character_file(devRoot / candidate->name, nodeError)) {
            continue;
        }
        found.push_back(std::move(*candidate));
    }
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        return a.prefix != b.prefix ? a.prefix < b.prefix : a.number < b.number;
    });
    std::vector<std::string> ports;
    ports.reserve(found.size());
    for (const auto& c : found) {
        ports.push_back((devRoot / c.name).string());
    }
    return ports;
}

std::vector<std::string> SplitPortList(std::string_view value) {
    // A URL's "host:port" would be cut by the colons of the old form: a list that
    // names a URL, or uses a semicolon or a blank, is a list of the new form.
    const bool newForm = value.find("://") != std::string_view::npos ||
                         value.find_first_of("; \t\n") != std::string_view::npos;
    const std::string_view separators = newForm ? std::string_view("; \t\n") : ":";
    std::vector<std::string> ports;
    while (!value.empty()) {
        const auto end = value.find_first_of(separators);
        const auto item = value.substr(0, end);
        if (!item.empty()) {
            ports.emplace_back(item);
        }
        if (end == std::string_view::npos) {
            break;
        }
        value.remove_prefix(end + 1);
    }
    return ports;
}

std::vector<std::string> SerialPorts() {
    if (const char* value = std::getenv(kPortsVariable)) {
        return SplitPortList(value);
    }
    return SystemPorts();
}

} // namespace led
