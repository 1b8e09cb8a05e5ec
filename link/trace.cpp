#include "trace.h"

namespace led {

// Placeholder until the trace lands.
std::string FormatTraceLine(const TraceLine&) {
    return {};
}
std::optional<TraceLine> ParseTraceLine(std::string_view) {
    return std::nullopt;
}
TraceFile::TraceFile(const std::string& path) : out_(path, std::ios::app) {}
void TraceFile::Frame(const std::string&, TraceDirection, std::span<const std::uint8_t>, bool) {}

} // namespace led
