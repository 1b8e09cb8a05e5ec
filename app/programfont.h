// SPDX-License-Identifier: GPL-3.0-or-later
// The program's font: the toolkit's choice on Linux; on Windows the system's
// interface face, set explicitly because Wine would otherwise give a serif face
// of the host (programfont_posix.cpp, programfont_win32.cpp).
#pragma once

// Call once the application object exists, before the window is made.
void SetProgramFont();
