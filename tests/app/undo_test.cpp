// SPDX-License-Identifier: GPL-3.0-or-later
// Edit > Undo and Redo: each accepted change of the configuration is one step,
// named by its field; a refused entry is none; undoing back to what was saved
// clears the caption's mark; Open and Read start a new history, Save, Write and
// Verify keep it; nothing moves while a receiver command runs.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QUndoStack>
#include <QWindow>

#include <chrono>
#include <functional>
#include <span>

#include "await_receiver.h"
#include "capcode.h"
#include "emulator.h"
#include "tablefile.h"
#include "window_fixture.h"
#include "window_receiver.h"

using led::test::Choose;
using led::test::Commit;
using led::test::Fixture;
using led::test::TypeInto;
namespace sim = led::sim;
using led::test::Connect;
using led::test::ReceiverHolding;

namespace {

QString MenuText(const QAction* action) {
    QString text = action->text();
    return text.remove(QLatin1Char('&'));
}

QString Caption(const Fixture& f) {
    return f.window->windowHandle()->title();
}

// A technician's edit and the step it makes: the field's label, or none for a
// refused entry.
struct Edit {
    const char* what;
    std::function<void(Fixture&)> make;
    QString step; // empty: no step
};

void Enter(Fixture& f, const char* name, const QString& text) {
    auto* field = f.get<QLineEdit>(name);
    TypeInto(field, text);
    Commit(field);
}

const std::vector<Edit>& Edits() {
    static const std::vector<Edit> edits = {
        {"a capcode, stored keystroke by keystroke",
         [](Fixture& f) { Enter(f, "Edit3", "2000000"); }, "Capcode #3"},
        {"a capcode refused on a keystroke",
         [](Fixture& f) {
             TypeInto(f.get<QLineEdit>("Edit5"), "12x");
             Commit(f.get<QLineEdit>("Edit5")); // left empty: keeps what was stored
         },
         {}},
        {"a number refused when the field is left",
         [](Fixture& f) {
             Enter(f, "edtSLC", "300");
             Commit(f.get<QLineEdit>("edtSLC"));
         },
         {}},
        {"a number", [](Fixture& f) { Enter(f, "edtSLC", "42"); }, "Sequential Lock"},
        {"an ON box", [](Fixture& f) { f.get<QCheckBox>("CheckBox3")->click(); }, "Capcode #3 ON"},
        {"a pair switched Long, which moves its capcodes",
         [](Fixture& f) { Choose(f.get<QComboBox>("cboSrtLng2"), 1); }, "Capcode #3/#4 Short/Long"},
        {"a band, which resets the frequency",
         [](Fixture& f) { Choose(f.get<QComboBox>("cboDft"), 4); }, "Range Of Freq."},
        {"a frequency", [](Fixture& f) { Enter(f, "edtFreq", "9300000"); }, "Freq."},
    };
    return edits;
}

bool SameConfiguration(const led::Image& a, const led::Image& b) {
    return std::equal(a.begin(), a.begin() + led::field::kChecksummedSize, b.begin());
}

} // namespace

class UndoTest : public QObject {
    Q_OBJECT

  private slots:
    void editMenuStandsBetweenFileAndPager() {
        Fixture f;
        QStringList titles;
        for (QAction* menu : f.window->menuBar()->actions()) {
            titles << menu->text();
        }
        QCOMPARE(titles, (QStringList{"&File", "&Edit", "&Pager", "&System"}));
        auto* undo = f.get<QAction>("Undo1");
        auto* redo = f.get<QAction>("Redo1");
        QCOMPARE(undo->shortcuts(), QList<QKeySequence>{QKeySequence("Ctrl+Z")});
        QCOMPARE(redo->shortcuts(),
                 (QList<QKeySequence>{QKeySequence("Ctrl+Y"), QKeySequence("Ctrl+Shift+Z")}));
        QVERIFY(!undo->isEnabled());
        QVERIFY(!redo->isEnabled());
    }

