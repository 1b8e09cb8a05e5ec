// SPDX-License-Identifier: GPL-3.0-or-later
#include "hexmaskedit.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QKeyEvent>

#include "serialtext.h"

namespace {
// Accepts upper-case digits only; callers convert characters with toUpper first.
bool IsHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}
} // namespace

HexMaskEdit::HexMaskEdit(QWidget* parent) : QLineEdit(parent) {
    // Entries line up under each other only in a fixed-pitch font.
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(font().pointSizeF());
    setFont(mono);
    setContextMenuPolicy(Qt::NoContextMenu);
    // Applies the member's starting entry count, which sets the length limit and fills the blank
    // template.
    setEntries(entries_);
}

void HexMaskEdit::setEntries(int entries) {
    // Clamped to 1..255; for example 0 gives 1 and 300 gives 255.
    entries_ = qBound(1, entries, 255);
    setMaxLength(static_cast<int>(led::EntryFieldLength(static_cast<std::size_t>(entries_))));
    // Resets the field to the blank template for the new count.
    setText(QString());
}

// Lays text over the blank template character by character. Separator positions keep the
// template's character, text past the end is dropped, and a short text leaves the rest blank, so
// the length always matches the template. It hides QLineEdit::setText, which is not virtual, so a
// call through a QLineEdit pointer skips this.
void HexMaskEdit::setText(const QString& text) {
    QString shown =
        QString::fromStdString(led::BlankEntryField(static_cast<std::size_t>(entries_)));
    for (int i = 0; i < shown.size() && i < text.size(); ++i) {
        if (!isSeparator(i)) {
            shown[i] = text[i];
        }
    }
    QLineEdit::setText(shown);
    setCursorPosition(0);
}

void HexMaskEdit::typeCharacter(QChar c) {
    const QString current = text();
    // Overwrite, never insert: the first selected character or the one at the cursor is replaced,
    // so the length never changes.
    int at = hasSelectedText() ? selectionStart() : cursorPosition();
    if (at < current.size() && isSeparator(at)) {
        ++at;
    }
    // A character typed at the end of the field is ignored.
    if (at >= current.size()) {
        return;
    }
    QString changed = current;
    changed[at] = c;
    QLineEdit::setText(changed);
    int next = at + 1;
    // The cursor skips a following separator, so the next digit lands in the next entry.
    if (next < changed.size() && isSeparator(next)) {
        ++next;
    }
    setCursorPosition(next);
}

void HexMaskEdit::blankAt(int position) {
    QString changed = text();
    // Separators and out-of-range positions are left as they are; a digit becomes a space, so the
    // length is kept.
    if (position < 0 || position >= changed.size() || isSeparator(position)) {
        return;
    }
    changed[position] = QLatin1Char(' ');
    QLineEdit::setText(changed);
}

void HexMaskEdit::keyPressEvent(QKeyEvent* event) {
    // Enter is not passed to QLineEdit, so only enterPressed is emitted.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        emit enterPressed();
        return;
    }
    if (event->key() == Qt::Key_Backspace) {
        // Backspace steps back over one separator, blanks the digit before it and leaves the
        // cursor there.
        int at = cursorPosition() - 1;
        if (at >= 0 && isSeparator(at)) {
            --at;
        }
        if (at >= 0) {
            blankAt(at);
            setCursorPosition(at);
        }
        return;
    }
    if (event->key() == Qt::Key_Delete) {
        // Delete blanks the character under the cursor and does not move the cursor.
        const int at = cursorPosition();
        blankAt(at);
        setCursorPosition(at);
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        // Pasted text is typed character by character through the same filter.
        for (QChar c : QApplication::clipboard()->text()) {
            const QChar u = c.toUpper();
            if (IsHexDigit(u)) {
                typeCharacter(u);
            }
        }
        return;
    }
    // Cursor movement, selection, copy and the like keep their usual meaning;
    // anything that would insert or delete text goes through the template.
    const QString typed = event->text();
    if (typed.isEmpty() || !typed.at(0).isPrint()) {
        // These would change the field's length, so they are swallowed; other non-printing keys,
        // such as arrows, go to QLineEdit.
        if (event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Undo) ||
            event->matches(QKeySequence::Redo) || event->matches(QKeySequence::DeleteEndOfWord) ||
            event->matches(QKeySequence::DeleteStartOfWord) ||
            event->matches(QKeySequence::DeleteEndOfLine)) {
            return;
        }
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Printable keys with Ctrl or Alt, such as Ctrl+A, keep their QLineEdit meaning.
    if ((event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // Key filter of the serial-output fields: upper-case hexadecimal digits only,
    // anything else is dropped without a word.
    const QChar u = typed.at(0).toUpper();
    if (IsHexDigit(u)) {
        typeCharacter(u);
    }
}
