// SPDX-License-Identifier: GPL-3.0-or-later
#include "clifeedback.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "device.h"
#include "output.h"
#include "stops.h"
#include "terminal.h"

namespace led::cli {

namespace {

using Clock = std::chrono::steady_clock;

// Often enough to look alive, rarely enough that a 4,100-byte read is not
// thousands of redraws.
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);
// The bar is twenty cells wide: half done gives ten '#' and ten '.'.
constexpr int kBarWidth = 20;

// The statuses a command ends with: nothing is in progress then.
bool Idle(const std::string& status) {
    // SetStatus clears the progress line at these statuses, and Draw draws nothing while one is
    // current.
    return status == kReadyStatus || status == kErrorStatus || status == kReadyAfterBankStatus;
}

} // namespace

ProgressLine::ProgressLine(int fd) : fd_(fd) {}

// The line is redrawn in place with a carriage return, so it is only wanted on a terminal.
bool ProgressLine::Wanted(int fd) {
    return IsTerminal(fd);
}

// mutex_ keeps the write and shown_ together between Show and Clear; a shorter text is padded with
// spaces over the longer one before it, e.g. 25 characters after 30 get 5 spaces.
void ProgressLine::Show(const std::string& text) {
    std::lock_guard lock(mutex_);
    std::string line = text;
    const int columns = TerminalColumns(fd_);
    // A width of 1 or less leaves the text whole.
    if (columns > 1 && line.size() >= static_cast<std::size_t>(columns)) {
        // A line that wraps cannot be redrawn with a carriage return.
        line.resize(static_cast<std::size_t>(columns) - 1);
    }
    const std::size_t width = line.size();
    if (width < shown_) {
        line.append(shown_ - width, ' ');
    }
    WriteDescriptor(fd_, "\r" + line);
    shown_ = width;
}

// Blanks the width last shown and returns to the line's start, so what Note prints next starts on
// a clean line; with nothing shown, it writes nothing.
void ProgressLine::Clear() {
    std::lock_guard lock(mutex_);
    if (shown_ == 0) {
        return;
    }
    WriteDescriptor(fd_, "\r" + std::string(shown_, ' ') + "\r");
    shown_ = 0;
}

// E.g. 0.333 fills lround(6.66) = 7 cells and leaves 13 dots; the percent is truncated to 33.
std::string BarText(double fraction) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    const int filled = static_cast<int>(std::lround(fraction * kBarWidth));
    char percent[16];
    std::snprintf(percent, sizeof percent, "] %3d%%", static_cast<int>(fraction * 100));
    return "[" + std::string(static_cast<std::size_t>(filled), '#') +
           std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + percent;
}

std::string ProgressText(const std::string& status, int position, int maximum,
                         std::chrono::duration<double> elapsed) {
    // The count is clamped to 0..maximum, and a maximum of 0 or less gives an empty bar.
    const int done = std::clamp(position, 0, maximum);
    const double fraction = maximum > 0 ? static_cast<double>(done) / maximum : 0.0;
    std::string text = status + "  " + BarText(fraction);
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "  %d/%d bytes", done, maximum);
    text += numbers;
    // Estimated from this step's own rate, once there is enough of it to go by.
    if (done > 0 && done < maximum && elapsed.count() >= 0.3) {
        // E.g. 1000 of 4100 bytes in 2 s leaves 2 × 3100 / 1000 = 6.2 s, shown as "7 s left".
        const double left = elapsed.count() * (maximum - done) / done;
        std::snprintf(numbers, sizeof numbers, "  %.0f s left", std::ceil(left));
        text += numbers;
    }
    return text;
}

std::string Printed(const Line& line, const std::string& prefix) {
    // Results print bare; errors and warnings carry the program's name.
    const std::string lead = line.kind == LineKind::Result ? "" : "ledprog-cli: ";
    std::string out;
    std::size_t from = 0;
    // Each line of the text prints on its own line, with the prefix where it does not already
    // start it; an empty text still prints one line.
    while (from <= line.text.size()) {
        const std::size_t end = std::min(line.text.find('\n', from), line.text.size());
        const std::string part = line.text.substr(from, end - from);
        out += lead + (part.rfind(prefix, 0) == 0 ? "" : prefix) + part + "\n";
        from = end + 1;
    }
    return out;
}