    // Each accepted edit is one step, named in the menu; undo and redo walk them
    // back and forth with the fields showing each configuration at once.
    void undoAndRedoWalkTheEdits() {
        Fixture f;
        auto* undo = f.get<QAction>("Undo1");
        auto* redo = f.get<QAction>("Redo1");
        std::vector<led::Image> states{f.window->image()};
        QStringList names;
        for (const Edit& edit : Edits()) {
            const led::Image before = f.window->image();
            edit.make(f);
            if (edit.step.isEmpty()) {
                QVERIFY2(f.window->image() == before, edit.what);
                continue;
            }
            QVERIFY2(f.window->image() != before, edit.what);
            states.push_back(f.window->image());
            names << edit.step;
            QCOMPARE(MenuText(undo), "Undo " + edit.step);
        }
        QCOMPARE(f.window->undoStack()->count(), static_cast<int>(names.size()));
        QCOMPARE(f.recorder.messages.size(), std::size_t(2)); // the two refusals

        const auto shown = [&f](const char* name) { return f.get<QLineEdit>(name)->text(); };
        for (int step = static_cast<int>(names.size()); step > 0; --step) {
            QVERIFY(undo->isEnabled());
            QCOMPARE(MenuText(undo), "Undo " + names[step - 1]);
            QTest::keyClick(f.window.get(), Qt::Key_Z, Qt::ControlModifier);
            QVERIFY2(f.window->image() == states[static_cast<std::size_t>(step - 1)],
                     qPrintable(names[step - 1]));
            QCOMPARE(MenuText(redo), "Redo " + names[step - 1]);
        }
        QVERIFY(!undo->isEnabled());
        QCOMPARE(shown("Edit3"), QStringLiteral("0000001"));
        QCOMPARE(shown("edtSLC"), QStringLiteral("0"));
        QVERIFY(!f.get<QCheckBox>("CheckBox3")->isChecked());
        QCOMPARE(f.get<QComboBox>("cboSrtLng2")->currentIndex(), 0);
        QVERIFY(!Caption(f).contains('*'));

        for (std::size_t step = 1; step < states.size(); ++step) {
            const auto key = step % 2 == 0 ? QKeySequence("Ctrl+Y") : QKeySequence("Ctrl+Shift+Z");
            QTest::keySequence(f.window.get(), key);
            QVERIFY2(f.window->image() == states[step], qPrintable(names[int(step) - 1]));
        }
        QVERIFY(!redo->isEnabled());
        QCOMPARE(shown("Edit3"), QStringLiteral("2000000"));
        QCOMPARE(shown("edtSLC"), QStringLiteral("42"));
        QVERIFY(f.get<QCheckBox>("CheckBox3")->isChecked());
        QCOMPARE(f.get<QComboBox>("cboSrtLng2")->currentIndex(), 1);
        QCOMPARE(f.get<QComboBox>("cboDft")->currentIndex(), 4);
        QCOMPARE(shown("edtFreq"), QStringLiteral("9300000"));
        QCOMPARE(f.recorder.messages.size(), std::size_t(2)); // undo refuses nothing
    }

