// SPDX-License-Identifier: GPL-3.0-or-later
// A Feedback that keeps everything it is told, in order, and answers questions
// from a script. Tests use it in place of the window's message boxes.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "feedback.h"

namespace led::test {

struct RecordedMessage {
    MessageKind kind;
    std::string text;
    bool operator==(const RecordedMessage&) const = default;
};

class Recorder : public Feedback {
  public:
    std::vector<RecordedMessage> messages;
    std::vector<std::string> questions;
    std::deque<bool> answers; // popped by AskYesNo; No when empty
    std::vector<std::string> statuses;
    // Messages and questions ("? " + text) in the one order they were shown.
    std::vector<std::string> timeline;
    int progressMax = 100;
    int progress = 0;
    bool writeEnabled = true;
    int pumps = 0;

    void Message(MessageKind kind, const std::string& text) override {
        messages.push_back({kind, text});
        timeline.push_back(text);
    }
    bool AskYesNo(const std::string& text) override {
        questions.push_back(text);
        timeline.push_back("? " + text);
        if (answers.empty()) {
            return false;
        }
        const bool answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void SetStatus(const std::string& text) override { statuses.push_back(text); }
    void SetProgressMax(int maximum) override { progressMax = maximum; }
    void SetProgress(int position) override { progress = position; }
    void AdvanceProgress(int by) override { progress += by; }
    void EnableWrite(bool enabled) override { writeEnabled = enabled; }
    void Pump() override { ++pumps; }

    std::string LastStatus() const { return statuses.empty() ? std::string{} : statuses.back(); }
};

} // namespace led::test
