// SPDX-License-Identifier: GPL-3.0-or-later
// ledprog-start-table: writes the programmer's start configuration, stamped as a
// Write would stamp it, as a table file. The demo puts it into a new emulated
// receiver, so that the first Read finds a sound configuration in both banks.
#include <cstring>
#include <iostream>

#include "image.h"
#include "tablefile.h"

int main(int argc, char** argv) {
    const bool help = argc == 2 && std::strcmp(argv[1], "--help") == 0;
    if (argc != 2 || help) {
        (help ? std::cout : std::cerr)
            << "Usage: ledprog-start-table FILE\n"
               "Writes the programmer's start configuration, with a valid bank stamp, as a "
               "4,100-byte table file.\n";
        return help ? 0 : 2;
    }
    led::Image image = led::StartImage();
    led::StampImage(image);
    const led::TableWrite written = led::WriteTableFile(argv[1], image);
    if (!written.ok) {
        std::cerr << "ledprog-start-table: " << written.reason << "\n";
        return 1;
    }
    return 0;
}
