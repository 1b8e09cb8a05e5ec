// SPDX-License-Identifier: GPL-3.0-or-later
// Requests from outside to end the programmer (Ctrl-C or Ctrl-\ in the terminal it
// was started from, a termination request, the terminal going away) close the
// window as its close button does: a receiver command runs to its end first, and
// unsaved edits are asked about. A third request ends the program at once. One
// file per platform (quitrequests_posix.cpp; on Windows a window program has no
// console, and the system's close and end-of-session reach the window itself).
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class QSocketNotifier;

class QuitRequests : public QObject {
    Q_OBJECT

  public:
    // Watches for as long as it lives; one at a time.
    explicit QuitRequests(QWidget* window);
    ~QuitRequests() override;
    QuitRequests(const QuitRequests&) = delete;
    QuitRequests& operator=(const QuitRequests&) = delete;

  private:
    void Take();

    QPointer<QWidget> window_;
    QSocketNotifier* notifier_ = nullptr;
    int count_ = 0;
};
