// SPDX-License-Identifier: GPL-3.0-or-later
// A refused entry with the window's own message boxes, as on a desktop: the box
// takes the activation from the window, and the focus a rule hands back to the
// field arrives only when the window is active again. The field must then be empty
// for the next value; focus that merely comes back with the window must not empty
// anything.
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>

#include "capcode.h"
#include "real_boxes.h"
#include "settings.h"
#include "synth.h"
#include "tablefile.h"
#include "window_fixture.h"

using led::test::Commit;
using led::test::RealBoxes;
using led::test::TypeInto;

namespace {

// The stored value of a field, as a refresh would show it.
using StoredText = std::function<QString(const led::Image&)>;

StoredText Frequency() {
    return [](const led::Image& image) {
        return QString::fromStdString(led::ShowSynthesizer(image, 3).frequency);
    };
}
StoredText Byte(std::size_t offset) {
    return [offset](const led::Image& image) { return QString::number(image[offset]); };
}
StoredText Delay() {
    return [](const led::Image& image) { return QString::number(led::MessageDelay(image)); };
}
StoredText Capcode(std::size_t i) {
    return [i](const led::Image& image) {
        return QString::fromStdString(led::ShowCapcode(image, i).text);
    };
}
StoredText Period(std::size_t j) {
    return [j](const led::Image& image) {
        return QString::fromStdString(
            led::PeriodText(image[led::field::kPulsePeriods + j], image[led::field::kPreScaler]));
    };
}

} // namespace

Q_DECLARE_METATYPE(StoredText)

class RefusedEntryTest : public QObject {
    Q_OBJECT

    // One row per refused entry; with `ways`, one per entry and way of ending it.
    void addCases(const QStringList& ways = {}) {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("accepted");
        QTest::addColumn<StoredText>("stored");
        if (!ways.isEmpty()) {
            QTest::addColumn<QString>("way");
        }
        struct Case {
            const char* tag;
            QString name, refused, message, accepted;
            StoredText stored;
        };
        const Case cases[] = {
            {"off the raster", "edtFreq", "4620100", "Channel Spacing Error!", "4620125",
             Frequency()},
            {"out of the band", "edtFreq", "3999999",
             "Frequency setting error( 4000000 < = Frequency < = 4990000 )", "4990000",
             Frequency()},
            {"message delay", "edtMDly", "65001", "Please insert a number between 0 and 65000 !",
             "300", Delay()},
            {"sequential lock", "edtSLC", "300", "Please insert a number between 0 and 255 !", "42",
             Byte(led::field::kSequentialLock)},
            {"not a number", "edtSLC", "-1", "Please insert a numeric!", "7",
             Byte(led::field::kSequentialLock)},
            {"out-of-range time-out", "edtORC", "256", "Please insert a number between 0 and 255 !",
             "30", Byte(led::field::kOutOfRangeTime)},
            {"capcode in the gap", "Edit7", "2031615",
             "2031615 is no capcode: Short capcodes are 0 to 2031614, Long capcodes 2101249 "
             "to 4291000000 (in the first capcode of a Long pair)",
             "2031614", Capcode(6)},
            {"period", "edtPlsPer3", "25.6", "Please insert a number between 0 and 25.5", "1.5",
             Period(3)},
        };
        for (const Case& c : cases) {
            if (ways.isEmpty()) {
                QTest::newRow(c.tag) << c.name << c.refused << c.message << c.accepted << c.stored;
            }
            for (const QString& way : ways) {
                QTest::addRow("%s, %s", c.tag, qPrintable(way))
                    << c.name << c.refused << c.message << c.accepted << c.stored << way;
            }
        }
    }

    // Hidden fields (and the hidden group of the periods) work the same when a rule
    // reaches them.
    static void ShowField(QWidget* field) {
        for (QWidget* shown = field; !shown->isWindow(); shown = shown->parentWidget()) {
            shown->show();
        }
    }