CliFeedback::CliFeedback(bool yes, Telling telling, ProgressLine* progress)
    : yes_(yes), telling_(telling), progress_(progress), stepStart_(Clock::now()) {}

void CliFeedback::Note(const std::string& text, LineKind kind) {
    lines_.push_back({text, kind});
    // stepTold_ stops Draw from repainting over this line until the next SetStatus or
    // SetProgressMax.
    stepTold_ = true;
    const bool tell =
        telling_ == Telling::All || (telling_ == Telling::Problems && kind != LineKind::Result);
    if (tell) {
        if (progress_ != nullptr) {
            progress_->Clear();
        }
        WriteStream(stderr, Printed(lines_.back()));
    }
}

void CliFeedback::Message(MessageKind, const std::string& text) {
    // The results the system reports on success; the identity is Check
    // Firmware's result. Everything else it says is a failure, or a warning. A
    // Read that repaired bank 0 says so on the line after its result.
    const bool result = text.substr(0, text.find('\n')) == kReadSuccess ||
                        text == kTransmitSuccess || text == kVerifySuccess ||
                        text == kVersionEmpty || text.rfind("Model : ", 0) == 0;
    // The reply's first line decides, so a Read success with a repair note after it still counts
    // as a result.
    Note(text, result                  ? LineKind::Result
               : text == kSiblingModel ? LineKind::Warning
                                       : LineKind::Error);
}

bool CliFeedback::AskYesNo(const std::string& text) {
    // Without --yes, every question is refused, refused_ records it, and the line is told as an
    // error.
    if (!yes_) {
        refused_ = true;
    }
    Note(text + (yes_ ? " -> Yes" : " -> No (answer Yes with --yes)"),
         yes_ ? LineKind::Warning : LineKind::Error);
    return yes_;
}

void CliFeedback::Pump() {
    if (stops_ == nullptr) {
        return;
    }
    // A stop asked for at once ends the command here. With firstStopsAtOnce_, the first request
    // also ends it, but only while no bank is in progress; with no device, none is.
    if (stops_->AtOnce()) {
        throw Interrupted{};
    }
    if (firstStopsAtOnce_ && stops_->Asked() &&
        (device_ == nullptr || !BankInProgress(device_->Banks()))) {
        throw Interrupted{};
    }
}

void CliFeedback::SetStatus(const std::string& text) {
    status_ = text;
    stepTold_ = false;
    if (Idle(text)) {
        EndProgress();
    } else {
        Draw(true);
    }
}

void CliFeedback::SetProgressMax(int maximum) {
    max_ = maximum;
    stepTold_ = false;
    // A new maximum starts a new step, so the time-left estimate restarts.
    stepStart_ = Clock::now();
    Draw(true);
}

void CliFeedback::SetProgress(int position) {
    position_ = position;
    if (position == 0) {
        // Position 0 restarts the step's clock as well.
        stepStart_ = Clock::now();
    }
    Draw(true);
}

void CliFeedback::AdvanceProgress(int by) {
    position_ += by;
    // Unforced, so steady advances redraw at most once per kRedrawEvery.
    Draw(false);
}

void CliFeedback::EndProgress() {
    if (progress_ != nullptr) {
        progress_->Clear();
    }
}

double CliFeedback::Fraction() const noexcept {
    const int maximum = max_;
    if (maximum <= 0) {
        return 0.0;
    }
    // E.g. 5000 of 4100 gives 1.0, not 1.22.
    return std::clamp(static_cast<double>(position_) / maximum, 0.0, 1.0);
}

void CliFeedback::Draw(bool force) {
    // A step already told about, or one with no known size, is left undrawn.
    if (progress_ == nullptr || Idle(status_) || max_ <= 0 || stepTold_) {
        return;
    }
    const auto now = Clock::now();
    if (!force && now - lastDraw_ < kRedrawEvery) {
        return;
    }
    lastDraw_ = now;
    std::string status = status_;
    if (phaseNames_) {
        // phaseNames_ may give the step a clearer name; an empty name keeps the status as it is.
        if (std::string named = phaseNames_(status_, max_); !named.empty()) {
            status = std::move(named);
        }
    }
    progress_->Show(ProgressText(status, position_, max_, now - stepStart_));
}

} // namespace led::cli
