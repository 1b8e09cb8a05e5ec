// SPDX-License-Identifier: GPL-3.0-or-later
// The window for the keyboard and for assistive technology: each input control named
// by its label and Tab in the order the window is read.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include "frmair.h"
#include "ui_mainwindow.h"
#include "windowcontrols.h"

void TfrmAir::NameControls() {
    for (QWidget* widget : ui->centralwidget->findChildren<QWidget*>()) {
        if (!led::window::IsInputControl(widget)) {
            continue;
        }
        const QString label = led::window::ControlLabel(widget, ui->GroupBox1);
        if (!label.isEmpty() && widget->accessibleName() != label) {
            widget->setAccessibleName(label);
        }
    }
}

void TfrmAir::SetTabOrder() {
    // The focus holder is reached by Enter and by the mouse, never by Tab: it shows no
    // focus, so a Tab landing there would seem to have gone nowhere.
    ui->edtNull->setFocusPolicy(Qt::ClickFocus);
    // The geometry is still the form's own, before any scaling.
    const std::vector<QWidget*> order = led::window::ReadingOrder(ui->grpNormal);
    // Tab from the holder, before any entry, goes to the first field.
    QWidget::setTabOrder(ui->edtNull, order.front());
    for (std::size_t i = 1; i < order.size(); ++i) {
        QWidget::setTabOrder(order[i - 1], order[i]);
    }
    // The window starts with the focus in the holder, not in the first field, so no
    // field is entered (a selector turned by the wheel) before the technician
    // chooses one.
    ui->edtNull->setFocus(Qt::OtherFocusReason);
    keyFilters_[ui->edtNull] = [this](QKeyEvent* event) { return TabFromNull(event); };
}

bool TfrmAir::TabFromNull(QKeyEvent* event) {
    const bool forward = event->key() == Qt::Key_Tab && !(event->modifiers() & Qt::ShiftModifier);
    const bool back = event->key() == Qt::Key_Backtab ||
                      (event->key() == Qt::Key_Tab && (event->modifiers() & Qt::ShiftModifier));
    if ((!forward && !back) || !leftForNull_ || !leftForNull_->isVisible()) {
        return false;
    }
    QWidget* from = leftForNull_;
    for (QWidget* w = forward ? from->nextInFocusChain() : from->previousInFocusChain(); w != from;
         w = forward ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() &&
            w != ui->edtNull) {
            w->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return false;
}