    // Undo chosen while a field is being typed in: the entry is ended first and is
    // the step undone; a redo brings it back.
    void entryInProgressIsTheStepUndone() {
        Fixture f;
        Enter(f, "edtSLC", "42"); // Undo is greyed without a step to take back
        const led::Image before = f.window->image();
        auto* field = f.get<QLineEdit>("Edit3");
        TypeInto(field, "1234567");
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.window->undoStack()->count(), 2);
        QCOMPARE(f.window->undoStack()->index(), 1);
        QVERIFY(f.window->image() == before);
        QCOMPARE(field->text(), QStringLiteral("0000001"));
        QVERIFY(!field->hasFocus());
        f.get<QAction>("Redo1")->trigger();
        QCOMPARE(field->text(), QStringLiteral("1234567"));
        QCOMPARE(f.window->undoStack()->count(), 2);
    }

    // Undoing back to what was saved clears the caption's mark and the question
    // before the configuration is dropped; a step further marks it again.
    void undoToTheSavedConfigurationClearsTheMark() {
        Fixture f;
        Enter(f, "edtSLC", "42");
        f.get<QAction>("Save1")->trigger();
        QVERIFY(f.window->undoStack()->canUndo()); // Save keeps the history
        const QString saved = Caption(f);
        QVERIFY(!saved.contains('*'));
        Enter(f, "edtSLC", "43");
        QCOMPARE(Caption(f), saved + "*");

        f.get<QAction>("Undo1")->trigger();
        QCOMPARE(Caption(f), saved);
        QVERIFY(!f.window->HasUnsavedEdits());
        f.get<QAction>("Open2")->trigger(); // the file dialog is cancelled
        QVERIFY(f.questions.isEmpty());

        f.get<QAction>("Undo1")->trigger(); // before the save
        QCOMPARE(Caption(f), saved + "*");
        f.get<QAction>("Open2")->trigger();
        QCOMPARE(f.questions.size(), 1);
        f.get<QAction>("Redo1")->trigger();
        QCOMPARE(Caption(f), saved);
    }

    void openStartsANewHistory() {
        Fixture f;
        Enter(f, "edtSLC", "42");
        f.get<QAction>("Save1")->trigger();
        const QString path = f.window->currentFileName();
        Enter(f, "edtSLC", "43");
        f.answers = {QMessageBox::Discard};
        f.window->setFileDialogRunner([path](QFileDialog&) { return path; });
        f.get<QAction>("Open2")->trigger();
        QCOMPARE(f.get<QLineEdit>("edtSLC")->text(), QStringLiteral("42"));
        QVERIFY(!f.window->undoStack()->canUndo());
        QVERIFY(!f.get<QAction>("Undo1")->isEnabled());
        QVERIFY(!f.get<QAction>("Redo1")->isEnabled());
        QCOMPARE(MenuText(f.get<QAction>("Undo1")), QStringLiteral("Undo"));
    }

    // Write and Verify keep the history, Read starts a new one; while a command runs
    // Undo and Redo are greyed and a shortcut does nothing.
    void receiverCommands() {
        led::Image config = led::StartImage();
        led::StoreCapcode(config, 0, 1357911, false);
        sim::Emulator emulator(ReceiverHolding(config));
        emulator.Start();
        Fixture f;
        Connect(*f.window, emulator);
        Enter(f, "edtSLC", "42");
        Enter(f, "edtSLC", "43");
        f.get<QAction>("Undo1")->trigger();
        QVERIFY(f.window->undoStack()->canRedo());

        bool greyed = false;
        const std::string port = emulator.PortPath();
        const led::Image shown = f.window->image();
        f.window->device().SetPortLister([&] {
            greyed = !f.get<QAction>("Undo1")->isEnabled() && !f.get<QAction>("Redo1")->isEnabled();
            f.get<QAction>("Undo1")->trigger();
            f.window->Undo1Click();
            f.window->Redo1Click();
            return std::vector<std::string>{port};
        });
        QTest::keyClick(f.window.get(), Qt::Key_F4); // Write
        QVERIFY(greyed);
        QVERIFY(SameConfiguration(f.window->image(), shown)); // the stamp is the receiver's
        QVERIFY(f.window->undoStack()->canUndo());
        QVERIFY(f.window->undoStack()->canRedo());
        QVERIFY(f.get<QAction>("Undo1")->isEnabled());
        QVERIFY(f.get<QAction>("Redo1")->isEnabled());
        QVERIFY(!Caption(f).contains('*'));
        greyed = false;
        QTest::keyClick(f.window.get(), Qt::Key_F9); // Verify
        QVERIFY(greyed);
        QVERIFY(f.window->undoStack()->canUndo());

        // Back to before the write: marked, and the receiver's configuration again
        // after Read, with no history.
        f.get<QAction>("Undo1")->trigger();
        QVERIFY(Caption(f).contains('*'));
        f.answers = {QMessageBox::Discard};
        QTest::keyClick(f.window.get(), Qt::Key_F3);
        QVERIFY(f.window->image()[led::field::kSequentialLock] == 42);
        QVERIFY(!f.window->undoStack()->canUndo());
        QVERIFY(!f.window->undoStack()->canRedo());
        QVERIFY(!f.get<QAction>("Undo1")->isEnabled());
    }
};

QTEST_MAIN(UndoTest)
#include "undo_test.moc"
