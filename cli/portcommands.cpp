// SPDX-License-Identifier: GPL-3.0-or-later
// ports and firmware: the serial ports as listed, and the receiver's identity.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "commandparts.h"
#include "commands.h"
#include "portinfo.h"
#include "portlist.h"
#include "porturl.h"
#include "report.h"
#include "sessions.h"

namespace led::cli {

namespace {

bool Firmware(Session& session) {
    Image image = StartImage();
    std::optional<BankContents> untouched;
    SessionDevice device(session, image, session.ports, untouched);
    if (!device->CheckFirmware()) {
        return false;
    }
    session.identity = session.feedback.Lines().back().text;
    session.result = "ok";
    return true;
}

} // namespace

std::string PortFileName(const std::string& port) {
    std::string name = port;
    if (name.rfind("/dev/", 0) == 0) {
        name.erase(0, 5);
    } else if (name.rfind("\\\\.\\", 0) == 0) {
        name.erase(0, 4); // a Windows device path: "\\.\COM10" is "COM10"
    }
    // A URL's scheme: "rfc2217://host:4001" is "rfc2217-host-4001".
    if (const auto scheme = name.find("://"); scheme != std::string::npos) {
        name.replace(scheme, 3, "-");
    }
    name.erase(0, name.find_first_not_of("/\\"));
    // What separates parts of the name becomes "-"; what Windows refuses in a file
    // name, "_".
    for (char& c : name) {
        if (c == '/' || c == '\\' || c == ':') {
            c = '-';
        } else if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>\"|?*", c) != nullptr) {
            c = '_';
        }
    }
    if (name.empty()) {
        name = "port";
    }
    // Windows' device names stand for the device whatever follows them after a dot
    // (and blanks before it): "COM1.tbl" is the port itself, "nul-backup.tbl" is not.
    std::string base = name.substr(0, name.find('.'));
    base.erase(base.find_last_not_of(' ') + 1);
    std::string upper = base;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const bool numbered = (upper.rfind("COM", 0) == 0 || upper.rfind("LPT", 0) == 0) &&
                          ((upper.size() == 4 && upper[3] >= '1' && upper[3] <= '9') ||
                           // superscript one, two and three (UTF-8)
                           (upper.size() == 5 && upper[3] == '\xC2' &&
                            (upper[4] == '\xB9' || upper[4] == '\xB2' || upper[4] == '\xB3')));
    if (numbered || upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") {
        name.insert(base.size(), "_");
    }
    return name;
}

std::optional<std::string> BadPortUrl(const Options& options) {
    const std::string source = options.ports.empty() ? kPortsVariable : "--port";
    for (const auto& port : ListedPorts(options)) {
        std::string why;
        if (IsPortUrl(port) && !ParsePortUrl(port, &why)) {
            return source + " " + port + ": " + why;
        }
    }
    return std::nullopt;
}

int PortsCommand(const Options& options, bool json) {
    std::vector<PortReport> reports;
    for (const auto& port : ListedPorts(options)) {
        if (IsPortUrl(port)) {
            // Nothing to ask the system, and nothing to connect to: what the URL says.
            RemoteReport remote;
            remote.port = ParsePortUrl(port, &remote.why);
            PortInfo info;
            info.path = port;
            reports.push_back({std::move(info), {}, std::move(remote)});
            continue;
        }
        reports.push_back({DescribePort(port), CheckPortAccess(port), std::nullopt});
    }
    if (json) {
        return WriteOut(PortsJson(reports)) ? kExitOk : kExitFailed;
    }
    if (reports.empty()) {
        if (!options.quiet) {
            Warn("No serial port is listed: " + std::string(NoSystemPortsText()) + ", or " +
                 std::string(kPortsVariable) + " is empty.");
        }
        return kExitOk;
    }
    return WriteOut(PortsText(reports)) ? kExitOk : kExitFailed;
}

int FirmwareCommand(const Options& options) {
    if (options.all) {
        return RunAll(options, Command::Firmware, "Check Firmware",
                      [](const std::string&) -> Body { return Firmware; });
    }
    return RunOne(options, Command::Firmware, Firmware, true);
}

} // namespace led::cli
