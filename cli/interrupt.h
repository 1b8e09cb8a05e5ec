// SPDX-License-Identifier: GPL-3.0-or-later
// Requests from outside to end the program: Ctrl-C, Ctrl-\, a termination request,
// the terminal going away; and Ctrl-Z, to suspend it. A receiver command must not
// die or stop in the middle of a bank, so while it runs these requests are handed
// to the program instead of taking their usual course. One file per platform
// implements this (interrupt_posix.cpp: SIGINT, SIGQUIT, SIGTERM, SIGHUP and
// SIGTSTP; interrupt_win32.cpp: the console's control events).
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace led::cli {

struct InterruptRequest {
    const char* name; // "SIGINT", "SIGQUIT", "SIGTERM", "SIGHUP"
    int status;       // the exit status that tells a shell of it: 130, 131, 143, 129
    // The terminal or the session went away (SIGHUP; the console closed, a log-off
    // or a shutdown on Windows): nobody asked again, so it never hurries a stop
    // already asked for.
    bool hangUp = false;
};

class InterruptWatch {
  public:
    // count: 1 for the first request, 2 for the second, ... Runs on a thread of its
    // own, never in a signal handler, so it may lock, print and call anything. The
    // calls come one at a time, in the order of the requests.
    using Handler = std::function<void(const InterruptRequest& request, int count)>;
    // A request to suspend (Ctrl-Z), on the same thread: true suspends the program
    // at once; false leaves it to the program, which calls Suspend() where it may.
    using SuspendHandler = std::function<bool()>;

    // Create on the main thread before any other thread starts: the threads started
    // afterwards leave the requests to the watch. Without onSuspend a request to
    // suspend suspends at once.
    explicit InterruptWatch(Handler handler, SuspendHandler onSuspend = {});
    // Stops watching, once a handler still running has returned; the requests then
    // take their usual course again.
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

    // Suspends the program as a request to suspend would have, and returns once it
    // is continued (SIGCONT). From any thread but the handlers'. Returns at once
    // where there is no such thing (Windows) or no watch.
    void Suspend();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Hands requests to a handler one at a time, in the order they came, numbered from
// 1, from whatever thread each arrives on; what a platform whose requests come on
// threads of their own (Windows) builds its watch on.
class RequestDispatch {
  public:
    explicit RequestDispatch(InterruptWatch::Handler handler);
    // False, the handler not called, once closed.
    bool Deliver(const InterruptRequest& request);
    // Hands no more requests; returns once a handler still running has returned, so
    // that what the handler uses may go.
    void Close();

  private:
    std::mutex mutex_; // held while the handler runs
    InterruptWatch::Handler handler_;
    int count_ = 0;
    bool closed_ = false;
};

// Ends the program at once with status, from any thread, without running anything
// more of it: for a request that cannot wait for the command to end.
[[noreturn]] void ExitAtOnce(int status);

} // namespace led::cli
