// SPDX-License-Identifier: GPL-3.0-or-later
// The companion's side of the feedback seam: messages and questions become lines on
// standard error (or are kept for later), the status and progress become one line
// redrawn on a terminal. Questions are answered from --yes, never from a person.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "feedback.h"

namespace led {
class Device;
}

namespace led::cli {

// One line at the bottom of a terminal, redrawn in place with a carriage return.
// Safe to use from several threads.
class ProgressLine {
  public:
    explicit ProgressLine(int fd);
    // True when fd is a terminal: the only place a redrawn line makes sense.
    static bool Wanted(int fd);
    void Show(const std::string& text);
    // Blanks the line and leaves the cursor at its start, ready for a message.
    void Clear();

  private:
    int fd_;
    std::size_t shown_ = 0;
    std::mutex mutex_;
};

// Thrown from the feedback's pump, where the link waits for the receiver, when the
// command is to stop at once: the device on that thread is left by its stack, which
// closes its port.
struct Interrupted {};

// Whether the command is to stop, shared by every worker (any thread).
class StopFlags {
  public:
    // A first request: stop where every bank is whole (a write), or at once (the
    // other commands).
    void AskStop() noexcept { asked_ = true; }
    // A second request: stop at once, also in the middle of a bank.
    void AskAtOnce() noexcept { atOnce_ = true; }
    bool Asked() const noexcept { return asked_ || atOnce_; }
    bool AtOnce() const noexcept { return atOnce_; }

  private:
    std::atomic<bool> asked_{false};
    std::atomic<bool> atOnce_{false};
};

// What a line on standard error is: a result ("Read Sucess!"), which -q keeps back,
// or a warning or an error, which are always told and start with "ledprog-cli:".
enum class LineKind { Result, Warning, Error };

struct Line {
    std::string text;
    LineKind kind = LineKind::Result;
};

// How a feedback tells its lines: each as it comes, only warnings and errors as
// they come (-q), or none (kept for the caller, who prints them with a prefix).
enum class Telling { All, Problems, None };

// Every line of text as printed: "ledprog-cli: " before each line of a warning or
// an error; prefix (a port's "/dev/ttyUSB0: ") after that, unless the line already
// starts with it.
std::string Printed(const Line& line, const std::string& prefix = {});

class CliFeedback : public Feedback {
  public:
    // yes: the answer to every question. telling: which lines are printed on stderr
    // as they come (all are kept). progress: where to draw the status and progress,
    // or none.
    CliFeedback(bool yes, Telling telling, ProgressLine* progress);

    void Message(MessageKind kind, const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    void SetStatus(const std::string& text) override;
    void SetProgressMax(int maximum) override;
    void SetProgress(int position) override;
    void AdvanceProgress(int by) override;
    void EnableWrite(bool) override {}
    // Where the link waits: throws Interrupted when the command is to stop at once,
    // never on a first request while the device's bank is being written (Read's
    // repair of bank 0 is finished as a Write's bank is).
    void Pump() override;

    // A line of the companion's own (a file saved, a problem of a table): printed
    // and kept like the system's messages.
    void Note(const std::string& text, LineKind kind = LineKind::Result);
    // Every message and question with its answer so far, in order.
    const std::vector<Line>& Lines() const noexcept { return lines_; }
    // True once a question was answered No.
    bool Refused() const noexcept { return refused_; }
    // Takes the progress line off the screen (the command is over).
    void EndProgress();

    // The stop requests to follow; whether a first one already stops at once (not
    // while a Write runs: it stops by itself where every bank is whole).
    void WatchStops(const StopFlags* stops, bool firstStopsAtOnce) noexcept {
        stops_ = stops;
        firstStopsAtOnce_ = firstStopsAtOnce;
    }
    // The device whose banks the pump looks at; none when null.
    void WatchDevice(const Device* device) noexcept { device_ = device; }
    // Names the step for the progress line from the status and the progress bar's
    // maximum (which bank is erased, written or read back); empty: the status as it is.
    using PhaseNames = std::function<std::string(const std::string& status, int maximum)>;
    void SetPhaseNames(PhaseNames names) { phaseNames_ = std::move(names); }

    // The fraction of the current step done, 0 to 1, for a combined line (any thread).
    double Fraction() const noexcept;

  private:
    void Draw(bool force);

    bool yes_;
    Telling telling_;
    ProgressLine* progress_;
    std::vector<Line> lines_;
    bool refused_ = false;
    std::string status_;
    std::atomic<int> max_{0};
    std::atomic<int> position_{0};
    std::chrono::steady_clock::time_point stepStart_;
    std::chrono::steady_clock::time_point lastDraw_;
    // A message was told: the progress of the step that ended is not drawn again.
    bool stepTold_ = false;
    const StopFlags* stops_ = nullptr;
    bool firstStopsAtOnce_ = true;
    const Device* device_ = nullptr;
    PhaseNames phaseNames_;
};

// "[#####...............]  25%" for a fraction from 0 to 1.
std::string BarText(double fraction);
// The line drawn for one command: status text, bar, percent, bytes and time left.
std::string ProgressText(const std::string& status, int position, int maximum,
                         std::chrono::duration<double> elapsed);

} // namespace led::cli
