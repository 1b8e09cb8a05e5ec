// SPDX-License-Identifier: GPL-3.0-or-later
// The interrupt requests of one command: what they ask, the devices that must hear
// of them, and a suspension (Ctrl-Z) that waits until every bank is whole.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clifeedback.h"
#include "device.h"
#include "interrupt.h"

namespace led::cli {

// True while a bank is being written: erased or partly written, or written and
// not yet read back.
bool BankInProgress(const BankContents& banks) noexcept;

class Stops {
  public:
    // writing: the command writes the receiver (a first request then lets the bank
    // in progress finish).
    explicit Stops(bool writing) : writing_(writing) {}

    StopFlags flags;

    // The watch's handler. The exit status is set before anything that shows a
    // stop, so that whoever sees a stop finds its status.
    void Handle(const InterruptRequest& request, int count);
    // The watch's handler of a request to suspend: true to suspend at once, when
    // no bank is being written; otherwise it says so, and the suspension waits for
    // the next point where every bank is whole, or for the end of the command.
    bool HandleSuspend();
    // How to suspend the program (the watch's Suspend); nothing until set.
    void SetSuspend(std::function<void()> suspend);

    bool Asked() const noexcept { return flags.Asked(); }
    int Status() const noexcept { return status_; }
    std::string Name() const;

    // Held while the handler decides and says what a request does: the command's
    // own account of the stop, taken with it, comes after that line.
    std::unique_lock<std::mutex> Announced() { return std::unique_lock(announceMutex_); }
    // Lines the handlers say go through here (the progress line is taken away first).
    void SetSay(std::function<void(const std::string&)> say);

    // A device of the command: it hears of a stop asked before or while it is here,
    // and a suspension waits while it writes a bank. writer: it runs a Write (not a
    // Read, which writes only to repair bank 0).
    void Add(Device* device, bool writer);
    // The device is done: a suspension that waited for it happens now.
    void Remove(Device* device);
    // Called by the device where every one of its banks is whole, before it erases
    // one: a suspension asked for meanwhile happens here, once no other device is
    // writing a bank (until then this one waits here).
    void AtWholePoint(Device* device);
    // The command is over: a suspension still waiting happens now.
    void AtEnd();

  private:
    struct Entry {
        Device* device;
        bool writer;
        // The banks as they were when the device left its last whole point: until
        // they change it is about to erase one, and counts as writing.
        std::optional<BankContents> leftWholeWith;
    };
    void Say(const std::string& text);
    // Whether the request is the one that named the stop (a second Ctrl-C after a
    // Ctrl-C, not a SIGTERM after it).
    bool Named(const InterruptRequest& request) const;
    // With mutex_ held.
    bool AnyWriting() const;
    void SuspendNow(std::unique_lock<std::mutex>& lock);

    bool writing_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Entry> devices_;
    std::function<void()> suspend_;
    bool suspendAsked_ = false;
    bool suspending_ = false;
    std::mutex sayMutex_;
    std::function<void(const std::string&)> say_;
    std::mutex firstMutex_;
    std::mutex announceMutex_;
    // Hang-ups after the first request, which do not count (the handler's thread only).
    int hangUps_ = 0;
    std::atomic<const char*> name_{nullptr};
    std::atomic<int> status_{0};
};

} // namespace led::cli
