// SPDX-License-Identifier: GPL-3.0-or-later
// The values of the companion's set: each input line is KEY=VALUE, applied in
// order to the start image with the window's rule for that field.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fields.h"
#include "image.h"
#include "scripted_port.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    led::Image image = led::StartImage();
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const std::size_t eq = line.find('=');
        const std::string_view key = line.substr(0, eq);
        const std::string_view value =
            eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);
        const led::Image before = image;
        if (const auto refusal = led::SetField(image, key, value)) {
            led::fuzz::Require(image == before, "a refused value leaves the image");
            led::fuzz::Require(!refusal->text.empty(), "a refusal says why");
        }
    }
    for (const auto& field : led::ShowFields(image)) {
        (void)led::ValueText(field.value);
    }
    led::StoreShownPage(image);
    return 0;
}
