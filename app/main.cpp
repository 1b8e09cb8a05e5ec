// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QMessageBox>

#include <exception>
#include <iostream>
#include <optional>
#include <string_view>

#include "feedback.h"
#include "frmair.h"
#include "programfont.h"
#include "programicon.h"
#include "quitrequests.h"

namespace {

constexpr const char* kHelp = R"(Usage: ledprog [OPTION]...
The LED sign programmer: one window in which a technician reads the configuration
of the LED sign's FLEX paging receiver (Pager > Read, F3), edits it, writes it
into both banks of the receiver with read-back (Pager > Write, F4), compares the
receiver with the window (Pager > Verify, F9), checks the receiver's firmware
(System > Check Firmware) and keeps configurations in table files (*.tbl).

Every receiver command probes the serial ports the system lists, in order, then
the remote receivers of System > Remote Receivers (rfc2217://HOST:PORT,
socket://HOST:PORT), and talks to the first receiver that answers: there is no
port to choose. The status bar then names the port that answered.

Options:
  -h, --help     show this help and exit
      --version  show the version and exit

The window also takes Qt's own options, such as -platform NAME or -display DISPLAY.

Environment:
  LEDPROG_PORTS  device paths and URLs separated by ';' or blanks
                 (/dev/ttyUSB0;rfc2217://sign1:2000), or colon-separated paths
                 (/dev/ttyUSB0:/dev/ttyUSB1), that replace the list of serial
                 ports to probe, in their order

Files:
  default.tbl    in the folder ledprog is started from: opened at start when it
                 exists, and written by File > Save when no file was opened
  ledprog.conf   in ~/.config/ledprog (on Windows the registry's
                 HKEY_CURRENT_USER\Software\ledprog): the list of remote receivers

Ctrl-C or Ctrl-\ in the terminal ledprog was started from, SIGTERM and SIGHUP
close the window as its close button does: a receiver command runs to its end
first, and unsaved edits are asked about. A third one ends the program at once.
)";

// --help and --version are answered before QApplication exists: it needs a
// display, and neither answer does.
std::optional<int> AnswerWithoutWindow(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help" || arg == "--version") {
            if (arg == "--version") {
                std::cout << "ledprog " LEDPROG_VERSION "\n";
            } else {
                std::cout << kHelp;
            }
            std::cout.flush();
            // A full disk or a closed pipe is no answer.
            return std::cout ? 0 : 1;
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char* argv[]) {
    if (const auto status = AnswerWithoutWindow(argc, argv)) {
        return *status;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(led::kAppTitle));
    SetDesktopIdentity();
    SetProgramFont();
    try {
        TfrmAir window;
        const QuitRequests quitRequests(&window);
        window.show();
        return QApplication::exec();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QString::fromUtf8(led::kAppTitle),
                              QString::fromLocal8Bit(error.what()));
        return 1;
    }
}
