// SPDX-License-Identifier: GPL-3.0-or-later
// The companion's side of the feedback seam: messages and questions become lines on
// standard error (or are kept for later), the status and progress become one line
// redrawn on a terminal. Questions are answered from --yes, never from a person.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "feedback.h"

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

class CliFeedback : public Feedback {
  public:
    // yes: the answer to every question. live: print each line on stderr as it comes
    // (otherwise keep it for the caller). progress: where to draw the status and
    // progress, or none.
    CliFeedback(bool yes, bool live, ProgressLine* progress);

    void Message(MessageKind kind, const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    void SetStatus(const std::string& text) override;
    void SetProgressMax(int maximum) override;
    void SetProgress(int position) override;
    void AdvanceProgress(int by) override;
    void EnableWrite(bool) override {}
    void Pump() override {}

    // A line of the companion's own (a file saved, a difference found): printed and
    // kept like the system's messages.
    void Note(const std::string& text);
    // Every message and question with its answer so far, in order.
    const std::vector<std::string>& Lines() const noexcept { return lines_; }
    // True once a question was answered No.
    bool Refused() const noexcept { return refused_; }
    // Takes the progress line off the screen (the command is over).
    void EndProgress();

    // The fraction of the current step done, 0 to 1, for a combined line (any thread).
    double Fraction() const noexcept;

  private:
    void Draw(bool force);

    bool yes_;
    bool live_;
    ProgressLine* progress_;
    std::vector<std::string> lines_;
    bool refused_ = false;
    std::string status_;
    std::atomic<int> max_{0};
    std::atomic<int> position_{0};
    std::chrono::steady_clock::time_point stepStart_;
    std::chrono::steady_clock::time_point lastDraw_;
};

// "[#####...............]  25%" for a fraction from 0 to 1.
std::string BarText(double fraction);
// The line drawn for one command: status text, bar, percent, bytes and time left.
std::string ProgressText(const std::string& status, int position, int maximum,
                         std::chrono::duration<double> elapsed);

} // namespace led::cli