    // Types the refused value and ends the entry; the box comes and goes, the window
    // is activated again. The field must then be empty, with the focus.
    static void Refuse(RealBoxes& w, QLineEdit* field, const QString& refused,
                       const QString& message) {
        ShowField(field);
        TypeInto(field, refused);
        Commit(field);
        w.reactivate();
        QCOMPARE(w.shown, QStringList{message});
        QVERIFY2(!w.windowActiveWhileUp, "the box must take the activation");
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(field->text(), QString());
    }

  private slots:
    void leftEmptyShowsTheStoredValue_data() { addCases(); }
    void leftEmptyShowsTheStoredValue() {
        QFETCH(QString, name);
        QFETCH(QString, refused);
        QFETCH(QString, message);
        QFETCH(StoredText, stored);
        RealBoxes w;
        const led::Image before = w.window->image();
        auto* field = w.get<QLineEdit>(name);
        Refuse(w, field, refused, message);
        if (QTest::currentTestFailed()) {
            return;
        }
        Commit(field);
        QCOMPARE(w.shown, QStringList{message}); // no second message
        QVERIFY(w.window->image() == before);
        QCOMPARE(field->text(), stored(before));
    }

    void nextValueIsStored_data() { addCases(); }
    void nextValueIsStored() {
        QFETCH(QString, name);
        QFETCH(QString, refused);
        QFETCH(QString, message);
        QFETCH(QString, accepted);
        QFETCH(StoredText, stored);
        RealBoxes w;
        auto* field = w.get<QLineEdit>(name);
        Refuse(w, field, refused, message);
        if (QTest::currentTestFailed()) {
            return;
        }
        QTest::keyClicks(field, accepted);
        Commit(field);
        QCOMPARE(w.shown, QStringList{message});
        QCOMPARE(stored(w.window->image()), accepted);
    }

    // A key the filter refuses shows its box while the technician types; what was
    // typed stays and typing goes on.
    void refusedKeyKeepsTheTyping() {
        RealBoxes w;
        auto* field = w.get<QLineEdit>("edtFreq");
        TypeInto(field, QStringLiteral("462"));
        QTest::keyClick(field, Qt::Key_A);
        w.reactivate();
        QCOMPARE(w.shown, QStringList{"Please insert a numeric !"});
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(field->text(), QStringLiteral("462"));
        QTest::keyClicks(field, QStringLiteral("0125"));
        Commit(field);
        QCOMPARE(led::ShowSynthesizer(w.window->image(), 3).frequency, std::string("4620125"));
    }

    // A capcode refused key by key keeps the focus, puts back the capcodes as they
    // were when the field was entered (the prefix stored on the way is undone) and
    // leaves the field empty for a new entry, which the window's return keeps.
    void refusedCapcodeKeyPutsTheCapcodeBack() {
        RealBoxes w;
        auto* field = w.get<QLineEdit>("Edit3");
        const led::CapcodeTable before = led::SaveCapcodeTable(w.window->image());
        TypeInto(field, QStringLiteral("12"));
        QTest::keyClick(field, Qt::Key_Period);
        w.reactivate();
        QCOMPARE(w.shown, QStringList{"Please insert a numeric!"});
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(field->text(), QString());
        QVERIFY(led::SaveCapcodeTable(w.window->image()) == before);

        // Erasing stores nothing; the next number is the entry.
        QTest::keyClick(field, Qt::Key_Backspace);
        QVERIFY(led::SaveCapcodeTable(w.window->image()) == before);
        QTest::keyClicks(field, QStringLiteral("34"));
        Commit(field);
        QCOMPARE(w.shown, QStringList{"Please insert a numeric!"});
        QCOMPARE(led::ShowCapcode(w.window->image(), 2).number, std::optional<std::uint64_t>(34));
        QCOMPARE(field->text(), QStringLiteral("0000034"));
    }

