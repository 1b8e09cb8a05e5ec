// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT, SIGQUIT, SIGTERM and SIGHUP through a self-pipe: the handler only writes
// the signal's number into a pipe, and the event loop reads it and closes the
// window. SIGPIPE is ignored: a terminal that went away must not end the program
// in the middle of a bank when it writes a warning there.
#include "quitrequests.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QTimer>

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

namespace {

constexpr std::array<int, 4> kSignals = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

int pipeFds[2] = {-1, -1};
std::array<struct sigaction, kSignals.size()> oldActions{};
struct sigaction oldPipeAction {};

void OnSignal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    (void)!::write(pipeFds[1], &byte, 1);
    errno = saved;
}

void Say(const std::string& text) {
    const std::string line = "ledprog: " + text + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
}

} // namespace

QuitRequests::QuitRequests(QWidget* window) : window_(window) {
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return; // no watch: the requests end the program as they always did
    }
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &oldPipeAction);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i], &action, &oldActions[i]);
    }
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &QuitRequests::Take);
}

QuitRequests::~QuitRequests() {
    if (notifier_ == nullptr) {
        return;
    }
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i], &oldActions[i], nullptr);
    }
    sigaction(SIGPIPE, &oldPipeAction, nullptr);
    delete notifier_;
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

void QuitRequests::Take() {
    unsigned char byte = 0;
    while (::read(pipeFds[0], &byte, 1) == 1) {
        const char* name = sigabbrev_np(byte);
        const std::string signal = std::string("SIG") + (name != nullptr ? name : "?");
        if (++count_ >= 3) {
            Say(signal + " a third time: ending now.");
            ::_exit(128 + byte);
        }
        Say(signal + ": closing the window; a receiver command in progress is finished first, and "
                     "unsaved edits are asked about. A third request ends the program at once.");
        // From the event loop, not from inside this notifier: the close may ask.
        QTimer::singleShot(0, window_, [window = window_] {
            if (window != nullptr) {
                window->close();
            }
        });
    }
}
