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
#include "terminal.h"

namespace {

using led::cli::Options;

// Shown at the top of the main help, wrapped to kHelpWidth by HelpFormatter::make_description.
constexpr const char* kDescription =
    "ledprog-cli: the command-line companion of the LED sign programmer. It reads, writes "
    "and verifies the paging receiver's configuration and prepares configuration table "
    "files (*.tbl) with the same rules and messages as the programmer's window.";

// Set on the program last (see main) so that no command inherits it. HelpFormatter does not
// override the footer, so the line breaks written here are the ones printed.
constexpr const char* kFooter =
    R"(Results go to standard output; messages, questions (with the answer taken) and the
progress bar (on a terminal only) go to standard error. Every line about a failure,
a warning or a question starts with "ledprog-cli:".

The receiver commands probe the serial ports in the order 'ledprog-cli ports' lists
them and use the first receiver that answers; with --all they run on every listed
port at once. LEDPROG_PORTS replaces the kernel's list of ports, and --port
replaces both. LEDPROG_PORTS holds paths and URLs separated by ';' or blanks
(/dev/ttyUSB0;rfc2217://sign1:2000), or paths separated by ':' as before.

A receiver behind a terminal server (ser2net, a device server) is named by URL
wherever a port's path goes: rfc2217://HOST:PORT (RFC 2217: the line is set from
here, 19200 8N1) or socket://HOST:PORT (raw TCP: the line keeps the server's
settings). An IPv6 address goes in brackets (rfc2217://[2001:db8::7]:2000). A
receiver command refuses a URL it cannot use, with the reason, before it probes
any port (exit status 2). Neither scheme encrypts or authenticates: use them on a
network you trust, or through an SSH tunnel.

A receiver command interrupted by SIGINT (Ctrl-C), SIGQUIT (Ctrl-\), SIGTERM or
SIGHUP stops where nothing is left half done: write finishes the bank it is
writing and its read-back, starts no other and says what each bank holds; read
finishes a rewrite of a damaged bank 0 it has begun; otherwise read, verify and
firmware stop at once. A second interrupt stops at once, also in the middle of a
bank (which may then be incomplete), a third ends the program; a hang-up (SIGHUP)
after the first never hurries it. SIGTSTP (Ctrl-Z) suspends at once when no bank
is being written, otherwise once every bank is whole (it says so); SIGCONT (fg)
continues. An output that cannot be written (a
pipe whose reader is gone, a full disk) never stops a bank: the command goes on.

Exit status: 0 success; 1 the operation failed, a question was answered No, the
files compared by diff differ, or an output could not be written; 2 usage error;
130, 131, 143 or 129 interrupted by SIGINT, SIGQUIT, SIGTERM or SIGHUP (1 when
the command had failed by itself).

Options may also follow the command and its arguments; -- ends the options
(ledprog-cli show -- -odd-name.tbl).

'ledprog-cli help COMMAND' or 'ledprog-cli COMMAND --help' tells more about each
command.)";

// Followed by a blank line and kAllFooter in write's help. Its line breaks stand as written, like
// every footer here.
constexpr const char* kWriteFooter =
    R"(A table no window would make (a band that is none of the window's, a frequency
off its band or raster, synthesizer values that do not follow from them, a
capcode in the gap or of no number, a file of another model, any value the window
refuses or stores otherwise) is not written: the list of what is wrong goes to
standard error and the exit status is 1, the receiver untouched. --force writes it
all the same; the list is then a warning. A file of another model lends only its
capcodes and frequency to the start configuration, as in the window.

A receiver with no intact bank asks "The program data is wrong ! Are you sure to
overwrite ?"; without --yes it is answered No, nothing is written and the exit
status is 1.

The backup is the receiver's 4,100 bytes as read, whatever their model: what the
receiver held, not what a window would make of it.

