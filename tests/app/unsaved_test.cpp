// SPDX-License-Identifier: GPL-3.0-or-later
// Unsaved edits: the caption marks them, and Exit (or the close button), Open and
// Read ask Save / Discard / Cancel before they drop them; without edits nothing is
// asked.
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QWindow>

#include "capcode.h"
#include "real_boxes.h"
#include "tablefile.h"
#include "window_fixture.h"

using led::test::Commit;
using led::test::Fixture;
using led::test::TypeInto;

namespace {

// A technician's edit through a control: the sequential lock time.
void Edit(Fixture& f) {
    auto* field = f.get<QLineEdit>("edtSLC");
    TypeInto(field, QStringLiteral("42"));
    Commit(field);
}

led::Image Saved(const QString& path) {
    const led::TableRead read = led::ReadTableFile(QFile::encodeName(path).toStdString());
    return read.ok ? read.data : led::Image{};
}

} // namespace

class UnsavedEditsTest : public QObject {
    Q_OBJECT

  private slots:
    // The caption's "*" follows the image: set by an edit through a control, gone
    // once the edit is undone by hand or saved; a refused entry changes nothing.
    void captionMarksUnsavedEdits() {
        Fixture f;
        const auto caption = [&f] { return f.window->windowHandle()->title(); };
        const QString plain = caption();
        QVERIFY(!plain.contains('*'));
        Edit(f);
        QCOMPARE(caption(), plain + "*");
        QVERIFY(f.window->HasUnsavedEdits());
        auto* field = f.get<QLineEdit>("edtSLC");
        TypeInto(field, QStringLiteral("0")); // the start image's value again
        Commit(field);
        QCOMPARE(caption(), plain);

        TypeInto(f.get<QLineEdit>("Edit3"), QStringLiteral("12x"));
        QCOMPARE(f.recorder.messages.size(), std::size_t(1));
        Commit(f.get<QLineEdit>("Edit3"));
        QCOMPARE(caption(), plain);

        f.get<QCheckBox>("CheckBox3")->click();
        QCOMPARE(caption(), plain + "*");
        f.get<QAction>("Save1")->trigger();
        QCOMPARE(caption(), plain + " - [" + f.window->currentFileName() + "]");
        QVERIFY(f.questions.isEmpty());
    }

