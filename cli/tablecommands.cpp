// SPDX-License-Identifier: GPL-3.0-or-later
// show, diff and set: table files read, compared and changed with the window's
// rules, no receiver involved.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "commandparts.h"
#include "commands.h"
#include "fields.h"
#include "report.h"
#include "tablefile.h"

namespace led::cli {

namespace {

namespace fs = std::filesystem;

} // namespace

// Opens the file with the same checks as the window. If it cannot be opened, it returns
// kExitFailed. Otherwise it prints the shown fields as JSON or as text. A failed write to standard
// output also returns kExitFailed.
int ShowCommand(const Options&, const std::string& file, bool json) {
    CliFeedback feedback(false, Telling::Problems, nullptr);
    const auto opened = OpenTable(file, feedback);
    if (!opened) {
        return kExitFailed;
    }
    const auto fields = ShowFields(opened->image);
    return WriteOut(json ? ShowJson(fields) : ShowText(fields)) ? kExitOk : kExitFailed;
}

// Compares two files field by field and then by size. The exit status is kExitOk only when both
// bytes and sizes match, so any difference, and not only a failure, returns kExitFailed.
int DiffCommand(const Options&, const std::string& a, const std::string& b) {
    // The files as they are: a file of another model is compared byte for byte,
    // not as the window would take it.
    const TableRead first = ReadTableFile(a);
    const TableRead second = ReadTableFile(b);
    // Both reads are made before any check. Only the first unreadable file is reported, and the
    // command stops there.
    for (const auto* read : {&first, &second}) {
        if (!read->ok) {
            Error(std::string(kOpenError) + "\n" + read->reason);
            return kExitFailed;
        }
    }
    // One line of text per difference. Everything is collected first and written once at the end.
    std::string text;
    for (const auto& line :
         DiffLines(DiffImages(first.data, second.data), first.data, second.data)) {
        text += line + "\n";
    }
    // Only the first 4,100 bytes are a table; the rest still makes the files differ.
    std::error_code ignored;
    const auto sizeA = fs::file_size(a, ignored);
    const auto sizeB = fs::file_size(b, ignored);
    if (sizeA != sizeB) {
        text += "size: " + std::to_string(sizeA) + " -> " + std::to_string(sizeB) + "\n";
    }
    if (!WriteOut(text)) {
        return kExitFailed;
    }
    // Equal tables with unequal sizes still count as different. For example, two identical tables,
    // one with 10 trailing bytes, give a size line and kExitFailed.
    return first.data == second.data && sizeA == sizeB ? kExitOk : kExitFailed;
}

namespace {

// A show --json document as values to set, each with its JSON type. Nothing (and
// the reason told) when it is not one.
std::optional<std::vector<Assignment>> ReadDocument(const std::string& from) {
    // The whole input is read into memory before parsing. Standard input is used when `from` is
    // kStandardOutput; otherwise the named file is read in binary mode.
    std::string text;
    if (from == kStandardOutput) {
        text.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
        std::ifstream in(from, std::ios::binary);
        // errno still holds the reason the open failed when strerror reads it.
        if (!in) {
            Error("cannot read " + from + ": " + std::strerror(errno));
            return std::nullopt;
        }
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string where = from == kStandardOutput ? "standard input" : from;
    // An ordered_json keeps keys in document order, so the values are set in the order the
    // document lists them.
    nlohmann::ordered_json document;
    try {
        document = nlohmann::ordered_json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        Error(where + " is no JSON document: " + error.what());
        return std::nullopt;
    }
    if (!document.is_object()) {
        Error(where + " is no JSON object of keys and values, as show --json prints");
        return std::nullopt;
    }
    std::vector<Assignment> values;
    // Each key is kept as written. Checking the key is left to SetFields.
    for (const auto& [key, value] : document.items()) {
        FieldValue field;
        if (value.is_null()) {
            field = nullptr;
        } else if (value.is_boolean()) {
            field = value.get<bool>();
        } else if (value.is_number_integer()) {
            field = value.get<std::int64_t>();
        } else if (value.is_string()) {
            field = value.get<std::string>();
        } else {
            Error(where + ": the value of " + key + " is " + value.dump() +
                  ": a key takes a boolean, a whole number, a string or null");
            return std::nullopt;
        }
        values.push_back({key, std::move(field), true});
    }
    return values;
}

// What a conversion changes: the fields by key, or by heading when they are many,
// and the count of other bytes.
std::string ChangeSummary(const Image& from, const Image& to) {
    // The byte count adds up inclusive ranges. For example, a range with first 0x10 and last 0x13
    // counts 4 bytes.
    const ImageDiff diff = DiffImages(from, to);
    std::size_t bytes = 0;
    for (const auto& range : diff.bytes) {
        bytes += range.last - range.first + 1;
    }
    std::string fields;
    // Up to 8 changed fields are named by key. With more, they are counted by group, in the order
    // ShowFields gives.
    constexpr std::size_t kNamed = 8;
    if (diff.fields.size() <= kNamed) {
        for (const auto& field : diff.fields) {
            fields += (fields.empty() ? "" : ", ") + field.key;
        }
    } else {
        std::vector<std::pair<std::string, int>> groups;
        for (const auto& shown : ShowFields(to)) {
            const bool changed =
                std::any_of(diff.fields.begin(), diff.fields.end(),
                            [&](const FieldDiff& field) { return field.key == shown.key; });
            if (!changed) {
                continue;
            }
            // Only the last entry is compared. A group that comes back after another group starts
            // a second entry, for example "A 2, B 1, A 3".
            if (groups.empty() || groups.back().first != shown.group) {
                groups.emplace_back(shown.group, 0);
            }
            ++groups.back().second;
        }
        for (const auto& [group, count] : groups) {
            fields += (fields.empty() ? "" : ", ") + group + " " + std::to_string(count);
        }
        // For example, 12 changed fields in two groups read "12 fields (A 5, B 7)".
        fields = std::to_string(diff.fields.size()) + " fields (" + fields + ")";
    }
    // When nothing differs, the result reads "no field and 0 other bytes change".
    return (fields.empty() ? std::string("no field") : fields) + " and " + std::to_string(bytes) +
           " other bytes change";
}

} // namespace

int SetCommand(const Options& options, const std::string& file,
               const std::vector<std::string>& assignments, const std::string& from) {
    // Values from the document come first, then those from the command line.
    std::vector<Assignment> values;
    if (!from.empty()) {
        auto document = ReadDocument(from);
        if (!document) {
            return kExitFailed;
        }
        values = std::move(*document);
    }
    // A value on the command line stands for the document's value of that key.
    for (const auto& assignment : assignments) {
        const auto equals = assignment.find('=');
        const std::string key = assignment.substr(0, equals);
        // Any earlier value of the same key is dropped, including one from an earlier command-line
        // argument. The new value goes to the end, so it is set after all of the document's
        // values.
        values.erase(std::remove_if(values.begin(), values.end(),
                                    [&](const Assignment& a) { return a.key == key; }),
                     values.end());
        // The value is kept as the text after the first '='. For "a=b=c" the key is "a" and the
        // value is "b=c".
        values.push_back({key, assignment.substr(equals + 1)});
    }

    CliFeedback feedback(false, Telling::Problems, nullptr);
    Image image{};
    std::optional<Image> original; // the file's bytes, when it was a table of ours
    std::error_code missing;
    // A missing file is made new only when a document is given and exists() reported no error. An
    // error, or a missing file without a document, falls through to OpenTable, which reports it.
    if (!from.empty() && !fs::exists(file, missing) && !missing) {
        // A document turned back into a table file: on the start configuration.
        image = StartImage();
        if (!options.quiet) {
            Tell(file + " is new: made from the start configuration and " +
                     (from == kStandardOutput ? std::string("standard input") : from),
                 LineKind::Result);
        }
    } else {
        const auto opened = OpenTable(file, feedback);
        if (!opened) {
            return kExitFailed;
        }
        image = opened->image;
        // Only a table of this model keeps its raw bytes. These are later compared to decide
        // whether the file needs writing at all.
        if (opened->own) {
            original = opened->raw;
        } else {
            // The summary compares the raw file with the converted image, so it lists exactly what
            // conversion changes before any value is set.
            const std::string change =
                "converting it keeps its band, frequency, polarity, capcodes, pairs and "
                "sequential lock and gives every other field the start configuration's value: " +
                ChangeSummary(opened->raw, opened->image);
            if (!options.yes) {
                Error(file + " is not a table of this model; " + change +
                      ". --yes converts it; it is left unchanged.");
                return kExitFailed;
            }
            Warn("--yes: " + file + " is converted; " + change + ".");
        }
    }

    // Every value is applied to the image in memory. A single refusal returns before anything is
    // written, so the file stays as it was.
    const SetResult result = SetFields(image, values);
    if (result.refusal) {
        Error(result.refusal->text + "\n" + result.refused + " refused: " + file +
              " is left unchanged.");
        return kExitFailed;
    }
    for (const auto& note : result.notes) {
        Warn(note);
    }
    // A file that keeps its bytes is not written again.
    if (!original || image != *original) {
        const TableWrite written = WriteTableFile(file, image);
        if (!written.ok) {
            Error(std::string(kSaveError) + "\n" + written.reason);
            return kExitFailed;
        }
    }
    // The problems are checked after writing. They are reported as a warning but do not change the
    // exit status.
    if (const auto problems = TableProblems(image); !problems.empty()) {
        Warn(file + " holds what no window would make:" + Listed(problems));
    }
    return kExitOk;
}

} // namespace led::cli
