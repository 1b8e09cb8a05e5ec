// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QMessageBox>

#include <exception>

#include "feedback.h"
#include "frmair.h"
#include "programfont.h"
#include "programicon.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(led::kAppTitle));
    SetDesktopIdentity();
    SetProgramFont();
    try {
        TfrmAir window;
        window.show();
        return QApplication::exec();
    } catch (const std::exception& error) {
        QMessageBox::critical(nullptr, QString::fromUtf8(led::kAppTitle),
                              QString::fromLocal8Bit(error.what()));
        return 1;
    }
}
