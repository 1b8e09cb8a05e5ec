// SPDX-License-Identifier: GPL-3.0-or-later
#include "programfont.h"

#include <QApplication>
#include <QFont>
#include <QStringList>

void SetProgramFont() {
    // Segoe UI is the interface face of Windows since Vista, Tahoma its face
    // before; under Wine, where neither may be there, the Linux host's DejaVu Sans.
    QFont font = QApplication::font();
    font.setFamilies(
        {QStringLiteral("Segoe UI"), QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans")});
    font.setPointSize(9);
    QApplication::setFont(font);
}
