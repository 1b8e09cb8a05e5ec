// SPDX-License-Identifier: GPL-3.0-or-later
// The window's side of the feedback interface: message boxes, the status bar's
// second panel, the progress bar PB1, the Write menu item and event pumping.
#pragma once

#include <QPointer>

#include <chrono>

#include "feedback.h"

class QAction;
class QLabel;
class QMessageBox;
class QProgressBar;
class QWidget;

// Widens a box whose text is short, so the window manager shows its whole title.
void FitTitle(QMessageBox& box);
// The box's buttons with the letters Alt presses (a letter typed alone does nothing): "&Save",
// "&Discard", "&Cancel", "&Yes", "&No". A platform's own words ("Close without
// Saving") would not be the window's.
void SetButtonMnemonics(QMessageBox& box);

class QtFeedback : public led::Feedback {
  public:
    QtFeedback(QWidget* window, QLabel* status, QProgressBar* progress, QAction* write);

    void Message(led::MessageKind kind, const std::string& text) override;
    bool AskYesNo(const std::string& text) override;
    void SetStatus(const std::string& text) override;
    void SetProgressMax(int maximum) override;
    void SetProgress(int position) override;
    void AdvanceProgress(int by) override;
    void EnableWrite(bool enabled) override;
    void Pump() override;

  private:
    // Puts the counted position on the bar.
    void ShowProgress();

    QPointer<QWidget> window_;
    std::chrono::steady_clock::time_point lastPump_{};
    std::chrono::steady_clock::time_point lastShown_{};
    int position_ = 0; // counted at once; shown on the bar at most every few milliseconds
    QPointer<QLabel> status_;
    QPointer<QProgressBar> progress_;
    QPointer<QAction> write_;
};