The progress line names each step: erasing, writing and reading back, bank by
bank. Interrupted (SIGINT, SIGQUIT, SIGTERM, SIGHUP), write finishes the bank it
is writing and its read-back, starts no other, says which bank holds the new
configuration and which the old, closes the port with its settings put back, and
exits with 130, 131, 143 or 129; a second interrupt stops at once and says which
bank may be incomplete (erased, or written in part or whole). Ctrl-Z suspends it
only where every bank is whole.)";

// Joined to kAllFooter with a blank line in read's help.
constexpr const char* kReadFooter =
    R"(When both banks are damaged the read asks "Data Can not be confirmed ! Are you sure
to copy it ?"; without --yes it is answered No and nothing is saved. Data of a
sibling model lends only its capcodes and frequency to the start configuration.
With -o - the table's 4,100 bytes go to standard output (never to a terminal), as
they are on every system.

Interrupted while it rewrites a damaged bank 0 from bank 1, read finishes the
rewrite and says so; a second interrupt stops at once and says bank 0 may be
incomplete (reading again repairs it from bank 1).)";

// Total width of a help line. Descriptions in the command and option lists get kHelpWidth -
// kHelpColumn = 56 columns.
constexpr std::size_t kHelpWidth = 80;
// Width of the name column of the command and option lists, set by HelpFormatter's constructor.
constexpr std::size_t kHelpColumn = 24;

