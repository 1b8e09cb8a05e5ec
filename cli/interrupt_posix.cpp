// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT, SIGQUIT, SIGTERM, SIGHUP and SIGTSTP through a self-pipe: the handler
// only writes the signal's number into a pipe (all a handler may safely do), and a
// thread of the watch reads it and calls the program's handler. The signals are
// blocked in every other thread, so they always land on the watch's thread and
// never interrupt a system call of the receiver commands. The same thread suspends
// the program when asked to: SIGTSTP with its usual action, raised where it is
// not blocked, stops the whole process until SIGCONT.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <thread>

#include "interrupt.h"

namespace led::cli {

namespace {

constexpr std::array<int, 5> kSignals = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGTSTP};
constexpr unsigned char kQuit = 0;       // no signal has the number 0
constexpr unsigned char kSuspend = 0xFF; // nor 255: Suspend() asks for it

int wakeFd = -1; // the pipe's write end, for the handler

void OnSignal(int signal) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    (void)!::write(wakeFd, &byte, 1);
    errno = saved;
}

InterruptRequest RequestOf(int signal) {
    switch (signal) {
    case SIGQUIT:
        return {"SIGQUIT", 128 + SIGQUIT};
    case SIGTERM:
        return {"SIGTERM", 128 + SIGTERM};
    case SIGHUP:
        return {"SIGHUP", 128 + SIGHUP, true};
    default:
        return {"SIGINT", 128 + SIGINT};
    }
}

sigset_t Watched() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kSignals) {
        sigaddset(&set, signal);
    }
    return set;
}

// On the watch's thread, where SIGTSTP is not blocked: stops the process as
// Ctrl-Z does (so the shell sees a stopped job) and returns once it is continued.
void SuspendProcess() {
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    // Blocked while its action is changed, so that a Ctrl-Z meanwhile joins this
    // suspension instead of making a second one.
    pthread_sigmask(SIG_BLOCK, &tstp, nullptr);
    struct sigaction usual {};
    usual.sa_handler = SIG_DFL;
    sigemptyset(&usual.sa_mask);
    struct sigaction ours {};
    sigaction(SIGTSTP, &usual, &ours);
    ::raise(SIGTSTP);
    // Delivered here: the process stops until SIGCONT.
    pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);
    pthread_sigmask(SIG_BLOCK, &tstp, nullptr);
    sigaction(SIGTSTP, &ours, nullptr);
    pthread_sigmask(SIG_UNBLOCK, &tstp, nullptr);
}

} // namespace

struct InterruptWatch::State {
    int pipe[2] = {-1, -1};
    sigset_t oldMask{};
    std::array<struct sigaction, kSignals.size()> oldActions{};
    std::thread thread;
    // Suspensions asked for by Suspend(): how many were done, and whether the
    // thread that does them has ended.
    std::mutex mutex;
    std::condition_variable resumed;
    unsigned suspensions = 0;
    bool ended = false;
};

InterruptWatch::InterruptWatch(Handler handler, SuspendHandler onSuspend)
    : state_(std::make_unique<State>()) {
    if (::pipe2(state_->pipe, O_CLOEXEC) != 0) {
        return; // no watch: the requests end the program as they always did
    }
    ::fcntl(state_->pipe[1], F_SETFL, O_NONBLOCK);
    wakeFd = state_->pipe[1];
    // Blocked here, so in every thread started from now on; the watch's own
    // thread takes them.
    const sigset_t watched = Watched();
    pthread_sigmask(SIG_BLOCK, &watched, &state_->oldMask);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i], &action, &state_->oldActions[i]);
    }
    state_->thread = std::thread(
        [state = state_.get(), handler = std::move(handler), onSuspend = std::move(onSuspend)] {
            const sigset_t mine = Watched();
            pthread_sigmask(SIG_UNBLOCK, &mine, nullptr);
            int count = 0;
            // The next byte in the pipe; -1 when the watch is to end, 0 when waitMs
            // passed without one.
            const auto next = [state](int waitMs) -> int {
                for (;;) {
                    pollfd p{state->pipe[0], POLLIN, 0};
                    const int ready = ::poll(&p, 1, waitMs);
                    if (ready < 0) {
                        continue; // a signal arrived while waiting: its byte is in the pipe
                    }
                    if (ready == 0) {
                        return 0;
                    }
                    unsigned char byte = 0;
                    const ssize_t n = ::read(state->pipe[0], &byte, 1);
                    if (n < 0 && errno == EINTR) {
                        continue;
                    }
                    return n <= 0 || byte == kQuit ? -1 : byte;
                }
            };
            // False when the watch is to end.
            const auto take = [&](int byte) {
                if (byte < 0) {
                    return false;
                }
                if (byte == SIGTSTP) {
                    if (!onSuspend || onSuspend()) {
                        SuspendProcess();
                    }
                } else if (byte != kSuspend) {
                    handler(RequestOf(byte), ++count);
                }
                return true;
            };
            for (bool watching = true; watching;) {
                const int byte = next(-1);
                if (byte != kSuspend) {
                    watching = take(byte);
                    continue;
                }
                SuspendProcess();
                // A request that came while suspended (a shell's `kill %1` sends
                // SIGTERM, then SIGCONT) had its byte written before the process went
                // on: it is handled before the program is, so that a stop is seen
                // where the program suspended, before it erases a bank.
                for (int pending = next(0); pending != 0 && watching; pending = next(0)) {
                    watching = take(pending);
                }
                std::lock_guard lock(state->mutex);
                ++state->suspensions;
                state->resumed.notify_all();
            }
            const sigset_t block = Watched();
            pthread_sigmask(SIG_BLOCK, &block, nullptr);
            std::lock_guard lock(state->mutex);
            state->ended = true;
            state->resumed.notify_all();
        });
}

InterruptWatch::~InterruptWatch() {
    if (!state_->thread.joinable()) {
        return;
    }
    const unsigned char quit = kQuit;
    while (::write(state_->pipe[1], &quit, 1) < 0 && errno == EINTR) {
    }
    state_->thread.join();
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        sigaction(kSignals[i], &state_->oldActions[i], nullptr);
    }
    wakeFd = -1;
    ::close(state_->pipe[0]);
    ::close(state_->pipe[1]);
    // A request that came after the watch's thread ended now takes its normal course.
    pthread_sigmask(SIG_SETMASK, &state_->oldMask, nullptr);
}

void InterruptWatch::Suspend() {
    if (!state_->thread.joinable()) {
        return;
    }
    std::unique_lock lock(state_->mutex);
    const unsigned before = state_->suspensions;
    const unsigned char suspend = kSuspend;
    while (::write(state_->pipe[1], &suspend, 1) < 0 && errno == EINTR) {
    }
    state_->resumed.wait(lock, [&] { return state_->suspensions != before || state_->ended; });
}

void ExitAtOnce(int status) {
    ::_exit(status);
}

} // namespace led::cli
