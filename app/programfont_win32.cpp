// SPDX-License-Identifier: GPL-3.0-or-later
#include "programfont.h"

#include <QApplication>
#include <QFont>
#include <QStringList>

void SetProgramFont() {
    // Segoe UI is the interface face of Windows since Vista; Tahoma, its face
    // before, is what Wine has.
    QFont font = QApplication::font();
    font.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Tahoma")});
    font.setPointSize(9);
    QApplication::setFont(font);
}
