// SPDX-License-Identifier: GPL-3.0-or-later
// The programmer on the desktop: its icon in the title bar and the task bar, and
// the desktop entry (ledprog.desktop) the task bar links its windows to.
#pragma once

#include <QIcon>

// The icon in every size rendered from packaging/icon/ledprog.svg, from the
// program's resources.
QIcon ProgramIcon();

// Gives every window of the application the icon and names the desktop entry.
void SetDesktopIdentity();
