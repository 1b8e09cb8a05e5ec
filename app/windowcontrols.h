// SPDX-License-Identifier: GPL-3.0-or-later
// The window's input controls as a technician (or a screen reader) meets them: which
// widgets hold a value, the label each one has, and the order they are read in.
#pragma once

#include <QString>

#include <vector>

class QWidget;

namespace led::window {

// A widget that holds a value the technician sets: an edit field, a selector, a
// check box, a spin box. The line edit inside a selector or a spin box is part of
// its owner; a push button runs a command and holds nothing.
bool IsInputControl(const QWidget* widget);

// The label the window gives a control, as the field table labels its field: the
// caption beside it (a check box's text, the label whose buddy it is, or its
// "caption" property where the window shows none), with what the caption alone does
// not say: which capcode an ON box belongs to ("Capcode #3 ON"), which group a
// numbered box is in ("Power Up Output 3"), which capcode a group of the
// serial-output page (`serialPage`) shows ("Serial Output Capcode #5 Header
// Chars."). Empty for a control with no caption.
QString ControlLabel(const QWidget* control, const QWidget* serialPage);

// The input controls within `container` in the order they are read: top to bottom
// and left to right, where a control (or a box of controls) above another that
// shares its columns comes first, and one left of another that shares its rows
// comes first. So the boxes of a column are read before the column beside them,
// and the controls of a box before those of the next box. Hidden and disabled
// controls keep their places.
std::vector<QWidget*> ReadingOrder(QWidget* container);

} // namespace led::window
