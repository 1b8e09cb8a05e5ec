// SPDX-License-Identifier: GPL-3.0-or-later
// A main window started in an empty working directory, with a recorder in place
// of its message boxes, its file dialogs cancelled and its own questions answered
// from a script.
#pragma once

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <deque>
#include <memory>

#include "frmair.h"
#include "recorder.h"
#include "settings_aside.h"

namespace led::test {

// A control of the window by its name; a test that names a missing one stops.
template <typename T = QWidget> T* Control(QWidget* window, const QString& name) {
    T* widget = window->findChild<T*>(name);
    if (widget == nullptr) {
        qFatal("no control %s", qPrintable(name));
    }
    return widget;
}

// Each test gets a window of its own, started in an empty working directory.
struct Fixture {
    QTemporaryDir dir;
    QString oldCwd = QDir::currentPath();
    led::test::Recorder recorder;
    std::unique_ptr<TfrmAir> window;
    // The window's own questions (unsaved edits, a close during a command): each
    // text as asked, and the answers to give, in order. Without an answer the
    // question gets what Escape gives: the answer that changes nothing.
    QStringList questions;
    std::deque<QMessageBox::StandardButton> answers;

    Fixture() {
        KeepSettingsAside();
        QDir::setCurrent(dir.path());
        window = std::make_unique<TfrmAir>();
        window->setFeedback(&recorder);
        // File dialogs are cancelled: a test that reaches one never waits for a person.
        window->setFileDialogRunner([](QFileDialog&) { return QString(); });
        window->setQuestionRunner([this](QMessageBox& box) { return Answer(box); });
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    ~Fixture() {
        window.reset();
        QDir::setCurrent(oldCwd);
    }
    template <typename T = QWidget> T* get(const QString& name) const {
        return Control<T>(window.get(), name);
    }
    int Answer(QMessageBox& box) {
        questions << box.text();
        if (answers.empty()) {
            return box.standardButton(box.escapeButton());
        }
        const QMessageBox::StandardButton answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// Types into a field as a user would: focus (which may empty it), then keystrokes.
inline void TypeInto(QLineEdit* field, const QString& text) {
    if (field->hasFocus()) {
        field->window()->findChild<QWidget*>("edtNull")->setFocus(Qt::MouseFocusReason);
    }
    field->setFocus(Qt::MouseFocusReason);
    QTest::keyClicks(field, text);
}

// Chooses an item of a selector as a user would: the selection, then its rule.
inline void Choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// Ends the entry with Enter, which runs the field's exit rule.
inline void Commit(QLineEdit* field) {
    QTest::keyClick(field, Qt::Key_Return);
}

} // namespace led::test