// Breaks text into lines of at most width characters at blanks; line breaks in the
// text stay.
std::string Wrap(const std::string& text, std::size_t width) {
    // Each '\n'-separated paragraph is refilled on its own. Words come from operator>>, so runs of
    // blanks and leading indentation shrink to one space. A word longer than width is never split:
    // it sits alone on its line.
    std::string out;
    std::istringstream paragraphs(text);
    std::string paragraph;
    bool firstParagraph = true;
    // An empty line comes back as an empty paragraph, so blank lines survive. A final '\n' yields
    // no paragraph, so the result has no trailing newline.
    while (std::getline(paragraphs, paragraph)) {
        if (!firstParagraph) {
            out += "\n";
        }
        firstParagraph = false;
        std::istringstream words(paragraph);
        std::string word;
        std::size_t column = 0;
        while (words >> word) {
            // Width 10, "aaa bbb cccc": bbb fits (3+1+3 = 7), cccc would reach 7+1+4 = 12 > 10 and
            // starts a new line. The first word of a line is always placed, whatever its length.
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
    // Renames the usage line's SUBCOMMAND label to COMMAND and sets the name column to
    // kHelpColumn.
    HelpFormatter() {
        column_width(kHelpColumn);
        label("SUBCOMMAND", "COMMAND");
    }
    // An empty description gives no text at all, not even the newline that follows a non-empty
    // one.
    std::string make_description(const CLI::App* app) const override {
        const std::string text = app->get_description();
        return text.empty() ? std::string() : Wrap(text, kHelpWidth) + "\n";
    }
    // One row of the main help's command list: the name padded to the column, then the description
    // wrapped to what is left of the 80 columns.
    std::string make_subcommand(const CLI::App* sub) const override {
        std::stringstream out;
        CLI::detail::format_help(out, sub->get_name(),
                                 Wrap(sub->get_description(), kHelpWidth - kHelpColumn),
                                 kHelpColumn);
        return out.str();
    }
    // Wraps whatever CLI11 makes of the option's description to the same 56 columns.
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
error, as diff prints them: key: value in the file -> value in the receiver. A
table no window would make is compared all the same; what is wrong with it
follows the result as a warning.)";

constexpr const char* kAllFooter =
    R"(With --all each listed port gets a worker of its own, all at once; the table
(PORT, IDENTITY, RESULT, SECONDS) goes to standard output and each port's
messages, prefixed by the port, to standard error. The exit status is 0 only when
every port succeeded.)";

// Options accepted both before and after the command's name. main keeps one instance for each
// place and merges them into Options after parsing.
struct Common {
    std::vector<std::string> ports;
    std::string trace;
    bool quiet = false;
};

// The options every receiver command takes, both before and after the command's name.
void AddPortOptions(CLI::App& app, Common& common) {
    // allow_extra_args(false) makes each --port take one value, so a following positional such as
    // FILE is not swallowed; several ports need --port repeated.
    app.add_option("--port", common.ports,
                   "Probe only PORT, a path or a URL (rfc2217://HOST:PORT, socket://HOST:PORT), "
                   "instead of the listed ports (repeat for several)")
        ->type_name("PORT")
        ->allow_extra_args(false);
    app.add_option("--trace", common.trace,
                   "Append every frame sent and received to FILE (time, port, hex bytes)")
        ->type_name("FILE");
}

void AddQuiet(CLI::App& app, Common& common) {
    app.add_flag("-q,--quiet", common.quiet,
                 "No progress and no success messages; warnings and errors are always told");
}

// Several commands bind the same field. require_subcommand(1) lets only one command parse, so they
// never clash.
void AddAll(CLI::App& app, Options& options) {
    app.add_flag("--all", options.all,
                 "Run on every listed port at once, then print a table of the results");
}

void AddYes(CLI::App& app, Options& options) {
    app.add_flag("--yes", options.yes, "Answer Yes to every question");
}

// Keys with their JSON types and the values they take; keys that differ only by a
// number (capcode.1 to capcode.16) share one line.
std::string KeyLines(const std::vector<led::KeyHelp>& keys) {
    // One output row. key is the pattern with 'N' in place of its numeric part; numbers collects
    // each number folded into it, in the order the keys come.
    struct Line {
        std::string key;
        std::string type;
        std::string values;
        std::vector<long> numbers;
    };
    std::vector<Line> lines;
    for (const auto& help : keys) {
        std::string pattern = help.key;
        long number = -1;
        std::size_t start = 0;
        // Scans the dot-separated parts; the first all-digit one becomes N. For "capcode.12" the
        // parts are "capcode" and "12", giving pattern "capcode.N" and number 12. A key with no
        // dots ends the loop after one part, because start becomes size + 1.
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
        // Merges only numbered keys whose pattern and values text both match. The type is not
        // compared, and keys without a number never merge.
        auto same = std::find_if(lines.begin(), lines.end(), [&](const Line& line) {
            return number >= 0 && line.key == pattern && line.values == help.values;
        });
        if (same != lines.end()) {
            same->numbers.push_back(number);
        } else if (number >= 0) {
            lines.push_back({pattern, help.type, help.values, {number}});
        } else {
            lines.push_back({help.key, help.type, help.values, {}});
        }
    }
    constexpr std::size_t kKeyWidth = 23;
    constexpr std::size_t kTypeWidth = 16;
    // Always leaves at least one blank, even when the word fills or overflows the width.
    // pad("KEY", 24) gives "KEY" followed by 21 blanks.
    const auto pad = [](const std::string& word, std::size_t width) {
        return word + std::string(width > word.size() ? width - word.size() : 1, ' ');
    };
    std::string text = "  " + pad("KEY", kKeyWidth + 1) + pad("TYPE", kTypeWidth + 1) + "VALUES\n";
    for (auto& line : lines) {
        std::string values = line.values;
        // A pattern that matched only one key gets its number back, so it prints as the key
        // itself.
        if (line.numbers.size() == 1) {
            line.key.replace(line.key.find('N'), 1, std::to_string(line.numbers[0]));
        } else if (!line.numbers.empty()) {
            // The numbers count as a run when their span equals their count. capcode.1 to
            // capcode.16 gives 16-1+1 = 16, printed "N 1 to 16"; the numbers 1, 2 and 4 give 4 ≠
            // 3, printed "N 1, 2, 4".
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
        // 2 + 23 + 1 + 16 + 1 = 43 blanks put continuation lines under VALUES. The values are
        // wrapped to the 80 - 43 = 37 columns left.
        const std::string indent(2 + kKeyWidth + 1 + kTypeWidth + 1, ' ');
        std::string wrapped = Wrap(values, kHelpWidth - indent.size());
        for (auto at = wrapped.find('\n'); at != std::string::npos;
             at = wrapped.find('\n', at + 1)) {
            wrapped.insert(at + 1, indent);
        }
        text +=
            "  " + pad(line.key, kKeyWidth + 1) + pad(line.type, kTypeWidth + 1) + wrapped + "\n";
    }
    return text;
}

// Opens set's footer. Its trailing blank line separates it from the key table that SetFooter
// appends.
constexpr const char* kSetIntro =
    R"(KEY=VALUE pairs may come in any order: they are applied in the order the window's
controls depend on each other (band before frequency, pair before its capcodes,
led_sign_output before uart.baud, pre_scaler before the periods). Giving a field
the value it shows changes nothing (the shown band again keeps the frequency),
unless the table holds that value otherwise than the window stores it: it is then
stored as the window stores it. A value stored otherwise than given (a period in whole units of the pre-scaler),
and every field changed with the others (a new band's frequency), is told on
standard error. A value the rules would not keep is refused with the reason.

Each key's value has one JSON type, as show --json prints it; "or null" keys show
null for nothing (the second capcode of a Long pair): KEY= or KEY=null on the
command line. Keys and the values they take, with the JSON type of each:

)";

// Placed between the table of settable keys and the table of derived keys.
constexpr const char* kSetDerived =
    R"(
Keys that follow from the others, accepted when they agree with them (so that a
whole show --json document sets back), refused with the reason otherwise:
)";

constexpr const char* kSetOutro =
    R"(
--from JSONFILE applies a whole show --json document (- for standard input); a
KEY=VALUE given as well stands for the document's value of that key. A document
with other_bytes makes the very table it was shown from, whatever FILE held;
FILE is made from the start configuration when it does not exist.

A file of another model, or not in this model's format, is converted only with
--yes, which keeps its band, frequency, polarity, capcodes, pairs and sequential
lock and gives every other field the start configuration's value; standard error
says what changes. A table still holding what no window would make is saved with
a warning that lists what is wrong (write refuses it).)";

