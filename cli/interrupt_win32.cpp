// SPDX-License-Identifier: GPL-3.0-or-later
// Ctrl+C, Ctrl+Break and the console going away through SetConsoleCtrlHandler.
// Windows runs the control handler on a thread of its own for each event (never in
// the middle of another thread's call); a dispatch hands them to the program's
// handler one at a time. A closed console, a log-off or a shutdown ends the process
// a few seconds after the handler returns, whatever the program does: the handler
// waits as long as Windows allows, so a bank in progress gets that time to finish.
// There is no Ctrl-Z to suspend a console program.
#include <windows.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "interrupt.h"

namespace led::cli {

namespace {

std::mutex currentMutex;
std::shared_ptr<RequestDispatch> current; // guarded by currentMutex

// The shell's statuses for the POSIX requests these stand for.
InterruptRequest RequestOf(DWORD event) {
    switch (event) {
    case CTRL_CLOSE_EVENT:
        return {"console closed", 129, true};
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        return {"shutdown", 143, true};
    case CTRL_BREAK_EVENT:
        return {"Ctrl+Break", 130};
    default:
        return {"Ctrl+C", 130};
    }
}

BOOL WINAPI OnControl(DWORD event) {
    std::shared_ptr<RequestDispatch> dispatch;
    {
        std::lock_guard lock(currentMutex);
        dispatch = current;
    }
    if (!dispatch || !dispatch->Deliver(RequestOf(event))) {
        return FALSE; // not watching: the default ends the program
    }
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // Returning lets Windows end the process at once; the program's own exit
        // comes first when the command ends within the grace time.
        ::Sleep(INFINITE);
    }
    return TRUE;
}

} // namespace

struct InterruptWatch::State {
    std::shared_ptr<RequestDispatch> dispatch;
};

InterruptWatch::InterruptWatch(Handler handler, SuspendHandler)
    : state_(std::make_unique<State>()) {
    state_->dispatch = std::make_shared<RequestDispatch>(std::move(handler));
    {
        std::lock_guard lock(currentMutex);
        current = state_->dispatch;
    }
    ::SetConsoleCtrlHandler(OnControl, TRUE);
}

InterruptWatch::~InterruptWatch() {
    ::SetConsoleCtrlHandler(OnControl, FALSE);
    {
        std::lock_guard lock(currentMutex);
        current = nullptr;
    }
    // An event that came just before may still be in the program's handler, which
    // uses what is about to go.
    state_->dispatch->Close();
}

void InterruptWatch::Suspend() {}

void ExitAtOnce(int status) {
    std::_Exit(status);
}

} // namespace led::cli
