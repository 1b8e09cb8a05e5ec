// SPDX-License-Identifier: GPL-3.0-or-later
// Requests from outside to end the program: Ctrl-C, a termination request, the
// terminal going away. A receiver command must not die in the middle of a bank,
// so while it runs these requests are handed to the program instead of ending it.
// One file per platform implements this (interrupt_posix.cpp: SIGINT, SIGTERM and
// SIGHUP).
#pragma once

#include <functional>
#include <memory>

namespace led::cli {

struct InterruptRequest {
    const char* name; // "SIGINT", "SIGTERM", "SIGHUP"
    int status;       // the exit status that tells a shell of it: 130, 143, 129
};

class InterruptWatch {
  public:
    // count: 1 for the first request, 2 for the second, ... Runs on a thread of its
    // own, never in a signal handler, so it may lock, print and call anything.
    using Handler = std::function<void(const InterruptRequest& request, int count)>;

    // Create on the main thread before any other thread starts: the threads started
    // afterwards leave the requests to the watch.
    explicit InterruptWatch(Handler handler);
    // Stops watching; the requests end the program again as they normally do.
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// Ends the program at once with status, from any thread, without running anything
// more of it: for a request that cannot wait for the command to end.
[[noreturn]] void ExitAtOnce(int status);

} // namespace led::cli
