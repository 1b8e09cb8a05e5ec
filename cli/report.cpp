// SPDX-License-Identifier: GPL-3.0-or-later
#include "report.h"

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace led::cli {

namespace {

using Json = nlohmann::ordered_json;

// Null becomes JSON null; every other alternative goes through nlohmann's own conversion, so text
// comes out quoted when dumped.
Json ToJson(const FieldValue& value) {
    return std::visit(
        [](const auto& v) -> Json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::nullptr_t>) {
                return nullptr;
            } else {
                return v;
            }
        },
        value);
}

// A long range would make a line no one reads: its first bytes and the count.
constexpr std::size_t kBytesShown = 16;

std::string HexBytes(const Image& image, const ByteRange& range) {
    std::string text;
    // The range is inclusive and needs last >= first: 0x010 to 0x02F is 32 bytes, shown as its
    // first 16 and then " ... (32 bytes)".
    const std::size_t count = range.last - range.first + 1;
    for (std::size_t i = 0; i < std::min(count, kBytesShown); ++i) {
        // Two hex digits and the terminating zero fit in four chars.
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", image[range.first + i]);
        text += (i == 0 ? "" : " ") + std::string(hex);
    }
    if (count > kBytesShown) {
        text += " ... (" + std::to_string(count) + " bytes)";
    }
    return text;
}

// With no default in the switch, compilers can warn about an enumerator left out; Failed, and any
// value outside the enum, both reach the final return.
const char* AccessName(PortAccess access) {
    switch (access) {
    case PortAccess::Ok:
        return "ok";
    case PortAccess::Absent:
        return "absent";
    case PortAccess::NotSerial:
        return "not-serial";
    case PortAccess::Permission:
        return "permission";
    case PortAccess::Busy:
        return "busy";
    case PortAccess::Failed:
        break;
    }
    return "failed";
}

// Used for table cells so an unknown value shows as "-" rather than an empty gap in the columns.
std::string OrDash(const std::string& text) {
    return text.empty() ? "-" : text;
}

const char* SchemeName(RemoteScheme scheme) {
    return scheme == RemoteScheme::Rfc2217 ? "rfc2217" : "socket";
}

const char* SchemeText(RemoteScheme scheme) {
    return scheme == RemoteScheme::Rfc2217 ? "RFC 2217" : "raw TCP";
}

// Who sets the line: through RFC 2217 this program does, as on a local port; a raw
// TCP port has the server's settings, which must match the receiver's.
const char* LineSettings(RemoteScheme scheme) {
    return scheme == RemoteScheme::Rfc2217 ? "set from here (19200 8N1)" : "the server's";
}

} // namespace

// Headings keep the order in which they first appear; each group is aligned on its own. For
// example, keys "mode" and "brightness" give width 10, so "mode" gets 8 blanks before its value.
std::string ShowText(const std::vector<Field>& fields) {
    std::vector<std::string> groups;
    for (const auto& field : fields) {
        if (std::find(groups.begin(), groups.end(), field.group) == groups.end()) {
            groups.push_back(field.group);
        }
    }
    std::string text;
    for (const auto& group : groups) {
        std::size_t width = 0;
        for (const auto& field : fields) {
            if (field.group == group) {
                width = std::max(width, field.key.size());
            }
        }
        text += group + "\n";
        for (const auto& field : fields) {
            if (field.group == group) {
                const std::string value = ValueText(field.value);
                text += "  " + field.key;
                // A field with no value text prints its key alone, with no trailing blanks.
                if (!value.empty()) {
                    text += std::string(width - field.key.size() + 2, ' ') + value;
                }
                text += "\n";
            }
        }
    }
    return text;
}

// Keys keep the fields' order; a repeated key keeps its first place but takes the last value.
std::string ShowJson(const std::vector<Field>& fields) {
    Json object = Json::object();
    for (const auto& field : fields) {
        object[field.key] = ToJson(field.value);
    }
    return object.dump(2) + "\n";
}

