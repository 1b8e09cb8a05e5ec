// SPDX-License-Identifier: GPL-3.0-or-later
// A window program on Windows has no console to take Ctrl+C from; closing it and
// the end of a session come to the window as close events.
#include "quitrequests.h"

QuitRequests::QuitRequests(QWidget* window) : window_(window) {}

QuitRequests::~QuitRequests() = default;

void QuitRequests::Take() {}
