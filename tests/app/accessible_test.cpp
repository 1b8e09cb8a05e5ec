// SPDX-License-Identifier: GPL-3.0-or-later
// The window from the keyboard: Tab goes through the fields in the order the window
// is read and never into the focus holder, the menus and their items open with
// their letters, the window's own questions answer to theirs, and the mouse moving
// over the window's own surface ends an entry. The dialogs' inputs are named for assistive
// technology (the main window's are in window_fields_test).
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <map>
#include <set>

#include "fieldmap.h"
#include "passworddlg.h"
#include "qtfeedback.h"
#include "real_boxes.h"
#include "remotedlg.h"
#include "window_fixture.h"
#include "windowcontrols.h"

using led::test::Fixture;
using led::test::TypeInto;

namespace {

// The name assistive technology has for a control. Qt gives a selector's value as its
// name on Linux, where its name is the label it is labelled by; elsewhere it gives
// the selector's accessible name.
QString Name(QWidget* widget) {
    if (qobject_cast<QComboBox*>(widget) != nullptr) {
        return widget->accessibleName();
    }
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    return accessible != nullptr ? accessible->text(QAccessible::Name) : QString();
}

QString Described(QWidget* widget) {
    const QString name = Name(widget);
    return QStringLiteral("%1 (\"%2\")").arg(widget->objectName(), name);
}

// Where a control lies in the window.
QRect InWindow(const QWidget* widget) {
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

// The box of the front page a control is in.
const QWidget* GroupOf(const QWidget* control, const QWidget* page) {
    const QWidget* group = control;
    while (group->parentWidget() != page) {
        group = group->parentWidget();
    }
    return group;
}

// A control read after `b` comes before it: it lies wholly above `b` in a column
// they share, or wholly left of it in a row they share.
bool ComesBefore(const QRect& a, const QRect& b) {
    const bool sharedColumns = a.left() < b.right() && b.left() < a.right();
    const bool sharedRows = a.top() < b.bottom() && b.top() < a.bottom();
    return (sharedColumns && a.bottom() < b.top()) || (sharedRows && a.right() < b.left());
}

// A point of `widget` where no child of it lies: its own surface.
QPoint OwnSurface(const QWidget* widget) {
    for (int y = widget->height() - 3; y > 1; y -= 3) {
        for (int x = widget->width() - 3; x > 1; x -= 3) {
            if (widget->childAt(x, y) == nullptr) {
                return QPoint(x, y);
            }
        }
    }
    qFatal("%s has no surface of its own", qPrintable(widget->objectName()));
}

} // namespace

class AccessibleTest : public QObject {
    Q_OBJECT

