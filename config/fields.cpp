// SPDX-License-Identifier: GPL-3.0-or-later
// The set engine of the field table: the table put together from its groups, the
// order values are applied in, the keys that follow from others, other_bytes,
// and what show and --help list.
#include "fields.h"

#include <algorithm>
#include <functional>
#include <map>

#include "capcode.h"
#include "fielddefs.h"
#include "serialtext.h"

namespace led {

namespace detail {

// The table is built once, on first use, and its address stays fixed. The order of the Add calls
// is the table order that show, diff, --help and every stable sort by rank fall back on.
const std::vector<Def>& Table() {
    static const std::vector<Def> table = [] {
        std::vector<Def> t;
        AddFrequency(t);
        AddCapcodes(t);
        AddSerialOutput(t);
        AddOutputFeatures(t);
        AddFeatures(t);
        AddIdentity(t);
        return t;
    }();
    return table;
}

// A linear search that returns the first def with this key. It returns nullptr for an unknown key,
// which SetFields turns into a refusal.
const Def* FindDef(std::string_view key) {
    for (const Def& d : Table()) {
        if (d.key == key) {
            return &d;
        }
    }
    return nullptr;
}

// Formats a value for messages: null reads as "nothing", a string is quoted, and a boolean or
// number reads as ValueText gives it.
std::string Said(const FieldValue& value) {
    if (std::holds_alternative<std::nullptr_t>(value)) {
        return "nothing";
    }
    if (std::holds_alternative<std::string>(value)) {
        return "\"" + std::get<std::string>(value) + "\"";
    }
    return ValueText(value);
}

// Gives what the field would show once the text is stored, or nullopt when the text cannot be
// read. A nullable field takes "" or "null" as nothing. A def's own canonical rule wins over the
// parsing by type, and a plain string field takes the text as it is.
std::optional<FieldValue> Wanted(const Def& def, std::string_view text) {
    if (def.nullable && (text.empty() || text == "null")) {
        return FieldValue(nullptr);
    }
    if (def.canonical) {
        return def.canonical(text);
    }
    switch (def.type) {
    case ValueType::Boolean:
        if (const auto on = ParseBool(text)) {
            return FieldValue(*on);
        }
        return std::nullopt;
    case ValueType::Integer:
        if (const auto number = ParseInteger(text)) {
            return FieldValue(*number);
        }
        return std::nullopt;
    case ValueType::String:
        break;
    }
    return FieldValue(std::string(text));
}

std::optional<Refusal> ApplyValue(Image& image, const Def& def, std::string_view text,
                                  const std::optional<FieldValue>& wanted) {
    // True when the value asked for is already what the field shows; nullopt (unreadable text)
    // never counts.
    const bool shown = wanted && *wanted == def.show(image);
    if (shown && def.keepWhenShown) {
        return std::nullopt;
    }
    // The rule works on a copy, so a refusal leaves the caller's image byte for byte as it was.
    Image work = image;
    if (auto refused = def.set(work, text)) {
        // A value shown that no rule can store (an unknown code) stays as it is.
        if (shown) {
            return std::nullopt;
        }
        return refused;
    }
    image = work;
    return std::nullopt;
}

} // namespace detail

namespace {

using namespace detail;

using Values = std::map<std::string, FieldValue, std::less<>>;

// The keys set stores itself, in the order they are applied.
const std::vector<const Def*>& SettableInOrder() {
    // Holds the settable defs except other_bytes. The stable sort by rank keeps table order within
    // a rank, so a field that depends on another is applied after it.
    static const std::vector<const Def*> order = [] {
        std::vector<const Def*> defs;
        for (const Def& d : Table()) {
            if (d.set && d.rank != kRankOtherBytes) {
                defs.push_back(&d);
            }
        }
        std::stable_sort(defs.begin(), defs.end(),
                         [](const Def* a, const Def* b) { return a->rank < b->rank; });
        return defs;
    }();
    return order;
}

// Holds only the keys set stores, taken from this image; derived keys and other_bytes are left
// out.
Values ShownValues(const Image& image) {
    Values values;
    for (const Def* d : SettableInOrder()) {
        values.emplace(d->key, d->show(image));
    }
    return values;
}

// The start configuration with the values stored as set stores them; a value the
// rules refuse (an unknown code) is left out.
Image Reconstruct(const Values& values) {
    // Starts from the start configuration and applies the values in rank order. It skips missing
    // and null values, and fields that follow others already applied in this rebuild. Refusals are
    // ignored, and the shown page is stored last, as the window does before saving.
    Image image = StartImage();
    for (const Def* d : SettableInOrder()) {
        const auto value = values.find(d->key);
        if (value == values.end() || std::holds_alternative<std::nullptr_t>(value->second) ||
            (d->follows && d->follows(image))) {
            continue;
        }
        const std::string text = ValueText(value->second);
        (void)ApplyValue(image, *d, text, Wanted(*d, text));
    }
    StoreShownPage(image);
    return image;
}

// Collects the offsets where image differs from base into runs of consecutive bytes, taking the
// bytes from image. For example, differences at 0x10, 0x11 and 0x14 give a two-byte run at 0x10
// and a one-byte run at 0x14.
std::vector<ByteRun> DifferingRuns(const Image& image, const Image& base) {
    std::vector<ByteRun> runs;
    for (std::size_t o = 0; o < kImageSize; ++o) {
        if (image[o] == base[o]) {
            continue;
        }
        if (runs.empty() || runs.back().offset + runs.back().bytes.size() != o) {
            runs.push_back({o, {}});
        }
        runs.back().bytes.push_back(image[o]);
    }
    return runs;
}

// Names the type a key takes, for the refusal "X takes an integer or null, not a string".
std::string Article(ValueType type, bool nullable) {
    std::string text;
    switch (type) {
    case ValueType::Boolean:
        text = "a boolean";
        break;
    case ValueType::Integer:
        text = "an integer";
        break;
    case ValueType::String:
        text = "a string";
        break;
    }
    return nullable ? text + " or null" : text;
}

// Names the type of the value given, for the second half of that refusal.
std::string Article(const FieldValue& value) {
    struct Visitor {
        const char* operator()(std::nullptr_t) const { return "null"; }
        const char* operator()(bool) const { return "a boolean"; }
        const char* operator()(std::int64_t) const { return "an integer"; }
        const char* operator()(const std::string&) const { return "a string"; }
    };
    return std::visit(Visitor{}, value);
}

// Null fits only a nullable key; every other alternative must match the key's type exactly, so a
// JSON number given for a string key is refused.
bool TypeFits(const Def& def, const FieldValue& value) {
    if (std::holds_alternative<std::nullptr_t>(value)) {
        return def.nullable;
    }
    if (std::holds_alternative<bool>(value)) {
        return def.type == ValueType::Boolean;
    }
    if (std::holds_alternative<std::int64_t>(value)) {
        return def.type == ValueType::Integer;
    }
    return def.type == ValueType::String;
}

struct Request {
    const Def* def = nullptr;
    std::string text; // for the rule
    // What the field shows once the value is stored as given; nothing when the text
    // cannot be read.
    std::optional<FieldValue> wanted;
    std::string given; // "key=value", for messages
    // Set when the value was not stored directly: a null, a field that follows another, or a
    // refusal held in whole-table mode.
    bool deferred = false;
    std::optional<Refusal> refusal; // kept for the end while other_bytes may still change it
};

// Why a value given for a field was not kept, beyond what it became.
std::string NotKeptHint(const Def& def, const Image& image) {
    // For "pair.N" the pair index is N-1 and its first slot is 2*(N-1). For example, pair.3 gives
    // pair index 2 and CapcodeKey(4). The hint names that capcode and the value it now shows.
    if (def.key.rfind("pair.", 0) == 0) {
        const std::size_t pair = static_cast<std::size_t>(std::stoi(def.key.substr(5))) - 1;
        const std::string capcode = CapcodeKey(2 * pair);
        return ": the window shows the pair Long while " + capcode + " holds a long number (" +
               ValueText(FindDef(capcode)->show(image)) + "); give " + capcode +
               " a short number in the same call";
    }
    return {};
}

} // namespace

// Lists the bytes no settable field accounts for: the image is rebuilt from its own shown values
// and compared with itself. SetFields' other_bytes branch overlays these runs on the same rebuild,
// so show and set round-trip.
std::string detail::OtherBytesText(const Image& image) {
    return FormatByteRuns(DifferingRuns(image, Reconstruct(ShownValues(image))));
}

std::string TypeName(ValueType type, bool nullable) {
    std::string text = Article(type, false);
    // Drops the article up to the first space: "an integer" becomes "integer".
    text.erase(0, text.find(' ') + 1);
    return nullable ? text + " or null" : text;
}

std::vector<Field> ShowFields(const Image& image) {
    std::vector<Field> fields;
    for (const Def& d : Table()) {
        // Derived fields are listed too, and control is reported only for settable fields.
        const bool settable = static_cast<bool>(d.set);
        fields.push_back({d.key, d.label, d.group, d.show(image), settable, d.type, d.nullable,
                          settable && d.control});
    }
    return fields;
}

std::string ValueText(const FieldValue& value) {
    struct Visitor {
        std::string operator()(std::nullptr_t) const { return {}; }
        std::string operator()(bool b) const { return b ? "true" : "false"; }
        std::string operator()(std::int64_t n) const { return std::to_string(n); }
        std::string operator()(const std::string& s) const { return s; }
    };
    return std::visit(Visitor{}, value);
}

std::optional<Refusal> SetField(Image& image, std::string_view key, std::string_view value) {
    return SetFields(image, {{std::string(key), std::string(value)}}).refusal;
}

// Works in phases: each assignment is checked for an unknown key, a wrong type and a conflicting
// duplicate; the values are applied in rank order; then either the whole table is rebuilt for
// other_bytes or the shown page is stored back; each value asked for is then compared with what
// its field shows; and finally fields that changed without being given are noted.
SetResult SetFields(Image& image, const std::vector<Assignment>& assignments) {
    SetResult result;
    const Image before = image;
    // Every refusal restores the image taken at entry and drops the notes, so a partial
    // application is never left behind.
    const auto refuse = [&](Refusal refusal, const std::string& given) {
        image = before;
        result.refusal = std::move(refusal);
        result.refused = given;
        result.notes.clear();
        return result;
    };

    std::vector<Request> requests;
    for (const Assignment& a : assignments) {
        const Def* d = FindDef(a.key);
        Request r;
        r.def = d;
        r.text = ValueText(a.value);
        // A typed null is echoed as "null", because ValueText gives "" for nothing.
        r.given = a.key + "=" +
                  (a.typed && std::holds_alternative<std::nullptr_t>(a.value) ? "null" : r.text);
        if (d == nullptr) {
            return refuse(Ours("unknown key '" + a.key + "' (ledprog-cli set --help lists them)"),
                          r.given);
        }
        // Text typed on the command line, and a JSON string, go through the key's rule; a JSON
        // boolean or number is taken as it is once its type fits.
        if (!a.typed) {
            r.wanted = Wanted(*d, r.text);
        } else if (!TypeFits(*d, a.value)) {
            return refuse(Ours(a.key + " takes " + Article(d->type, d->nullable) + ", not " +
                               Article(a.value)),
                          r.given);
        } else if (std::holds_alternative<std::string>(a.value)) {
            r.wanted = Wanted(*d, r.text);
        } else {
            r.wanted = a.value;
        }
        // A repeated key is dropped when both values are readable and equal; any other repeat,
        // including unreadable text, is refused.
        const auto same = std::find_if(requests.begin(), requests.end(),
                                       [&](const Request& other) { return other.def == d; });
        if (same != requests.end()) {
            if (same->wanted && r.wanted && *same->wanted == *r.wanted) {
                continue;
            }
            return refuse(Ours(a.key + " is given twice, as " + same->given + " and as " + r.given),
                          r.given);
        }
        requests.push_back(std::move(r));
    }
    std::stable_sort(requests.begin(), requests.end(),
                     [](const Request& a, const Request& b) { return a.def->rank < b.def->rank; });

    // When other_bytes is given, the call runs in whole-table mode: refusals are held back, and
    // the image is rebuilt from the values at the end.
    const auto otherBytes = std::find_if(requests.begin(), requests.end(), [](const Request& r) {
        return r.def->rank == kRankOtherBytes;
    });
    const bool wholeTable = otherBytes != requests.end();
    for (Request& r : requests) {
        const Def& d = *r.def;
        if (!d.set || d.rank == kRankOtherBytes) {
            continue; // what follows from the others is compared at the end
        }
        // Nulls and fields that follow an already-applied lower-rank field are not stored. They
        // are checked against what the image shows once everything else is done.
        if ((r.wanted && std::holds_alternative<std::nullptr_t>(*r.wanted)) ||
            (d.follows && d.follows(image))) {
            r.deferred = true;
            continue;
        }
        // Outside whole-table mode the first refusal ends the call; in it, the refusal waits for
        // the rebuild.
        if (auto refused = ApplyValue(image, d, r.text, r.wanted)) {
            if (!wholeTable) {
                return refuse(*refused, r.given);
            }
            // The bytes still to come may make the field show this value.
            r.deferred = true;
            r.refusal = std::move(refused);
        }
    }

    if (wholeTable) {
        const auto runs = ParseByteRuns(otherBytes->text);
        if (!runs) {
            return refuse(Ours("'" + otherBytes->text +
                               "' is not a list of bytes such as 0x0E0: 31 32; 0x400: A5"),
                          otherBytes->given);
        }
        // Starts from what the image now shows and overwrites each given key with its value, or
        // with the raw text when that could not be read. The table is then rebuilt from the start
        // configuration, and only the listed runs differ from it.
        Values values = ShownValues(image);
        // The values as given, also those refused so far: the table they came from
        // was made of the same.
        for (const Request& r : requests) {
            if (values.contains(r.def->key)) {
                values[r.def->key] = r.wanted ? *r.wanted : FieldValue(r.text);
            }
        }
        image = Reconstruct(values);
        for (const ByteRun& run : *runs) {
            std::copy(run.bytes.begin(), run.bytes.end(),
                      image.begin() + static_cast<std::ptrdiff_t>(run.offset));
        }
    } else if (image != before) {
        // What the window does before it saves: the shown page stored back and each
        // long pair's second slot a copy of the first.
        StoreShownPage(image);
    }

    // Each readable value that the field does not now show ends in a held refusal, a refusal with
    // a reason, or a note for a field that rounds.
    for (const Request& r : requests) {
        const Def& d = *r.def;
        const FieldValue now = d.show(image);
        if (!r.wanted || *r.wanted == now) {
            continue;
        }
        if (r.refusal) {
            return refuse(*r.refusal, r.given);
        }
        // The value as given, in the form the field shows its own.
        const FieldValue asked = std::holds_alternative<std::nullptr_t>(*r.wanted)
                                     ? FieldValue(nullptr)
                                 : d.type == ValueType::String ? FieldValue(r.text)
                                                               : *r.wanted;
        const std::string is = ": it shows " + Said(now) + ", not " + Said(asked);
        if (!d.set) {
            return refuse(Ours(d.key + " follows from the other fields" + is), r.given);
        }
        if (std::holds_alternative<std::nullptr_t>(*r.wanted)) {
            // The def's nothing text explains when this field can show nothing.
            return refuse(Ours(d.key + " shows " + Said(now) + ": " + d.nothing), r.given);
        }
        if (r.deferred) {
            // The field's follows check, run on the final image, gives the reason, with a generic
            // one when it has none.
            const auto reason = d.follows ? d.follows(image) : std::nullopt;
            return refuse(Ours(reason.value_or(d.key + " follows from the other fields") + is),
                          r.given);
        }
        // A field that rounds (a period in whole pre-scaler units) keeps the stored value and
        // records a note instead of refusing.
        if (d.rounds) {
            result.notes.push_back(r.given + " is stored as " + Said(now));
            continue;
        }
        return refuse(Ours(r.given + " is not kept: the window's rules make it " + Said(now) +
                           NotKeptHint(d, image)),
                      r.given);
    }

    // Only outside whole-table mode, since the rebuild would otherwise report nearly every field.
    if (!wholeTable) {
        for (const Def* d : SettableInOrder()) {
            const bool given = std::any_of(requests.begin(), requests.end(),
                                           [d](const Request& r) { return r.def == d; });
            if (given) {
                continue;
            }
            // A field that now follows another (the second of a long pair) is a copy,
            // not a change of its own.
            if (d->follows && d->follows(image)) {
                continue;
            }
            const FieldValue was = d->show(before);
            const FieldValue now = d->show(image);
            if (was != now) {
                result.notes.push_back(d->key + " changes too: " + Said(was) + " -> " + Said(now));
            }
        }
    }
    return result;
}

// Reads the four slot groups and the eight pairs' long state before anything is written, so the
// page stored back is the one the image showed.
void StoreShownPage(Image& image) {
    std::array<SlotTexts, 4> groups;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        groups[i] = ShowSlot(image, i);
    }
    std::array<bool, 8> pairLong{};
    for (std::size_t p = 0; p < pairLong.size(); ++p) {
        pairLong[p] = PairShowsLong(image, p);
    }
    StoreSerialOutputPage(image, 0, groups, pairLong);
}

// Lists keys in table order, with their values and types for --help; DerivedKeys lists the rest.
std::vector<KeyHelp> SettableKeys() {
    std::vector<KeyHelp> keys;
    for (const Def& d : Table()) {
        if (d.set) {
            keys.push_back({d.key, d.values, TypeName(d.type, d.nullable)});
        }
    }
    return keys;
}

std::vector<KeyHelp> DerivedKeys() {
    std::vector<KeyHelp> keys;
    for (const Def& d : Table()) {
        if (!d.set) {
            keys.push_back({d.key, d.values, TypeName(d.type, d.nullable)});
        }
    }
    return keys;
}

} // namespace led
