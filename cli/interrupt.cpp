// SPDX-License-Identifier: GPL-3.0-or-later
#include "interrupt.h"

#include <utility>

namespace led::cli {

RequestDispatch::RequestDispatch(InterruptWatch::Handler handler) : handler_(std::move(handler)) {}

bool RequestDispatch::Deliver(const InterruptRequest& request) {
    // Held while the handler runs: a second request waits for the first one's
    // handler (which sets what the second relies on), and Close for both.
    std::lock_guard lock(mutex_);
    if (closed_) {
        return false;
    }
    handler_(request, ++count_);
    return true;
}

void RequestDispatch::Close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
}

} // namespace led::cli
