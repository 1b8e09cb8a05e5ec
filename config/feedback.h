// SPDX-License-Identifier: GPL-3.0-or-later
// What the program's rules and device operations show the technician. The window
// implements it with message boxes, the status bar and the progress bar; the
// command-line companion with its own output; tests with a recorder.
#pragma once

#include <string>
#include <string_view>

namespace led {

inline constexpr std::string_view kAppTitle = "Dodu DOZ Arar";
inline constexpr std::string_view kQuestionCaption = "Version";

// Plain boxes carry the application title; the others an exclamation icon and
// the title of their family.
enum class MessageKind { Plain, Trv, Orvel, Password };

constexpr std::string_view MessageTitle(MessageKind kind) {
    switch (kind) {
    case MessageKind::Trv:
        return "TRV";
    case MessageKind::Orvel:
        return "Orvel";
    case MessageKind::Password:
        return "Password";
    case MessageKind::Plain:
        break;
    }
    return kAppTitle;
}

// What a rule has to say: a message of a kind, as the window shows it in a box.
struct Notice {
    MessageKind kind = MessageKind::Plain;
    std::string text;
    bool operator==(const Notice&) const = default;
};

class Feedback {
  public:
    virtual ~Feedback() = default;
    // A modal message with an OK button.
    virtual void Message(MessageKind kind, const std::string& text) = 0;
    // A Yes/No question captioned "Version"; true for Yes.
    virtual bool AskYesNo(const std::string& text) = 0;
    // Second panel of the status bar (" Ready", " Read ......", ...).
    virtual void SetStatus(const std::string& text) = 0;
    virtual void SetProgressMax(int maximum) = 0;
    virtual void SetProgress(int position) = 0;
    virtual void AdvanceProgress(int by) = 0;
    virtual void EnableWrite(bool enabled) = 0;
    // Lets the window process pending events while the link waits.
    virtual void Pump() = 0;
};

} // namespace led
