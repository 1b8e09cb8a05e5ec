// SPDX-License-Identifier: GPL-3.0-or-later
// ledprog-cli: the programmer's receiver commands and table-file rules for scripts,
// benches with several receivers, and machines without a display.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "commands.h"
#include "fields.h"
#include "portlist.h"

namespace {

using led::cli::Options;

constexpr const char* kDescription =
    "ledprog-cli: the command-line companion of the LED sign programmer. It reads, writes "
    "and verifies the paging receiver's configuration and prepares configuration table "
    "files (*.tbl) with the same rules and messages as the programmer's window.";

constexpr const char* kFooter =
    R"(Results go to standard output; messages, questions (with the answer taken) and the
progress bar (on a terminal only) go to standard error.

The receiver commands probe the serial ports in the order 'ledprog-cli ports' lists
them and use the first receiver that answers; with --all they run on every listed
port at once. LEDPROG_PORTS=PATH:PATH... replaces the kernel's list of ports, and
--port replaces both.

Exit status: 0 success; 1 the operation failed, a question was answered No, or the
files compared by diff differ; 2 usage error.

'ledprog-cli COMMAND --help' tells more about each command.)";

constexpr const char* kWriteFooter =
    R"(A receiver with no intact bank asks "The program data is wrong ! Are you sure to
overwrite ?"; without --yes it is answered No, nothing is written and the exit
status is 1. A file of another model lends only its capcodes and frequency to the
start configuration, as in the window.)";

constexpr const char* kReadFooter =
    R"(When both banks are damaged the read asks "Data Can not be confirmed ! Are you sure
to copy it ?"; without --yes it is answered No and nothing is saved. Data of a
sibling model lends only its capcodes and frequency to the start configuration.)";

constexpr std::size_t kHelpWidth = 80;
constexpr std::size_t kHelpColumn = 24;

// Breaks text into lines of at most width characters at blanks; line breaks in the
// text stay.
std::string Wrap(const std::string& text, std::size_t width) {
    std::string out;
    std::istringstream paragraphs(text);
    std::string paragraph;
    bool firstParagraph = true;
    while (std::getline(paragraphs, paragraph)) {
        if (!firstParagraph) {
            out += "\n";
        }
        firstParagraph = false;
        std::istringstream words(paragraph);
        std::string word;
        std::size_t column = 0;
        while (words >> word) {
            if (column > 0 && column + 1 + word.size() > width) {
                out += "\n";
                column = 0;
            } else if (column > 0) {
                out += " ";
                ++column;
            }
            out += word;
            column += word.size();
        }
    }
    return out;
}

// CLI11's layout with descriptions wrapped to a terminal's 80 columns.
class HelpFormatter : public CLI::Formatter {
  public:
    HelpFormatter() {
        column_width(kHelpColumn);
        label("SUBCOMMAND", "COMMAND");
    }
    std::string make_description(const CLI::App* app) const override {
        const std::string text = app->get_description();
        return text.empty() ? std::string() : Wrap(text, kHelpWidth) + "\n";
    }
    std::string make_subcommand(const CLI::App* sub) const override {
        std::stringstream out;
        CLI::detail::format_help(out, sub->get_name(),
                                 Wrap(sub->get_description(), kHelpWidth - kHelpColumn),
                                 kHelpColumn);
        return out.str();
    }
    std::string make_option_desc(const CLI::Option* option) const override {
        return Wrap(CLI::Formatter::make_option_desc(option), kHelpWidth - kHelpColumn);
    }
};

constexpr const char* kFirmwareFooter =
    R"(The identity goes to standard output: "Model : FLEX    Version = 2.40", or "The
version field is empty!" for a receiver whose identity was never written (exit
status 0 for both); with --all it is the table's IDENTITY column.)";

constexpr const char* kVerifyFooter =
    R"(On a mismatch the fields that differ follow "Verify Error! Htag = N" on standard
error, as diff prints them: key: value in the file -> value in the receiver.)";

constexpr const char* kAllFooter =
    R"(With --all each listed port gets a worker of its own, all at once; the table
(PORT, IDENTITY, RESULT, SECONDS) goes to standard output and each port's
messages, prefixed by the port, to standard error. The exit status is 0 only when
every port succeeded.)";

struct Common {
    std::vector<std::string> ports;
    std::string trace;
    bool quiet = false;
};

// The options every receiver command takes, both before and after the command's name.
void AddPortOptions(CLI::App& app, Common& common) {
    app.add_option("--port", common.ports,
                   "Probe only PATH instead of the listed ports (repeat for several)")
        ->type_name("PATH")
        ->allow_extra_args(false);
    app.add_option("--trace", common.trace,
                   "Append every frame sent and received to FILE (time, port, hex bytes)")
        ->type_name("FILE");
}

void AddQuiet(CLI::App& app, Common& common) {
    app.add_flag("-q,--quiet", common.quiet,
                 "No progress and no messages, unless the command fails");
}

void AddAll(CLI::App& app, Options& options) {
    app.add_flag("--all", options.all,
                 "Run on every listed port at once, then print a table of the results");
}

