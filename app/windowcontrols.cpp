// SPDX-License-Identifier: GPL-3.0-or-later
#include "windowcontrols.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRect>
#include <QVariant>

#include <algorithm>

namespace led::window {

namespace {

QString WithoutMnemonics(QString text) {
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text.trimmed();
}

// The control's own caption: its "caption" property where the window shows none
// beside it, a box's text, or the text of the label whose buddy it is.
QString Caption(const QWidget* control) {
    if (const QString caption = control->property("caption").toString(); !caption.isEmpty()) {
        return caption;
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
        return WithoutMnemonics(button->text());
    }
    for (const QWidget* w = control->parentWidget(); w != nullptr; w = w->parentWidget()) {
        for (const QLabel* label : w->findChildren<QLabel*>()) {
            if (label->buddy() == control) {
                return WithoutMnemonics(label->text());
            }
        }
        if (w->isWindow()) {
            break;
        }
    }
    return {};
}

bool HasInputControls(const QWidget* widget) {
    const auto children = widget->findChildren<QWidget*>();
    return std::any_of(children.begin(), children.end(), IsInputControl);
}

// Read before: above it in a shared column, or left of it in a shared row. A few
// pixels of overlap are a drawing's slack, not a shared row.
bool ReadBefore(const QRect& a, const QRect& b) {
    constexpr int kSlack = 4;
    const bool sharedColumns = a.left() < b.right() && b.left() < a.right();
    const bool sharedRows = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top()) > kSlack;
    return (sharedColumns && a.bottom() <= b.top() + kSlack) ||
           (sharedRows && a.right() <= b.left() + kSlack);
}

} // namespace

bool IsInputControl(const QWidget* widget) {
    if (const QWidget* parent = widget->parentWidget();
        qobject_cast<const QComboBox*>(parent) || qobject_cast<const QAbstractSpinBox*>(parent)) {
        return false;
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return button->isCheckable();
    }
    return qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget);
}

QString ControlLabel(const QWidget* control, const QWidget* serialPage) {
    const QString caption = Caption(control);
    if (caption.isEmpty()) {
        return {};
    }
    const QWidget* parent = control->parentWidget();
    if (caption == QStringLiteral("ON")) {
        // The capcode field of its row has the same Tag.
        for (const QLineEdit* edit : parent->findChildren<QLineEdit*>(Qt::FindDirectChildrenOnly)) {
            if (edit->property("Tag") == control->property("Tag")) {
                return Caption(edit) + QStringLiteral(" ON");
            }
        }
    }
    const auto* group = qobject_cast<const QGroupBox*>(parent);
    bool numbered = false;
    caption.toInt(&numbered);
    if (group != nullptr && numbered) {
        return group->title().trimmed() + QLatin1Char(' ') + caption; // "Power Up Output 3"
    }
    if (group != nullptr && serialPage != nullptr && serialPage->isAncestorOf(group) &&
        group->title().startsWith(QStringLiteral("Capcode #"))) {
        // "Capcode #5 ( Hex Only )"
        return QStringLiteral("Serial Output ") +
               group->title().section(QStringLiteral(" ("), 0, 0) + QLatin1Char(' ') + caption;
    }
    return caption;
}

std::vector<QWidget*> ReadingOrder(QWidget* container) {
    std::vector<QWidget*> items;
    for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isWindow() && (IsInputControl(child) || HasInputControls(child))) {
            items.push_back(child);
        }
    }
    // Of the items whose predecessors are all placed, the topmost (then leftmost)
    // comes next; a layout with a cycle falls back to that alone.
    std::vector<QWidget*> order;
    while (!items.empty()) {
        auto ready = [&items](const QWidget* item) {
            return std::none_of(items.begin(), items.end(), [item](const QWidget* other) {
                return other != item && ReadBefore(other->geometry(), item->geometry());
            });
        };
        auto firstOf = [](const QWidget* a, const QWidget* b) {
            const QRect ga = a->geometry();
            const QRect gb = b->geometry();
            return std::pair(ga.top(), ga.left()) < std::pair(gb.top(), gb.left());
        };
        auto next = items.end();
        for (auto it = items.begin(); it != items.end(); ++it) {
            if (ready(*it) && (next == items.end() || firstOf(*it, *next))) {
                next = it;
            }
        }
        if (next == items.end()) {
            next = std::min_element(items.begin(), items.end(), firstOf);
        }
        QWidget* item = *next;
        items.erase(next);
        if (IsInputControl(item)) {
            order.push_back(item);
        } else {
            const std::vector<QWidget*> inner = ReadingOrder(item);
            order.insert(order.end(), inner.begin(), inner.end());
        }
    }
    return order;
}

} // namespace led::window
