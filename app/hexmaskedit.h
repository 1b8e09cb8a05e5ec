// SPDX-License-Identifier: GPL-3.0-or-later
// The masked field of the serial-output page: a fixed template of two-character
// hexadecimal entries separated by ";". Typing overwrites the next position and
// skips the separators; Backspace blanks a position; text() is always the whole
// template. A Qt input mask cannot express this: its first ";" ends the mask.
#pragma once

#include <QLineEdit>

#include "serialtext.h"

class HexMaskEdit : public QLineEdit {
    Q_OBJECT
    Q_PROPERTY(int entries READ entries WRITE setEntries)

  public:
    explicit HexMaskEdit(QWidget* parent = nullptr);

    int entries() const { return entries_; }
    void setEntries(int entries);
    // Shows a list such as "41;42;" padded with blank entries to the template.
    void setText(const QString& text);

  signals:
    // Enter was pressed: the field wants to hand the focus on.
    void enterPressed();

  protected:
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void typeCharacter(QChar c);
    void blankAt(int position);
    static bool isSeparator(int position) { return position % 3 == 2; }

    int entries_ = static_cast<int>(led::kSerialEntries);
};
