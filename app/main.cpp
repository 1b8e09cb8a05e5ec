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

// Printed unchanged for -h or --help. What it says of FILE, '--' and the exit is carried out by
// StartFile and main, so a change to one must be made to the other as well.
constexpr const char* kHelp = R"(Usage: ledprog [OPTION]... [FILE]
The LED sign programmer: one window in which a technician reads the configuration
of the LED sign's FLEX paging receiver (Pager > Read, F3), edits it, writes it
into both banks of the receiver with read-back (Pager > Write, F4), compares the
receiver with the window (Pager > Verify, F9), checks the receiver's firmware
(System > Check Firmware) and keeps configurations in table files (*.tbl).

FILE, a table file, is opened at start in place of default.tbl, as File > Open
opens it; one that cannot be opened says why and the window starts empty. Save
then writes FILE. A FILE that begins with '-' follows '--'.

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
                 exists and no FILE is named, and written by File > Save when no
                 file was opened
  ledprog.conf   in ~/.config/ledprog (on Windows the registry's
                 HKEY_CURRENT_USER\Software\ledprog): the list of remote receivers
                 and the File menu's recent tables

Ctrl-C or Ctrl-\ in the terminal ledprog was started from, SIGTERM and SIGHUP
close the window as its close button does: a receiver command runs to its end
first, and unsaved edits are asked about. A third one ends the program at once.
)";

// --help and --version are answered before QApplication exists: it needs a
// display, and neither answer does.
std::optional<int> AnswerWithoutWindow(int argc, char* argv[]) {
    // Every argument is looked at, so the first -h, --help or --version anywhere answers, even one
    // after '--': 'ledprog a.tbl --version' prints the version.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help" || arg == "--version") {
            if (arg == "--version") {
                // LEDPROG_VERSION has to expand to a string literal, because it is joined to the
                // literals beside it when compiling.
                std::cout << "ledprog " LEDPROG_VERSION "\n";
            } else {
                std::cout << kHelp;
            }
            // Flushed before the test, so a write that fails only on flushing still sets the
            // stream's failure state.
            std::cout.flush();
            // A full disk or a closed pipe is no answer.
            return std::cout ? 0 : 1;
        }
    }
    // No answer here, so main goes on to make the window.
    return std::nullopt;
}

// The table named on the command line (Qt has taken its own options out): none,
// or one. Anything else is refused before a window opens.
std::optional<QString> StartFile(const QStringList& arguments, QString* error) {
    QString file;
    // Cleared by '--'. After it every argument, even one starting with '-', is a file name.
    bool options = true;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // The tests run in this order: '--', then options, then a second name, then an empty name.
        // A lone '-' fails the size test and is taken as a file name.
        if (options && arg == QLatin1String("--")) {
            options = false;
        } else if (options && arg.size() > 1 && arg.startsWith(QLatin1Char('-'))) {
            *error = QStringLiteral("unknown option '%1'").arg(arg);
            return std::nullopt;
        } else if (!file.isEmpty()) {
            *error = QStringLiteral("one table file at a time ('%1', then '%2')").arg(file, arg);
            // 'ledprog a.tbl b.tbl' stops here with "one table file at a time ('a.tbl', then
            // 'b.tbl')".
            return std::nullopt;
        } else if (arg.isEmpty()) {
            *error = QStringLiteral("an empty file name");
            return std::nullopt;
        } else {
            file = arg;
        }
    }
    // An empty string means no file was named, and it is handed to the window as it is.
    return file;
}

} // namespace

int main(int argc, char* argv[]) {
    if (const auto status = AnswerWithoutWindow(argc, argv)) {
        return *status;
    }
    // QApplication removes the options it knows from argc and argv, so arguments() below holds
    // only ledprog's own.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(led::kAppTitle));
    SetDesktopIdentity();
    SetProgramFont();
    QString refusal;
    const std::optional<QString> startFile = StartFile(QApplication::arguments(), &refusal);
    if (!startFile) {
        // Exit status 2 marks a command line that was refused, apart from 1 for a failure once the
        // window was being made.
        std::cerr << "ledprog: " << refusal.toLocal8Bit().constData()
                  << "\nTry 'ledprog --help' for more information.\n";
        return 2;
    }
    // An exception out of making the window or out of the event loop ends in a message box and
    // exit status 1 instead of an abort.
    try {
        TfrmAir window;
        window.setStartFile(*startFile);
        // Made after the window, and so destroyed before it when exec returns. Its signal watch
        // covers only the run of the event loop.
        const QuitRequests quitRequests(&window);
        window.show();
        return QApplication::exec();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QString::fromUtf8(led::kAppTitle),
                              QString::fromLocal8Bit(error.what()));
        return 1;
    }
}
