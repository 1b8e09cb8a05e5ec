// SPDX-License-Identifier: GPL-3.0-or-later
// How the companion lays out its results: fields, differences, tables, ports.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fields.h"
#include "image.h"
#include "portinfo.h"
#include "porturl.h"

namespace led::cli {

// Fields grouped under their headings, each as an aligned "key  value" line.
std::string ShowText(const std::vector<Field>& fields);
// One JSON object, key to value, in the fields' order.
std::string ShowJson(const std::vector<Field>& fields);

// "key: A -> B" for each differing field (values as JSON: text quoted, nothing as
// null), then "bytes 0xNNN-0xNNN: AA BB -> CC DD" for each other range (a single
// byte as "bytes 0xNNN: AA -> CC").
std::vector<std::string> DiffLines(const ImageDiff& diff, const Image& a, const Image& b);

// Columns padded to their widest cell, two blanks apart, the last one unpadded.
std::string Table(const std::vector<std::vector<std::string>>& rows);

// A receiver behind a terminal server, as far as its URL tells (ports does not
// connect): its parts, or why the URL is no good.
struct RemoteReport {
    std::optional<RemotePort> port;
    std::string why;
};
struct PortReport {
    PortInfo info;   // for a URL only its path, the URL as given
    PortCheck check; // not for a URL
    std::optional<RemoteReport> remote;
};
// The local ports' table, then (after a blank line) the remote receivers' (URL,
// SCHEME, SERVER, NOTE), each in the order given.
std::string PortsText(const std::vector<PortReport>& ports);
// One array in the order given; a URL's entry has its scheme, server and line
// settings, or access "bad-url" with the reason.
std::string PortsJson(const std::vector<PortReport>& ports);

} // namespace led::cli