// Field lines come first, then byte lines; both images are read at the same offsets.
std::vector<std::string> DiffLines(const ImageDiff& diff, const Image& a, const Image& b) {
    std::vector<std::string> lines;
    for (const auto& field : diff.fields) {
        lines.push_back(field.key + ": " + ToJson(field.a).dump() + " -> " +
                        ToJson(field.b).dump());
    }
    for (const auto& range : diff.bytes) {
        char where[32];
        if (range.first == range.last) {
            // %03zX pads to at least three hex digits, so offset 0x7F prints as 0x07F.
            std::snprintf(where, sizeof where, "bytes 0x%03zX", range.first);
        } else {
            std::snprintf(where, sizeof where, "bytes 0x%03zX-0x%03zX", range.first, range.last);
        }
        lines.push_back(std::string(where) + ": " + HexBytes(a, range) + " -> " +
                        HexBytes(b, range));
    }
    return lines;
}

// Rows may differ in length: each column's width is the widest cell any row has there.
std::string Table(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::size_t> widths;
    for (const auto& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t c = 0; c < row.size(); ++c) {
            widths[c] = std::max(widths[c], row[c].size());
        }
    }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); ++c) {
            line += row[c];
            if (c + 1 < row.size()) {
                // For a column 12 wide, a 4-character cell is followed by 10 blanks; the last cell
                // of a row gets none, so lines have no trailing blanks.
                line += std::string(widths[c] - row[c].size() + 2, ' ');
            }
        }
        text += line + "\n";
    }
    return text;
}

std::string PortsText(const std::vector<PortReport>& ports) {
    std::vector<std::vector<std::string>> local = {
        {"PORT", "DRIVER", "USB ID", "VENDOR", "PRODUCT", "SERIAL", "ACCESS"}};
    std::vector<std::vector<std::string>> remote = {{"URL", "SCHEME", "SERVER", "NOTE"}};
    for (const auto& [info, check, url] : ports) {
        // A URL that parsed goes to the remote table; one that did not still goes there, with its
        // reason in the note.
        if (url && url->port) {
            remote.push_back({info.path, SchemeText(url->port->scheme), ServerName(*url->port),
                              std::string("line settings: ") + LineSettings(url->port->scheme)});
            continue;
        }
        if (url) {
            remote.push_back({info.path, "-", "-", "bad URL: " + url->why});
            continue;
        }
        // Both ids missing shows "-"; only one missing shows "-" in its place, as in "1a86:-".
        const std::string usb = info.vendorId.empty() && info.productId.empty()
                                    ? "-"
                                    : OrDash(info.vendorId) + ":" + OrDash(info.productId);
        local.push_back({info.path, OrDash(info.driver), usb, OrDash(info.vendor),
                         OrDash(info.product), OrDash(info.serial), OrDash(check.text)});
    }
    // The local table shows when it has rows, or when nothing else does (its header
    // alone, as for an empty list).
    std::string text = local.size() > 1 || remote.size() == 1 ? Table(local) : std::string();
    if (remote.size() > 1) {
        // A blank line separates the two tables only when the local one was printed.
        text += (text.empty() ? "" : "\n") + Table(remote);
    }
    return text;
}

std::string PortsJson(const std::vector<PortReport>& ports) {
    Json list = Json::array();
    for (const auto& [info, check, url] : ports) {
        Json port;
        port["path"] = info.path;
        if (url) {
            port["remote"] = true;
            if (url->port) {
                port["scheme"] = SchemeName(url->port->scheme);
                port["scheme_text"] = SchemeText(url->port->scheme);
                port["server"] = ServerName(*url->port);
                port["line_settings"] = LineSettings(url->port->scheme);
                port["access"] = "remote";
                port["access_text"] = "not connected: ports lists a remote receiver as given";
            } else {
                // A bad URL keeps the same keys as a good one, set to null, so every remote entry
                // has one shape.
                port["scheme"] = nullptr;
                port["scheme_text"] = nullptr;
                port["server"] = nullptr;
                port["line_settings"] = nullptr;
                port["access"] = "bad-url";
                port["access_text"] = url->why;
            }
            list.push_back(port);
            continue;
        }
        port["remote"] = false;
        port["driver"] = info.driver;
        port["vendor_id"] = info.vendorId;
        port["product_id"] = info.productId;
        port["vendor"] = info.vendor;
        port["product"] = info.product;
        port["serial"] = info.serial;
        port["access"] = AccessName(check.access);
        port["access_text"] = check.text;
        // The group is only present when access failed for lack of permission.
        if (check.access == PortAccess::Permission) {
            port["group"] = check.group;
        }
        list.push_back(port);
    }
    return list.dump(2) + "\n";
}

} // namespace led::cli
