// SPDX-License-Identifier: GPL-3.0-or-later
// ledprog-window-probe: the programmer's window, measured.
//   ledprog-window-probe first-paint   prints the monotonic clock (nanoseconds) at the
//                                      window's first paint, then quits
//   ledprog-window-probe read          runs Read from the window against the ports of
//                                      LEDPROG_PORTS and prints the wall and CPU seconds
//                                      it took and the process's peak resident memory
// The window is the real one with its own status and progress bar; only its message
// boxes are answered at once, so that nothing waits for a person.
#include <sys/resource.h>

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frmair.h"

namespace {

double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long PeakKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The window's own feedback for everything but the boxes, which are kept. It also
// marks the transfer of bank 0: from " Read ......" to the message that ends it.
class Answering : public led::Feedback {
  public:
    explicit Answering(led::Feedback& window) : window_(window) {}
    void Message(led::MessageKind, const std::string& text) override {
        if (messages.empty() && transferStarted) {
            Mark(transferEnd, cpuEnd);
        }
        messages.push_back(text);
    }
    bool AskYesNo(const std::string& text) override {
        messages.push_back(text);
        return false;
    }
    void SetStatus(const std::string& text) override {
        if (text == led::kReadStatus && !transferStarted) {
            transferStarted = true;
            Mark(transferStart, cpuStart);
        }
        window_.SetStatus(text);
    }
    void SetProgressMax(int maximum) override { window_.SetProgressMax(maximum); }
    void SetProgress(int position) override { window_.SetProgress(position); }
    void AdvanceProgress(int by) override { window_.AdvanceProgress(by); }
    void EnableWrite(bool enabled) override { window_.EnableWrite(enabled); }
    void Pump() override { window_.Pump(); }

    std::vector<std::string> messages;
    bool transferStarted = false;
    std::chrono::steady_clock::time_point transferStart, transferEnd;
    double cpuStart = 0, cpuEnd = 0;

  private:
    static void Mark(std::chrono::steady_clock::time_point& when, double& cpu) {
        when = std::chrono::steady_clock::now();
        cpu = CpuSeconds();
    }

    led::Feedback& window_;
};

class FirstPaint : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            std::printf("%lld\n",
                        static_cast<long long>(
                            std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
            std::fflush(stdout);
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool seen_ = false;
};

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 2 ? argv[1] : "";
    if (mode != "first-paint" && mode != "read") {
        std::fputs("Usage: ledprog-window-probe first-paint|read\n", stderr);
        return 2;
    }
    QApplication app(argc, argv);
    TfrmAir window;
    if (mode == "first-paint") {
        FirstPaint filter;
        // Any widget of the window painting means the window is on the screen.
        app.installEventFilter(&filter);
        window.show();
        return QApplication::exec();
    }
    Answering answering(window.feedback());
    window.setFeedback(&answering);
    window.show();
    int status = 0;
    QTimer::singleShot(0, [&] {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = CpuSeconds();
        window.btnReadClick();
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
        const double cpu = CpuSeconds() - cpuStart;
        const bool ok =
            !answering.messages.empty() && answering.messages.back() == led::kReadSuccess;
        const std::chrono::duration<double> transfer =
            answering.transferEnd - answering.transferStart;
        std::printf("transfer-wall %.6f\ntransfer-cpu %.6f\n", transfer.count(),
                    answering.cpuEnd - answering.cpuStart);
        std::printf("wall %.6f\ncpu %.6f\npeak-kb %ld\nresult %s\n", wall.count(), cpu,
                    PeakKilobytes(),
                    ok                           ? "ok"
                    : answering.messages.empty() ? "none"
                                                 : answering.messages.back().c_str());
        status = ok ? 0 : 1;
        QCoreApplication::quit();
    });
    QApplication::exec();
    return status;
}
