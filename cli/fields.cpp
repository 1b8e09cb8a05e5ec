/*
 * Returns fixed results: no fields to show, no settable keys, an empty diff, and a refusal for
 * every key set.
 */
#include "fields.h"

namespace led::cli {

// Placeholder until the field table lands.
std::vector<Field> ShowFields(const Image&) {
    return {};
}
std::string ValueText(const FieldValue&) {
    return {};
}
std::optional<Refusal> SetField(Image&, std::string_view key, std::string_view) {
    // The value is ignored; key "x" gives "unknown key x".
    return Refusal{MessageKind::Plain, "unknown key " + std::string(key)};
}
void StoreShownPage(Image&) {}
std::vector<KeyHelp> SettableKeys() {
    return {};
}
ImageDiff DiffImages(const Image&, const Image&) {
    return {};
}

} // namespace led::cli