// Built when main runs rather than as a constant, because the two key tables come from
// led::SettableKeys and led::DerivedKeys.
std::string SetFooter() {
    return kSetIntro + KeyLines(led::SettableKeys()) + kSetDerived + KeyLines(led::DerivedKeys()) +
           kSetOutro;
}

// Every command with its options, and the keys of set, for the shell's completion
// ("ledprog-cli completion-words"): one line each, the first word naming it.
std::string CompletionWords(const CLI::App& app) {
    // An empty filter returns every command. Only those with a non-empty group are kept, which
    // leaves out completion-words itself.
    std::string text = "commands";
    for (const CLI::App* command : app.get_subcommands({})) {
        if (!command->get_group().empty()) {
            text += " " + command->get_name();
        }
    }
    text += "\n";
    // Lists every short name as -x and every long name as --name. Positionals such as FILE have
    // neither, so they add no word.
    const auto options = [](const CLI::App* owner) {
        std::string words;
        for (const CLI::Option* option : owner->get_options()) {
            for (const auto& name : option->get_snames()) {
                words += " -" + name;
            }
            for (const auto& name : option->get_lnames()) {
                words += " --" + name;
            }
        }
        return words;
    };
    // The program's own options, including those CLI11 adds such as --help and --version, form the
    // "options" line.
    text += "options" + options(&app) + "\n";
    for (const CLI::App* command : app.get_subcommands({})) {
        if (!command->get_group().empty()) {
            text += command->get_name() + options(command) + "\n";
        }
    }
    // Settable and derived keys share the one "keys" line, in the order the two lists give them.
    text += "keys";
    for (const auto& key : led::SettableKeys()) {
        text += " " + key.key;
    }
    for (const auto& key : led::DerivedKeys()) {
        text += " " + key.key;
    }
    return text + "\n";
}

} // namespace

