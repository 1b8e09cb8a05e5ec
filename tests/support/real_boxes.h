// SPDX-License-Identifier: GPL-3.0-or-later
// A main window with its own message boxes, as on a desktop, started in an empty
// folder. Every box is answered as soon as it is up and has the activation, as a
// technician would: what it said, and whether the window had lost its activation
// meanwhile, is kept.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include "frmair.h"
#include "settings_aside.h"
#include "window_fixture.h"

namespace led::test {

struct RealBoxes {
    QTemporaryDir dir;
    QString oldCwd = QDir::currentPath();
    std::unique_ptr<TfrmAir> window;
    QTimer answerer;
    QStringList shown;
    // Each box's default button as it came up (the one Enter presses).
    QList<QMessageBox::StandardButton> defaults;
    bool windowActiveWhileUp = false;
    // How a box is answered: a key pressed on it (OK's Return by default).
    std::function<void(QMessageBox&)> answer = [](QMessageBox& box) {
        QTest::keyClick(&box, Qt::Key_Return);
    };

    // startFile: the table named on the command line, if any.
    explicit RealBoxes(const QString& startFile = {}) {
        KeepSettingsAside();
        QDir::setCurrent(dir.path());
        window = std::make_unique<TfrmAir>();
        window->setStartFile(startFile);
        answerer.setInterval(5);
        QObject::connect(&answerer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible() || !box->isActiveWindow()) {
                return;
            }
            shown << box->text();
            defaults << DefaultButton(*box);
            windowActiveWhileUp = windowActiveWhileUp || window->isActiveWindow();
            answer(*box);
        });
        // Answering from the start: a table opened at start may say why it could not.
        answerer.start();
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    ~RealBoxes() {
        window.reset();
        QDir::setCurrent(oldCwd);
    }
    template <typename T = QWidget> T* get(const QString& name) const {
        return Control<T>(window.get(), name);
    }
    // The button Enter presses: the one the box made its default, or the one Qt
    // chose when the box came up.
    static QMessageBox::StandardButton DefaultButton(const QMessageBox& box) {
        for (QAbstractButton* button : box.buttons()) {
            if (auto* push = qobject_cast<QPushButton*>(button); push && push->isDefault()) {
                return box.standardButton(button);
            }
        }
        return QMessageBox::NoButton;
    }
    // What a window manager does once the box is gone.
    void reactivate() {
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
};

} // namespace led::test
