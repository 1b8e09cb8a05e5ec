// SPDX-License-Identifier: GPL-3.0-or-later
#include "programfont.h"

void SetProgramFont() {
    // The desktop's own font (fontconfig) is right as it is.
}
