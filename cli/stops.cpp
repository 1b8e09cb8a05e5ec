// SPDX-License-Identifier: GPL-3.0-or-later
#include "stops.h"

#include <algorithm>

#include "output.h"

namespace led::cli {

bool BankInProgress(const BankContents& banks) noexcept {
    return std::any_of(banks.begin(), banks.end(), [](BankContent c) {
        return c == BankContent::Incomplete || c == BankContent::Unverified;
    });
}

bool Stops::Named(const InterruptRequest& request) const {
    return Name() == request.name;
}

void Stops::Handle(const InterruptRequest& request, int count) {
    // A command that stops at once on this request tells its end only after the
    // line said here. Not for a third request, which must end the program whatever
    // the command is doing.
    const bool laterHangUp = request.hangUp && count > 1;
    std::unique_lock announcing(announceMutex_, std::defer_lock);
    if (laterHangUp || count - hangUps_ < 3) {
        announcing.lock();
    }
    {
        // The first request to get here names the stop, whatever its count: a
        // flag that shows a stop must never be seen before its status.
        std::lock_guard lock(firstMutex_);
        if (status_ == 0) {
            name_ = request.name;
            status_ = request.status;
        }
    }
    // A hang-up after another request asks for nothing more: the stop goes on as
    // asked (an SSH session that drops while the bank is finished must not leave it
    // half written). Only a request made again hurries it.
    if (laterHangUp) {
        ++hangUps_;
        Say(std::string(request.name) + ": the stop goes on as asked.");
        return;
    }
    count -= hangUps_;
    if (count == 1) {
        flags.AskStop();
        bool repairing = false;
        bool writerStarted = false;
        {
            std::lock_guard lock(mutex_);
            for (const Entry& entry : devices_) {
                entry.device->RequestStop();
                repairing = repairing || (!entry.writer && BankInProgress(entry.device->Banks()));
                writerStarted = writerStarted || entry.writer;
            }
            // A stop outranks a suspension.
            suspendAsked_ = false;
            changed_.notify_all();
        }
        const std::string name = request.name;
        if (repairing) {
            Say(name +
                ": stopping once bank 0, which was damaged and is being rewritten from bank 1, "
                "is whole. " +
                name + " again stops at once (bank 0 may then be incomplete).");
        } else if (writing_ && writerStarted) {
            Say(name +
                ": stopping where every bank is whole: the bank being written is finished and "
                "read back, no other is started. " +
                name + " again stops at once (the bank being written may then be incomplete).");
        } else if (writing_) {
            Say(name + ": stopping before anything is written.");
        } else {
            Say(name + ": stopping.");
        }
    } else if (count == 2) {
        flags.AskAtOnce();
        {
            std::lock_guard lock(mutex_);
            suspendAsked_ = false;
            changed_.notify_all();
        }
        Say(std::string(request.name) + (Named(request) ? " again" : " after " + Name()) +
            ": stopping at once.");
    } else {
        Say(std::string(request.name) + (Named(request) ? " a third time" : ", a third request,") +
            ": ending now.");
        ExitAtOnce(Status());
    }
}

bool Stops::HandleSuspend() {
    std::unique_lock lock(mutex_);
    if (!AnyWriting()) {
        return true;
    }
    const bool again = suspendAsked_;
    suspendAsked_ = true;
    lock.unlock();
    Say(std::string(again ? "SIGTSTP again" : "SIGTSTP") +
        ": suspending where every bank is whole, once the bank being written is finished" +
        (writing_ ? " and read back." : "."));
    return false;
}

void Stops::SetSuspend(std::function<void()> suspend) {
    std::lock_guard lock(mutex_);
    suspend_ = std::move(suspend);
}

std::string Stops::Name() const {
    const char* name = name_;
    return name != nullptr ? name : "an interrupt";
}

void Stops::SetSay(std::function<void(const std::string&)> say) {
    std::lock_guard lock(sayMutex_);
    say_ = std::move(say);
}

void Stops::Say(const std::string& text) {
    std::lock_guard lock(sayMutex_);
    if (say_) {
        say_(text);
    } else {
        WriteStream(stderr, "ledprog-cli: " + text + "\n");
    }
}

void Stops::Add(Device* device, bool writer) {
    std::lock_guard lock(mutex_);
    devices_.push_back({device, writer, std::nullopt});
    if (flags.Asked()) {
        device->RequestStop();
    }
}

void Stops::Remove(Device* device) {
    std::unique_lock lock(mutex_);
    devices_.erase(std::remove_if(devices_.begin(), devices_.end(),
                                  [device](const Entry& e) { return e.device == device; }),
                   devices_.end());
    if (suspendAsked_ && !AnyWriting()) {
        SuspendNow(lock);
    }
    changed_.notify_all();
}

void Stops::AtWholePoint(Device* device) {
    std::unique_lock lock(mutex_);
    const auto self = std::find_if(devices_.begin(), devices_.end(),
                                   [device](const Entry& e) { return e.device == device; });
    if (self != devices_.end()) {
        self->leftWholeWith.reset();
    }
    while (suspendAsked_ || suspending_) {
        if (suspendAsked_ && !AnyWriting()) {
            SuspendNow(lock);
            break;
        }
        changed_.wait(lock);
    }
    // Found again: another device may have been added or removed while waiting.
    for (Entry& entry : devices_) {
        if (entry.device == device) {
            entry.leftWholeWith = device->Banks();
        }
    }
}

void Stops::AtEnd() {
    std::unique_lock lock(mutex_);
    if (suspendAsked_) {
        SuspendNow(lock);
    }
}

bool Stops::AnyWriting() const {
    return std::any_of(devices_.begin(), devices_.end(), [](const Entry& entry) {
        const BankContents banks = entry.device->Banks();
        return BankInProgress(banks) || entry.leftWholeWith == banks;
    });
}

void Stops::SuspendNow(std::unique_lock<std::mutex>& lock) {
    suspendAsked_ = false;
    suspending_ = true;
    const auto suspend = suspend_;
    lock.unlock();
    if (suspend) {
        suspend();
    }
    lock.lock();
    suspending_ = false;
    changed_.notify_all();
}

} // namespace led::cli