// Builds the whole command line, parses it, handles help, completion-words and usage checks
// itself, then hands over to exactly one command function, whose status becomes the program's.
int main(int argc, char** argv) {
    // A reader of standard output or standard error that goes away must not end
    // the program in the middle of a bank.
    led::cli::SurviveBrokenPipes();
    CLI::App app{kDescription, "ledprog-cli"};
    app.set_version_flag("--version", std::string("ledprog-cli ") + LEDPROG_VERSION,
                         "Print the version and exit");
    // Exactly one command: with a positive count, CLI11 takes it as both the least and the most.
    app.require_subcommand(1);
    app.formatter(std::make_shared<HelpFormatter>());
    // When a command was parsed before the error, the hint names that command's help instead of
    // the program's.
    app.failure_message([](const CLI::App* failed, const CLI::Error& error) {
        std::string command = "ledprog-cli";
        if (const auto commands = failed->get_subcommands(); !commands.empty()) {
            command += " " + commands.front()->get_name();
        }
        return "ledprog-cli: " + std::string(error.what()) + "\nTry '" + command + " --help'.\n";
    });

    // The commands' flags write straight into options. ports, trace and quiet arrive later from
    // the merge of before and after.
    Options options;
    // Bound to the options given before the command's name; after is bound to each command's own
    // options. Only one command parses, so sharing after is harmless.
    Common before; // options given before the command's name
    Common after;
    AddPortOptions(app, before);
    AddQuiet(app, before);

    auto* ports =
        app.add_subcommand("ports", "List the serial ports in the order the receiver commands "
                                    "probe them, with what the system knows of each and "
                                    "whether it can be opened (or why not); remote receivers "
                                    "(URLs) follow with their scheme and server, or why the "
                                    "URL is no good, without connecting");
    bool portsJson = false;
    ports->add_flag("--json", portsJson, "Print a JSON array with stable keys");
    // ports takes only --port after its name, not --trace. A --trace given before the name is
    // refused further down.
    ports->add_option("--port", after.ports, "List only PORT, a path or a URL (repeat for several)")
        ->type_name("PORT")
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
                     "The table file to write (- for standard output); with --all a folder "
                     "that gets one file per port, named after it (ttyUSB0.tbl, pts-3.tbl, "
                     "COM10.tbl), never a Windows device name (COM3_.tbl, not COM3.tbl)")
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
    // An empty type_name keeps the help from printing a type after the positional's name.
    write->add_option("FILE", writeFile, "The table file to write")->required()->type_name("");
    write
        ->add_option("--backup", backupDir,
                     "First read the receiver's configuration, byte for byte, into "
                     "DIR/<port>-<UTC time>.tbl; nothing is written if that fails")
        ->type_name("DIR");
    // Goes straight into options.force, which only write sets.
    write->add_flag("--force", options.force,
                    "Write a table no window would make all the same (the list of what is "
                    "wrong becomes a warning)");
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
    std::string from;
    set->add_option("FILE", setFile, "The table file to change (or to make, with --from)")
        ->required()
        ->type_name("");
    set->add_option("KEY=VALUE", assignments, "A key as 'show --json' prints it, and its value")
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
    set->add_option("--from", from,
                    "Apply a show --json document from JSONFILE (- for standard input)")
        ->type_name("JSONFILE");
    // set binds options.yes itself rather than calling AddYes, for its own description.
    set->add_flag("--yes", options.yes,
                  "Convert a file of another model (only its capcodes and frequency are kept)");
    AddQuiet(*set, after);
    set->footer(SetFooter());

    auto* help = app.add_subcommand("help", "Print the help of COMMAND, or this help");
    std::string helpCommand;
    help->add_option("COMMAND", helpCommand, "A command of ledprog-cli")->type_name("");

    // For the shell's completion: not a command of its own.
    auto* words = app.add_subcommand("completion-words", "");
    // An empty group hides the command from the help's list. It also keeps the command out of
    // CompletionWords and out of help COMMAND's lookup, since both skip empty groups.
    words->group("");

    for (auto* command : {ports, firmware, read, write, verify, show, diff, set, help}) {
        // Both help COMMAND and CompletionWords rely on this non-empty group to tell real commands
        // from completion-words.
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
        // app.exit prints the help, the version or the failure message. Its status 0 maps to
        // success and any other status to the usage status.
        const int status = app.exit(error);
        return status == 0 ? led::cli::kExitOk : led::cli::kExitUsage;
    }

    if (help->parsed()) {
        // With no COMMAND, the main help is built directly from the program's App.
        if (helpCommand.empty()) {
            // app.help() would show the help of the command given: help's own.
            std::cout << app.get_formatter()->make_help(&app, "ledprog-cli",
                                                        CLI::AppFormatMode::Normal);
            return led::cli::kExitOk;
        }
        // Only grouped commands count, so "help completion-words" is refused like an unknown name.
        for (const CLI::App* command : app.get_subcommands({})) {
            if (command->get_name() == helpCommand && !command->get_group().empty()) {
                std::cout << command->help("ledprog-cli");
                return led::cli::kExitOk;
            }
        }
        std::cerr << "ledprog-cli: no command '" << helpCommand << "'\nTry 'ledprog-cli --help'.\n";
        return led::cli::kExitUsage;
    }
    if (words->parsed()) {
        std::cout << CompletionWords(app);
        return led::cli::kExitOk;
    }
    // set with no assignment, no --from and no --yes would have nothing to do.
    if (set->parsed() && assignments.empty() && from.empty() && !options.yes) {
        std::cerr << "ledprog-cli: set needs KEY=VALUE, --from JSONFILE or --yes\n"
                     "Try 'ledprog-cli set --help'.\n";
        return led::cli::kExitUsage;
    }

    // Ports given before the command's name come first, then those after it. A --trace after the
    // name wins over one before it, and --quiet from either place counts.
    options.ports = before.ports;
    options.ports.insert(options.ports.end(), after.ports.begin(), after.ports.end());
    options.trace = after.trace.empty() ? before.trace : after.trace;
    options.quiet = before.quiet || after.quiet;

    const bool talksToPorts = ports->parsed() || firmware->parsed() || read->parsed() ||
                              write->parsed() || verify->parsed();
    // Options given after the name are limited by CLI11 to the commands that declare them. Those
    // before the name are checked here.
    if (!talksToPorts && (!before.ports.empty() || !before.trace.empty())) {
        std::cerr << "ledprog-cli: --port and --trace apply to ports, firmware, read, write "
                     "and verify only\nTry 'ledprog-cli --help'.\n";
        return led::cli::kExitUsage;
    }
    if (ports->parsed() && !options.trace.empty()) {
        std::cerr << "ledprog-cli: ports sends nothing to trace\nTry 'ledprog-cli ports --help'.\n";
        return led::cli::kExitUsage;
    }

    // Dispatched before the URL check, so ports can list a bad URL with its reason instead of
    // failing.
    if (ports->parsed()) {
        return led::cli::PortsCommand(options, portsJson);
    }
    // A URL that names no receiver would only fail at its turn in the probe, after
    // the ports before it were tried: it is a usage error, told at once.
    if (const auto bad = talksToPorts ? led::cli::BadPortUrl(options) : std::nullopt) {
        // The one parsed command, named in the hint.
        const CLI::App* command = app.get_subcommands().front();
        std::cerr << "ledprog-cli: " << *bad << "\nTry 'ledprog-cli " << command->get_name()
                  << " --help'.\n";
        return led::cli::kExitUsage;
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
    // Every other command returned above, and exactly one is required, so only set is left.
    return led::cli::SetCommand(options, setFile, assignments, from);
}