  private slots:
    // Tab from the first field goes through every field of the front page that can
    // take it, box by box in the order the page is read, never back up or to the left
    // within a box, and never into the focus holder.
    void tabFollowsTheLayout() {
        Fixture f;
        QWidget* page = f.get("grpNormal");
        const std::vector<QString> groups = {"GroupBox2", "grpSerial", "GroupBox3", "GroupBox7"};
        // The window starts in the focus holder; the first Tab goes to the first field.
        QCOMPARE(QApplication::focusWidget(), f.get("edtNull"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto* first = f.get("cboDft");
        QCOMPARE(QApplication::focusWidget(), first);
        std::vector<QWidget*> walk{first};
        for (int i = 0; i < 200; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            QVERIFY2(now != f.get("edtNull"),
                     qPrintable(QStringLiteral("Tab from %1 reached the focus holder")
                                    .arg(Described(walk.back()))));
            if (now == first) {
                break;
            }
            walk.push_back(now);
        }
        QVERIFY2(QApplication::focusWidget() == first, "Tab never came back to the first field");

        // Every control that takes Tab is reached, once.
        std::set<QWidget*> reachable;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (led::window::IsInputControl(w) && w->isVisible() && w->isEnabled() &&
                (w->focusPolicy() & Qt::TabFocus)) {
                reachable.insert(w);
            }
        }
        QCOMPARE(std::set<QWidget*>(walk.begin(), walk.end()), reachable);
        QCOMPARE(walk.size(), reachable.size());

        // Box by box in reading order; within a box, never back.
        std::size_t group = 0;
        for (std::size_t i = 0; i < walk.size(); ++i) {
            const QString in = GroupOf(walk[i], page)->objectName();
            while (group < groups.size() && groups[group] != in) {
                ++group;
            }
            QVERIFY2(group < groups.size(),
                     qPrintable(QStringLiteral("%1 in %2 comes out of the boxes' order")
                                    .arg(Described(walk[i]), in)));
            if (i > 0 && GroupOf(walk[i - 1], page)->objectName() == in) {
                QVERIFY2(!ComesBefore(InWindow(walk[i]), InWindow(walk[i - 1])),
                         qPrintable(QStringLiteral("Tab goes back from %1 to %2")
                                        .arg(Described(walk[i - 1]), Described(walk[i]))));
            }
        }

        // As a technician reads the page: Sequential Lock, under Frequency, before the
        // capcodes; each capcode's ON box beside it, each pair's Short/Long after it.
        const QStringList start = {"Range Of Freq.",  "Freq.",         "Polarity",
                                   "Sequential Lock", "Capcode #1",    "Capcode #1 ON",
                                   "Capcode #2",      "Capcode #2 ON", "Capcode #1/#2 Short/Long",
                                   "Capcode #3"};
        QStringList names;
        for (std::size_t i = 0; i < walk.size() && i < std::size_t(start.size()); ++i) {
            names << Name(walk[i]);
        }
        QCOMPARE(names, start);
    }

    // The focus holder takes the focus it is handed: Enter and the mouse still end an
    // entry, and the field's rule runs.
    void theFocusHolderStillEndsAnEntry() {
        Fixture f;
        auto* field = f.get<QLineEdit>("edtSLC");
        QVERIFY(!(f.get("edtNull")->focusPolicy() & Qt::TabFocus));
        TypeInto(field, QStringLiteral("42"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), f.get("edtNull"));
        QCOMPARE(f.window->image()[led::field::kSequentialLock], 42);
        // Tab after Enter goes on from the field left, Shift+Tab back from it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), f.get("Edit1"));
        TypeInto(field, QStringLiteral("43"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(f.window->image()[led::field::kSequentialLock], 43);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), f.get("cboPolarity"));
    }

    // Every item of every menu has a letter of its own within its menu, the menus
    // too; captions and shortcuts are the window's.
    void eachMenuItemHasItsOwnLetter() {
        Fixture f;
        const std::map<QString, QString> letters = {
            {"Open2", "O"},          {"Save1", "S"},      {"SaveAs1", "A"},
            {"Exit1", "X"},          {"Undo1", "U"},      {"Redo1", "R"},
            {"Read1", "R"},          {"Write1", "W"},     {"Verify1", "V"},
            {"CheckFirmware1", "C"}, {"AdminMode1", "A"}, {"RemoteReceivers1", "R"}};
        std::set<QString> titles;
        for (QAction* menuAction : f.window->menuBar()->actions()) {
            const QString title = QKeySequence::mnemonic(menuAction->text()).toString();
            QVERIFY2(!title.isEmpty(), qPrintable(menuAction->text()));
            QVERIFY2(titles.insert(title).second, qPrintable(menuAction->text()));
            std::set<QString> taken;
            for (QAction* action : menuAction->menu()->actions()) {
                if (action->isSeparator()) {
                    continue;
                }
                const QString letter = QKeySequence::mnemonic(action->text()).toString();
                QVERIFY2(!letter.isEmpty(), qPrintable(action->text() + " has no letter"));
                QVERIFY2(taken.insert(letter).second,
                         qPrintable(action->text() + " shares its letter " + letter));
                if (const auto expected = letters.find(action->objectName());
                    expected != letters.end()) {
                    QCOMPARE(letter, QStringLiteral("Alt+") + expected->second);
                }
            }
        }
    }

    // Alt and the menu's letter, then the item's letter, runs the item.
    void aMenuItemRunsFromTheKeyboard_data() {
        QTest::addColumn<int>("menuKey");
        QTest::addColumn<int>("itemKey");
        QTest::addColumn<QString>("dialog");
        QTest::newRow("File > Open") << int(Qt::Key_F) << int(Qt::Key_O) << "Open";
        QTest::newRow("File > Save As...") << int(Qt::Key_F) << int(Qt::Key_A) << "Save As";
    }
    void aMenuItemRunsFromTheKeyboard() {
        QFETCH(int, menuKey);
        QFETCH(int, itemKey);
        QFETCH(QString, dialog);
        Fixture f;
        QStringList dialogs;
        f.window->setFileDialogRunner([&dialogs](QFileDialog& d) {
            dialogs << d.windowTitle();
            return QString();
        });
        QTest::keyClick(f.window.get(), static_cast<Qt::Key>(menuKey), Qt::AltModifier);
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        QTest::keyClick(QApplication::activePopupWidget(), static_cast<Qt::Key>(itemKey));
        QTRY_COMPARE(dialogs.size(), 1);
        QVERIFY2(dialogs[0].contains(dialog), qPrintable(dialogs[0]));
    }

    void keysSaveExitAndUndo() {
        Fixture f;
        auto* field = f.get<QLineEdit>("edtSLC");
        TypeInto(field, QStringLiteral("42"));
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(f.window->image()[led::field::kSequentialLock], 42);
        // Edit > Undo
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_E, Qt::AltModifier);
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_U);
        QTRY_VERIFY(f.window->image()[led::field::kSequentialLock] != 42);
        // File > Save
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_S);
        QTRY_VERIFY(QFile::exists(f.window->currentFileName()));
        // File > Exit
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::AltModifier);
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_X);
        QTRY_VERIFY(!f.window->isVisible());
    }

    // The mouse moving over the window's own surface ends an entry: the field's rule
    // stores it. Over a child of the window (a control, a label, a group, the menu
    // bar or the status bar) the entry goes on.
    void theMouseOffTheFieldsEndsAnEntry_data() {
        QTest::addColumn<QString>("over");
        QTest::addColumn<bool>("ends");
        QTest::newRow("the window above the page") << "centralwidget" << true;
        QTest::newRow("the page's own surface") << "grpNormal" << false;
        QTest::newRow("a box's own surface") << "GroupBox3" << false;
        QTest::newRow("a field's label") << "Label22" << false;
        QTest::newRow("the menu bar") << "MainMenu1" << false;
        QTest::newRow("the status bar") << "StatusBar1" << false;
        QTest::newRow("the status text") << "StatusPanel1" << false;
        QTest::newRow("the field itself") << "edtSLC" << false;
        QTest::newRow("another field") << "Edit1" << false;
        QTest::newRow("a selector") << "cboDft" << false;
        QTest::newRow("a check box") << "CheckBox1" << false;
    }
    void theMouseOffTheFieldsEndsAnEntry() {
        QFETCH(QString, over);
        QFETCH(bool, ends);
        Fixture f;
        auto* field = f.get<QLineEdit>("edtSLC");
        const auto before = f.window->image()[led::field::kSequentialLock];
        TypeInto(field, QStringLiteral("42"));
        QWidget* target = f.get(over);
        const QPoint at = target->mapTo(f.window.get(), led::window::IsInputControl(target)
                                                            ? target->rect().center()
                                                            : OwnSurface(target));
        QTest::mouseMove(f.window.get(), at);
        if (ends) {
            QCOMPARE(QApplication::focusWidget(), f.get("edtNull"));
            QCOMPARE(f.window->image()[led::field::kSequentialLock], 42);
            QCOMPARE(field->text(), QStringLiteral("42"));
        } else {
            QCOMPARE(QApplication::focusWidget(), field);
            QCOMPARE(f.window->image()[led::field::kSequentialLock], before);
            QCOMPARE(field->text(), QStringLiteral("42"));
        }
    }

    // While a menu is open the mouse belongs to it: the entry goes on. (Opening one
    // with Alt+F ends the entry, as choosing a command does.)
    void theMouseOverAnOpenMenuLeavesTheEntry() {
        Fixture f;
        auto* field = f.get<QLineEdit>("edtSLC");
        const auto before = f.window->image()[led::field::kSequentialLock];
        TypeInto(field, QStringLiteral("42"));
        f.get<QMenu>("File2")->popup(f.window->mapToGlobal(QPoint(10, 10)));
        QTRY_VERIFY(QApplication::activePopupWidget() != nullptr);
        QWidget* surface = f.get("centralwidget");
        QTest::mouseMove(f.window.get(), surface->mapTo(f.window.get(), OwnSurface(surface)));
        QApplication::activePopupWidget()->close();
        QTRY_VERIFY(QApplication::activePopupWidget() == nullptr);
        QCOMPARE(f.window->image()[led::field::kSequentialLock], before);
        QCOMPARE(field->text(), QStringLiteral("42"));
        QCOMPARE(QApplication::focusWidget(), field);
    }

    // The unsaved-edit question, as the window shows it: each button has its letter,
    // and Alt+D discards.
    void theUnsavedQuestionAnswersToItsLetters() {
        led::test::RealBoxes w;
        auto* field = w.get<QLineEdit>("edtSLC");
        TypeInto(field, QStringLiteral("42"));
        QStringList texts;
        bool pressed = false;
        w.answer = [&texts, &pressed](QMessageBox& box) {
            if (pressed) {
                QTest::keyClick(&box, Qt::Key_Escape); // the letter did nothing
                return;
            }
            pressed = true;
            for (const auto which :
                 {QMessageBox::Save, QMessageBox::Discard, QMessageBox::Cancel}) {
                texts << box.button(which)->text();
            }
            // Typed alone, as by a technician still typing hex digits, a letter
            // answers nothing.
            for (const auto& [key, which] : {std::pair{Qt::Key_D, QMessageBox::Discard},
                                             std::pair{Qt::Key_S, QMessageBox::Save},
                                             std::pair{Qt::Key_C, QMessageBox::Cancel}}) {
                QTest::keyClick(&box, key);
                QVERIFY(!box.button(which)->isDown());
                QVERIFY(box.isVisible());
            }
            QTest::keyClick(&box, Qt::Key_D, Qt::AltModifier);
            QTRY_VERIFY(!box.isVisible()); // the button's click shows for a moment first
        };
        const bool closed = w.window->close();
        QCOMPARE(texts, (QStringList{"&Save", "&Discard", "&Cancel"}));
        QCOMPARE(w.shown.size(), 1);
        QVERIFY2(closed, "Alt+D did not discard");
        QVERIFY(!w.window->isVisible());
        QVERIFY(!QFile::exists(w.window->currentFileName()));
    }

    // The receiver commands' Yes/No question answers to its letters too.
    void theReceiverQuestionAnswersToItsLetters_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("yes");
        QTest::newRow("Alt+Y") << int(Qt::Key_Y) << true;
        QTest::newRow("Alt+N") << int(Qt::Key_N) << false;
    }
    void theReceiverQuestionAnswersToItsLetters() {
        QFETCH(int, key);
        QFETCH(bool, yes);
        Fixture f;
        QtFeedback feedback(f.window.get(), nullptr, nullptr, nullptr);
        QStringList texts;
        QTimer answerer;
        answerer.setInterval(5);
        int presses = 0;
        connect(&answerer, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) {
                return;
            }
            if (presses++ > 0) {
                box->reject(); // the letter did nothing
                return;
            }
            texts << box->button(QMessageBox::Yes)->text() << box->button(QMessageBox::No)->text();
            QTest::keyClick(box, static_cast<Qt::Key>(key), Qt::AltModifier);
            QTRY_VERIFY(!box->isVisible()); // the button's click shows for a moment first
        });
        answerer.start();
        const bool answer = feedback.AskYesNo("Overwrite?");
        QCOMPARE(texts, (QStringList{"&Yes", "&No"}));
        QCOMPARE(presses, 1);
        QCOMPARE(answer, yes);
    }

    // The window's dialogs name their inputs by the labels beside them.
    void theDialogsNameTheirInputs() {
        Fixture f;
        struct Input {
            QWidget* control;
            QString name;
        };
        TRemoteDlg remote({}, f.window.get());
        const Input inputs[] = {
            {f.window->passwordDialog()->findChild<QLineEdit*>("Password"), "Enter password:"},
            {remote.findChild<QLineEdit*>("UrlEdit"), "URL:"},
            {remote.findChild<QListWidget*>("RemoteList"),
             "Receivers behind a terminal server, probed after the local serial ports, in "
             "this order:"},
        };
        for (const Input& input : inputs) {
            QVERIFY(input.control != nullptr);
            QCOMPARE(Name(input.control), input.name);
        }
        // No other input of theirs goes unnamed.
        for (QWidget* dialog :
             std::initializer_list<QWidget*>{f.window->passwordDialog(), &remote}) {
            for (QWidget* w : dialog->findChildren<QWidget*>()) {
                if (led::window::IsInputControl(w) || qobject_cast<QListWidget*>(w)) {
                    QVERIFY2(!Name(w).isEmpty(), qPrintable(w->objectName()));
                }
            }
        }
    }
};

QTEST_MAIN(AccessibleTest)
#include "accessible_test.moc"
