// SPDX-License-Identifier: GPL-3.0-or-later
// The window for the keyboard and for assistive technology: each input control named
// by its label, Tab in the order the window is read, and the mouse leaving the
// fields ending an entry.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStatusBar>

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

void TfrmAir::InstallMouseSurface() {
    // Every part of the window that is not a field, a selector or a box tells of the
    // mouse moving over it: a part without mouse tracking swallows the move, so that
    // the parts behind never hear of it. The serial-output page keeps its own rule.
    std::vector<QWidget*> surfaces{ui->centralwidget, menuBar(), statusBar()};
    for (QWidget* root : std::initializer_list<QWidget*>{ui->centralwidget, statusBar()}) {
        for (QWidget* widget : root->findChildren<QWidget*>()) {
            const bool input = [this, widget, root] {
                for (const QWidget* w = widget; w != root; w = w->parentWidget()) {
                    if (led::window::IsInputControl(w) || w == ui->GroupBox1) {
                        return true;
                    }
                }
                return false;
            }();
            if (!input && !widget->isWindow()) {
                surfaces.push_back(widget);
            }
        }
    }
    for (QWidget* surface : surfaces) {
        surface->setMouseTracking(true);
        surface->installEventFilter(this);
        mouseSurfaces_.insert(surface);
    }
    ui->GroupBox1->setMouseTracking(true);
    ui->GroupBox1->installEventFilter(this);
}

void TfrmAir::MouseOverSurface(QWidget* surface, const QMouseEvent* event) {
    // Only over the part's own area: a move a field or a selector passed on is over
    // that control, and the part under the mouse has already been told.
    if (event->buttons() != Qt::NoButton ||
        surface->childAt(event->position().toPoint()) != nullptr) {
        return;
    }
    // Nor while a menu or a selector's list is open, a box or a dialog is up, or
    // another program has the window's place.
    if (QApplication::activePopupWidget() != nullptr ||
        QApplication::activeModalWidget() != nullptr || !isActiveWindow()) {
        return;
    }
    auto* entry = qobject_cast<QLineEdit*>(focusWidget());
    if (entry == nullptr || entry == ui->edtNull || !ui->centralwidget->isAncestorOf(entry)) {
        return;
    }
    FocusNull();
}
