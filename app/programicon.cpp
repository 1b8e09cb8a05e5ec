// SPDX-License-Identifier: GPL-3.0-or-later
#include "programicon.h"

#include <QDirIterator>
#include <QGuiApplication>
#include <QStringLiteral>

QIcon ProgramIcon() {
    // The resource holds the hicolor layout, one NxN/apps/ledprog.png per size.
    QIcon icon;
    QDirIterator it(QStringLiteral(":/icons/hicolor"), {QStringLiteral("ledprog.png")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        icon.addFile(it.next());
    }
    return icon;
}

void SetDesktopIdentity() {
    QGuiApplication::setWindowIcon(ProgramIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral("ledprog"));
}