void AddYes(CLI::App& app, Options& options) {
    app.add_flag("--yes", options.yes, "Answer Yes to every question");
}

// The keys with the values they take; keys that differ only by a number (capcode.1
// to capcode.16) share one line.
std::string SetFooter() {
    struct Line {
        std::string key;
        std::string values;
        std::vector<long> numbers;
    };
    std::vector<Line> lines;
    for (const auto& help : led::SettableKeys()) {
        std::string pattern = help.key;
        long number = -1;
        std::size_t start = 0;
        while (start <= pattern.size()) {
            const std::size_t end = std::min(pattern.find('.', start), pattern.size());
            const std::string part = pattern.substr(start, end - start);
            if (!part.empty() && part.find_first_not_of("0123456789") == std::string::npos) {
                number = std::stol(part);
                pattern.replace(start, part.size(), "N");
                break;
            }
            start = end + 1;
        }
        auto same = std::find_if(lines.begin(), lines.end(), [&](const Line& line) {
            return number >= 0 && line.key == pattern && line.values == help.values;
        });
        if (same != lines.end()) {
            same->numbers.push_back(number);
        } else if (number >= 0) {
            lines.push_back({pattern, help.values, {number}});
        } else {
            lines.push_back({help.key, help.values, {}});
        }
    }
    std::string text = "KEY=VALUE pairs are applied in order. Keys and the values they take:\n";
    std::size_t width = 0;
    for (const auto& line : lines) {
        width = std::max(width, line.key.size());
    }
    for (auto& line : lines) {
        std::string values = line.values;
        if (line.numbers.size() == 1) {
            line.key.replace(line.key.find('N'), 1, std::to_string(line.numbers[0]));
        } else if (!line.numbers.empty()) {
            const bool run = line.numbers.back() - line.numbers.front() + 1 ==
                             static_cast<long>(line.numbers.size());
            values += "; N ";
            if (run) {
                values += std::to_string(line.numbers.front()) + " to " +
                          std::to_string(line.numbers.back());
            } else {
                for (std::size_t i = 0; i < line.numbers.size(); ++i) {
                    values += (i == 0 ? "" : ", ") + std::to_string(line.numbers[i]);
                }
            }
        }
        const std::string indent(width + 4, ' ');
        std::string wrapped = Wrap(values, kHelpWidth - indent.size());
        for (auto at = wrapped.find('\n'); at != std::string::npos;
             at = wrapped.find('\n', at + 1)) {
            wrapped.insert(at + 1, indent);
        }
        text += "  " + line.key + std::string(width - line.key.size() + 2, ' ') + wrapped + "\n";
    }
    if (lines.empty()) {
        text += "  (none)\n";
    }
    return text;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{kDescription, "ledprog-cli"};
    app.set_version_flag("--version", std::string("ledprog-cli ") + LEDPROG_VERSION,
                         "Print the version and exit");
    app.require_subcommand(1);
    app.formatter(std::make_shared<HelpFormatter>());
    app.failure_message([](const CLI::App* failed, const CLI::Error& error) {
        std::string command = "ledprog-cli";
        if (const auto commands = failed->get_subcommands(); !commands.empty()) {
            command += " " + commands.front()->get_name();
        }
        return "ledprog-cli: " + std::string(error.what()) + "\nTry '" + command + " --help'.\n";
    });

    Options options;
    Common before; // options given before the command's name
    Common after;
    AddPortOptions(app, before);
    AddQuiet(app, before);

    auto* ports =
        app.add_subcommand("ports", "List the serial ports in the order the receiver commands "
                                    "probe them, with what the system knows of each and "
                                    "whether it can be opened (or why not)");
    bool portsJson = false;
    ports->add_flag("--json", portsJson, "Print a JSON array with stable keys");
    ports->add_option("--port", after.ports, "List only PATH (repeat for several)")
        ->type_name("PATH")
        ->allow_extra_args(false);
    AddQuiet(*ports, after);

    auto* firmware = app.add_subcommand(
        "firmware", "Check Firmware: print the receiver's firmware identity (model and version)");
    AddAll(*firmware, options);
    AddPortOptions(*firmware, after);
    AddQuiet(*firmware, after);
    firmware->footer(std::string(kFirmwareFooter) + "\n\n" + kAllFooter);

    auto* read = app.add_subcommand(
        "read", "Read the receiver's configuration (bank 0, or bank 1 when bank 0 is damaged, "
                "which then repairs bank 0) into a table file");
    std::string output;
    read->add_option("-o,--output", output,
                     "The table file to write; with --all a folder that gets one file per "
                     "port, named after it (ttyUSB0.tbl, pts-3.tbl)")
        ->type_name("FILE|DIR")
        ->required();
    AddYes(*read, options);
    AddAll(*read, options);
    AddPortOptions(*read, after);
    AddQuiet(*read, after);
    read->footer(std::string(kReadFooter) + "\n\n" + kAllFooter);

    auto* write = app.add_subcommand(
        "write", "Write a table file into both banks of the receiver, the damaged bank first, "
                 "reading each back");
    std::string writeFile;
    std::string backupDir;
    write->add_option("FILE", writeFile, "The table file to write")->required()->type_name("");
    write
        ->add_option("--backup", backupDir,
                     "First read the receiver's configuration into DIR/<port>-<UTC time>.tbl; "
                     "nothing is written if that fails")
        ->type_name("DIR");
    AddYes(*write, options);
    AddAll(*write, options);
    AddPortOptions(*write, after);
    AddQuiet(*write, after);
    write->footer(std::string(kWriteFooter) + "\n\n" + kAllFooter);

    auto* verify = app.add_subcommand(
        "verify", "Compare the receiver's bank 0 with a table file (the bank stamp is not "
                  "compared); on a mismatch name the fields that differ");
    std::string verifyFile;
    verify->add_option("FILE", verifyFile, "The table file to compare with")
        ->required()
        ->type_name("");
    AddAll(*verify, options);
    AddPortOptions(*verify, after);
    AddQuiet(*verify, after);
    verify->footer(std::string(kVerifyFooter) + "\n\n" + kAllFooter);

    auto* show = app.add_subcommand(
        "show", "Print every field of a table file as the window shows it, grouped as there");
    std::string showFile;
    bool showJson = false;
    show->add_option("FILE", showFile, "The table file")->required()->type_name("");
    show->add_flag("--json", showJson, "Print one JSON object, key to value, with stable keys");
    AddQuiet(*show, after);

    auto* diff = app.add_subcommand(
        "diff", "Print the fields that differ between two table files, then any other byte "
                "ranges that differ; exit status 0 when equal, 1 when not");
    std::string diffA;
    std::string diffB;
    diff->add_option("A", diffA, "The first table file")->required()->type_name("");
    diff->add_option("B", diffB, "The second table file")->required()->type_name("");
    AddQuiet(*diff, after);

    auto* set = app.add_subcommand(
        "set", "Change fields of a table file with the window's rules and messages; the first "
               "refused value leaves the file unchanged");
    std::string setFile;
    std::vector<std::string> assignments;
    set->add_option("FILE", setFile, "The table file to change")->required()->type_name("");
    set->add_option("KEY=VALUE", assignments, "A key as 'show --json' prints it, and its value")
        ->required()
        ->type_name("")
        ->check(CLI::Validator(
            [](std::string& text) -> std::string {
                const auto equals = text.find('=');
                if (equals == std::string::npos || equals == 0) {
                    return "expected KEY=VALUE, not '" + text + "'";
                }
                return {};
            },
            ""));
    AddQuiet(*set, after);
    set->footer(SetFooter());

    for (auto* command : {ports, firmware, read, write, verify, show, diff, set}) {
        command->group("Commands");
    }
    // Set last: a command takes its program's footer when it is created.
    app.footer(kFooter);

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // CLI11 would only say that a command is required.
        if (app.get_subcommands().empty() && !app.remaining().empty() &&
            error.get_exit_code() != 0) {
            std::cerr << "ledprog-cli: unknown command '" << app.remaining().front()
                      << "'\nTry 'ledprog-cli --help'.\n";
            return led::cli::kExitUsage;
        }
        const int status = app.exit(error);
        return status == 0 ? led::cli::kExitOk : led::cli::kExitUsage;
    }

    options.ports = before.ports;
    options.ports.insert(options.ports.end(), after.ports.begin(), after.ports.end());
    options.trace = after.trace.empty() ? before.trace : after.trace;
    options.quiet = before.quiet || after.quiet;

    const bool talksToPorts = ports->parsed() || firmware->parsed() || read->parsed() ||
                              write->parsed() || verify->parsed();
    if (!talksToPorts && (!before.ports.empty() || !before.trace.empty())) {
        std::cerr << "ledprog-cli: --port and --trace apply to ports, firmware, read, write "
                     "and verify only\nTry 'ledprog-cli --help'.\n";
        return led::cli::kExitUsage;
    }
    if (ports->parsed() && !options.trace.empty()) {
        std::cerr << "ledprog-cli: ports sends nothing to trace\nTry 'ledprog-cli ports --help'.\n";
        return led::cli::kExitUsage;
    }

    if (ports->parsed()) {
        return led::cli::PortsCommand(options, portsJson);
    }
    if (firmware->parsed()) {
        return led::cli::FirmwareCommand(options);
    }
    if (read->parsed()) {
        return led::cli::ReadCommand(options, output);
    }
    if (write->parsed()) {
        return led::cli::WriteCommand(options, writeFile, backupDir);
    }
    if (verify->parsed()) {
        return led::cli::VerifyCommand(options, verifyFile);
    }
    if (show->parsed()) {
        return led::cli::ShowCommand(options, showFile, showJson);
    }
    if (diff->parsed()) {
        return led::cli::DiffCommand(options, diffA, diffB);
    }
    return led::cli::SetCommand(options, setFile, assignments);
}