    // A command chosen while an entry is in progress ends it as Return does: the
    // entry is refused once, the field is emptied for a new one, and the next command
    // goes ahead.
    void commandEndsTheEntryAsReturnDoes_data() {
        addCases({"F9", "Ctrl+O", "Ctrl+S", "Pager menu"});
    }
    void commandEndsTheEntryAsReturnDoes() {
        QFETCH(QString, name);
        QFETCH(QString, refused);
        QFETCH(QString, message);
        QFETCH(QString, way);
        RealBoxes w;
        int dialogs = 0;
        w.window->setFileDialogRunner([&dialogs](QFileDialog&) {
            ++dialogs;
            return QString();
        });
        int probes = 0;
        w.window->device().SetPortLister([&probes] {
            ++probes;
            return std::vector<std::string>{};
        });
        w.window->device().SetSleep([](std::chrono::milliseconds) {});
        const led::Image before = w.window->image();
        auto* field = w.get<QLineEdit>(name);
        ShowField(field);
        TypeInto(field, refused);
        if (way == "F9") {
            QTest::keyClick(field, Qt::Key_F9);
        } else if (way == "Ctrl+O") {
            QTest::keyClick(field, Qt::Key_O, Qt::ControlModifier);
        } else if (way == "Ctrl+S") {
            QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
        } else {
            QMenuBar* bar = w.window->menuBar();
            auto* pager = w.get<QMenu>("Pager1");
            QTest::mouseClick(bar, Qt::LeftButton, {},
                              bar->actionGeometry(pager->menuAction()).center());
            QTRY_VERIFY(pager->isVisible());
            QTest::mouseClick(pager, Qt::LeftButton, {},
                              pager->actionGeometry(w.get<QAction>("Verify1")).center());
        }
        w.reactivate();
        QCOMPARE(w.shown, QStringList{message});
        QVERIFY2(!w.windowActiveWhileUp, "the box must take the activation");
        QCOMPARE(probes + dialogs, 0);
        QVERIFY(!QFile::exists(w.window->currentFileName()));
        QVERIFY(w.window->image() == before);
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(field->text(), QString());

        QTest::keyClick(field, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(dialogs, 1);
        QCOMPARE(w.shown, QStringList{message});
        QVERIFY(w.window->image() == before);
    }

    // Save and Save As take the entry in progress, as a receiver command does.
    void saveTakesTheEntryInProgress_data() { addCases(); }
    void saveTakesTheEntryInProgress() {
        QFETCH(QString, name);
        QFETCH(QString, accepted);
        QFETCH(StoredText, stored);
        RealBoxes w;
        auto* field = w.get<QLineEdit>(name);
        ShowField(field);
        TypeInto(field, accepted);
        QTest::keyClick(field, Qt::Key_S, Qt::ControlModifier);
        QVERIFY(w.shown.isEmpty());
        const led::TableRead saved =
            led::ReadTableFile(QFile::encodeName(w.window->currentFileName()).toStdString());
        QVERIFY(saved.ok);
        QCOMPARE(stored(saved.data), accepted);
        QVERIFY(saved.data == w.window->image());
        QVERIFY(!w.window->isWindowModified());
    }

    // Escape abandons the entry: the field shows the stored value again and nothing
    // typed is kept.
    void escapeAbandonsTheEntry_data() { addCases(); }
    void escapeAbandonsTheEntry() {
        QFETCH(QString, name);
        QFETCH(QString, accepted);
        QFETCH(StoredText, stored);
        RealBoxes w;
        const led::Image before = w.window->image();
        auto* field = w.get<QLineEdit>(name);
        ShowField(field);
        TypeInto(field, accepted);
        QTest::keyClick(field, Qt::Key_Escape);
        QVERIFY(w.shown.isEmpty());
        QCOMPARE(QApplication::focusWidget(), w.get("edtNull"));
        QVERIFY(w.window->image() == before);
        QCOMPARE(field->text(), stored(before));
        QVERIFY(!w.window->isWindowModified());
    }

    // Switching to another program and back is no entry either.
    void returningToTheWindowKeepsTheField() {
        RealBoxes w;
        auto* field = w.get<QLineEdit>("edtSLC");
        TypeInto(field, QStringLiteral("12"));
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        w.reactivate();
        QCOMPARE(QApplication::focusWidget(), field);
        QCOMPARE(field->text(), QStringLiteral("12"));
    }
};

QTEST_MAIN(RefusedEntryTest)
#include "refused_entry_test.moc"