    void questionBeforeDroppingEdits_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("edited");
        QTest::addColumn<int>("answer"); // NoButton: none given, the escape answer
        QTest::addColumn<bool>("saveFails");
        QTest::addColumn<bool>("goesOn");
        const int none = QMessageBox::NoButton;
        for (const QString action : {"close", "open", "read"}) {
            const QByteArray a = action.toLatin1();
            QTest::newRow(a + ", nothing edited") << action << false << none << false << true;
            QTest::newRow(a + ", Escape") << action << true << none << false << false;
            QTest::newRow(a + ", Cancel")
                << action << true << int(QMessageBox::Cancel) << false << false;
            QTest::newRow(a + ", Discard")
                << action << true << int(QMessageBox::Discard) << false << true;
            QTest::newRow(a + ", Save")
                << action << true << int(QMessageBox::Save) << false << true;
            QTest::newRow(a + ", Save fails")
                << action << true << int(QMessageBox::Save) << true << false;
        }
    }
    void questionBeforeDroppingEdits() {
        QFETCH(QString, action);
        QFETCH(bool, edited);
        QFETCH(int, answer);
        QFETCH(bool, saveFails);
        QFETCH(bool, goesOn);
        Fixture f;
        int dialogs = 0;
        f.window->setFileDialogRunner([&dialogs](QFileDialog&) {
            ++dialogs;
            return QString();
        });
        int probes = 0;
        f.window->device().SetPortLister([&probes] {
            ++probes;
            return std::vector<std::string>{};
        });
        f.window->device().SetSleep([](std::chrono::milliseconds) {});
        if (edited) {
            Edit(f);
        }
        if (saveFails) {
            // Save writes the current file, default.tbl here: a folder of that name
            // cannot be written.
            QVERIFY(QDir(f.dir.path()).mkdir(QStringLiteral("default.tbl")));
        }
        if (answer != QMessageBox::NoButton) {
            f.answers = {static_cast<QMessageBox::StandardButton>(answer)};
        }
        const led::Image before = f.window->image();

        bool closed = false;
        if (action == "close") {
            closed = f.window->close();
            QCOMPARE(closed, !f.window->isVisible());
        } else {
            f.get<QAction>(action == "open" ? "Open2" : "Read1")->trigger();
        }

        QCOMPARE(f.questions.size(), edited ? 1 : 0);
        if (edited) {
            QVERIFY(f.questions[0].startsWith("The configuration has changed since it was last "
                                              "opened, saved, read or written.\nSave it to " +
                                              f.window->currentFileName() + " before "));
        }
        const bool wentOn = action == "close"  ? closed
                            : action == "open" ? dialogs == 1
                                               : probes == 1;
        QCOMPARE(wentOn, goesOn);
        const bool saved = answer == QMessageBox::Save && !saveFails;
        QCOMPARE(QFile::exists(f.window->currentFileName()), saved || saveFails);
        if (saved) {
            QVERIFY(Saved(f.window->currentFileName()) == before);
        }
        if (saveFails) {
            QCOMPARE(f.recorder.messages.size(), std::size_t(1));
            QVERIFY(f.recorder.messages[0].text.starts_with("Save Error!"));
        }
        // What was edited is still in the window unless the technician let it go.
        QVERIFY(f.window->image() == before);
        QCOMPARE(f.window->isWindowModified(), edited && !saved);
        if (edited && !goesOn) {
            QCOMPARE(f.get<QLineEdit>("edtSLC")->text(), QStringLiteral("42"));
        }
    }

    // An entry still being typed counts: it is ended first, and a refused one keeps
    // the window open with its message and the field.
    void closingEndsTheEntryFirst() {
        Fixture f;
        auto* field = f.get<QLineEdit>("edtSLC");
        TypeInto(field, QStringLiteral("300"));
        QVERIFY(!f.window->close());
        QCOMPARE(f.recorder.messages.size(), std::size_t(1));
        QVERIFY(f.questions.isEmpty());
        QVERIFY(f.window->isVisible());

        QTest::keyClicks(field, QStringLiteral("42"));
        QVERIFY(!f.window->close());
        QCOMPARE(f.questions.size(), 1);
        QCOMPARE(f.window->image()[led::field::kSequentialLock], 42);
    }

    // Closed from the task bar while another program is active: the entry is
    // still ended and counted, although the window gets no focus events.
    void closingAnInactiveWindowEndsTheEntryToo() {
        Fixture f;
        TypeInto(f.get<QLineEdit>("edtSLC"), QStringLiteral("42"));
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        QVERIFY(!f.window->close());
        QCOMPARE(f.questions.size(), 1);
        QCOMPARE(f.window->image()[led::field::kSequentialLock], 42);
    }

    // With the window's own box: Escape keeps everything and the window gets its
    // activation back; Discard then closes it.
    void realQuestionBoxCancelsWithEscape() {
        led::test::RealBoxes w;
        auto* field = w.get<QLineEdit>("edtSLC");
        TypeInto(field, QStringLiteral("42"));
        w.answer = [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); };
        QVERIFY(!w.window->close());
        w.reactivate();
        QCOMPARE(w.shown.size(), 1);
        QVERIFY(w.shown[0].startsWith("The configuration has changed"));
        QCOMPARE(w.defaults, QList<QMessageBox::StandardButton>{QMessageBox::Save});
        QVERIFY2(!w.windowActiveWhileUp, "the box must take the activation");
        QVERIFY(w.window->isVisible());
        QVERIFY(w.window->isWindowModified());
        QCOMPARE(QApplication::focusWidget(), w.get("edtNull"));

        w.answer = [](QMessageBox& box) { box.button(QMessageBox::Discard)->click(); };
        QVERIFY(w.window->close());
        QCOMPARE(w.shown.size(), 2);
        QVERIFY(!w.window->isVisible());
        QVERIFY(!QFile::exists(w.window->currentFileName()));
    }
};

QTEST_MAIN(UnsavedEditsTest)
#include "unsaved_test.moc"
