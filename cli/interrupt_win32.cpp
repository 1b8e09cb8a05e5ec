// SPDX-License-Identifier: GPL-3.0-or-later
// Ctrl+C, Ctrl+Break and the console going away through SetConsoleCtrlHandler.
// Windows runs the control handler on a thread of its own (never in the middle of
// another thread's call), so it hands each request to the program's handler there.
// A closed console, a log-off or a shutdown ends the process a few seconds after
// the handler returns, whatever the program does: the handler waits as long as
// Windows allows, so a bank in progress gets that time to finish.
#include <windows.h>

#include <cstdlib>
#include <mutex>
#include <utility>

#include "interrupt.h"

namespace led::cli {

namespace {

std::mutex handlerMutex;
InterruptWatch::Handler* current = nullptr; // guarded by handlerMutex
int requests = 0;                           // guarded by handlerMutex

// The shell's statuses for the POSIX requests these stand for.
InterruptRequest RequestOf(DWORD event) {
    switch (event) {
    case CTRL_CLOSE_EVENT:
        return {"console closed", 129};
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        return {"shutdown", 143};
    case CTRL_BREAK_EVENT:
        return {"Ctrl+Break", 130};
    default:
        return {"Ctrl+C", 130};
    }
}

BOOL WINAPI OnControl(DWORD event) {
    int count = 0;
    InterruptWatch::Handler handler;
    {
        std::lock_guard lock(handlerMutex);
        if (current == nullptr) {
            return FALSE; // not watching: the default ends the program
        }
        count = ++requests;
        handler = *current;
    }
    handler(RequestOf(event), count);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // Returning lets Windows end the process at once; the program's own exit
        // comes first when the command ends within the grace time.
        ::Sleep(INFINITE);
    }
    return TRUE;
}

} // namespace

struct InterruptWatch::State {
    Handler handler;
};

InterruptWatch::InterruptWatch(Handler handler) : state_(std::make_unique<State>()) {
    state_->handler = std::move(handler);
    {
        std::lock_guard lock(handlerMutex);
        current = &state_->handler;
        requests = 0;
    }
    ::SetConsoleCtrlHandler(OnControl, TRUE);
}

InterruptWatch::~InterruptWatch() {
    ::SetConsoleCtrlHandler(OnControl, FALSE);
    std::lock_guard lock(handlerMutex);
    current = nullptr;
}

void ExitAtOnce(int status) {
    std::_Exit(status);
}

} // namespace led::cli
