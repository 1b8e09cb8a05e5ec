// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <QWindow>

#include <cmath>
#include <memory>

#include "frmair.h"
#include "hexmaskedit.h"
#include "programicon.h"
#include "qtfeedback.h"
#include "recorder.h"
#include "serialtext.h"
#include "start_image_fixture.h"
#include "window_fixture.h"

using led::test::Fixture;

class WindowTest : public QObject {
    Q_OBJECT

  private slots:
    // Builds a fresh window and walks every byte of the expected start image against the window's
    // image. QFAIL ends the test at the first mismatch, so only that offset is reported, in hex; a
    // mismatch at byte 26 reads "image differs at 0x1a".
    void startImageIsByteExact() {
        Fixture f;
        const led::Image expected = led::test::ExpectedStartImage();
        for (std::size_t i = 0; i < expected.size(); ++i) {
            if (f.window->image()[i] != expected[i]) {
                QFAIL(qPrintable(QStringLiteral("image differs at 0x%1").arg(i, 0, 16)));
            }
        }
    }

    // Checks the state of a freshly built window before any input: title, status text with its
    // leading space, an empty progress bar out of 100, the window maximized, the focus parked on
    // edtNull, and a default file named after the current directory.
    void captionStatusAndFocus() {
        Fixture f;
        QCOMPARE(f.window->windowHandle()->title(),
                 QStringLiteral("Vantorelix LED Sign(Flex) Programmer Version 2.40"));
        QCOMPARE(f.get<QLabel>("StatusPanel1")->text(), QStringLiteral(" Ready"));
        auto* pb = f.get<QProgressBar>("PB1");
        QCOMPARE(pb->value(), 0);
        QCOMPARE(pb->maximum(), 100);
        // windowState is a flag set, so the bit test passes even when other state bits are set
        // alongside maximized.
        QVERIFY(f.window->windowState() & Qt::WindowMaximized);
        QCOMPARE(QApplication::focusWidget(), f.get("edtNull"));
        QCOMPARE(f.window->startDirectory(), QDir::currentPath());
        QCOMPARE(f.window->currentFileName(), QDir::currentPath() + "/default.tbl");
        // Nothing may have been recorded while the window was built.
        QVERIFY(f.recorder.messages.empty());
    }

    // What main() does for the desktop: the window shows the program's icon (from
    // the resource linked into the program) in every rendered size, and the task
    // bar finds ledprog.desktop.
    void windowShowsTheProgramIconInEverySize() {
        // Called before the Fixture builds the window, so the window is created with the identity
        // already in place, as main() does it.
        SetDesktopIdentity();
        Fixture f;
        const QIcon icon = f.window->windowIcon();
        QVERIFY(!icon.isNull());
        // Each size must be listed among the icon's own sizes, so a size that is only scaled from
        // another one fails here.
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            QVERIFY2(icon.availableSizes().contains(QSize(size, size)),
                     qPrintable(QStringLiteral("no %1 px icon").arg(size)));
            const QImage image = icon.pixmap(QSize(size, size)).toImage();
            QCOMPARE(image.size(), QSize(size, size));
            // Counts fully opaque pixels and requires more than a third of them. At 16 px that is
            // 256 pixels, 256 / 3 = 85 in integer division, so at least 86 must be opaque.
            int opaque = 0;
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    opaque += image.pixelColor(x, y).alpha() == 255 ? 1 : 0;
                }
            }
            QVERIFY2(opaque > size * size / 3,
                     qPrintable(QStringLiteral("the %1 px icon is mostly empty").arg(size)));
        }
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("ledprog"));
    }

    void menusCaptionsAndShortcuts() {
        Fixture f;
        // One row per action: the object names of the menu and the action, the expected captions
        // with their & mnemonic markers, and the shortcut in portable text. An empty shortcut
        // string gives an empty QKeySequence, which means no shortcut.
        struct Item {
            const char* menu;
            const char* menuTitle;
            const char* action;
            const char* text;
            const char* shortcut;
        };
        const Item items[] = {
            {"File2", "&File", "Open2", "&Open", "Ctrl+O"},
            {"File2", "&File", "Save1", "&Save", "Ctrl+S"},
            {"File2", "&File", "SaveAs1", "Save &As...", "Ctrl+A"},
            {"File2", "&File", "Exit1", "E&xit", ""},
            {"EditMenu", "&Edit", "Undo1", "&Undo", "Ctrl+Z"},
            {"EditMenu", "&Edit", "Redo1", "&Redo", "Ctrl+Y"},
            {"Pager1", "&Pager", "Read1", "&Read", "F3"},
            {"Pager1", "&Pager", "Write1", "&Write", "F4"},
            {"Pager1", "&Pager", "Verify1", "&Verify", "F9"},
            {"System1", "&System", "CheckFirmware1", "&Check Firmware", ""},
            {"System1", "&System", "AdminMode1", "&Admin Mode", ""},
        };
        // Per row, checks the menu title, the action caption and the shortcut, and that the action
        // sits in that very menu rather than merely existing. On failure, the action's name is
        // shown.
        for (const Item& item : items) {
            auto* menu = f.get<QMenu>(item.menu);
            QCOMPARE(menu->title(), QString(item.menuTitle));
            auto* action = f.get<QAction>(item.action);
            QCOMPARE(action->text(), QString(item.text));
            QCOMPARE(action->shortcut(), QKeySequence(item.shortcut));
            QVERIFY2(menu->actions().contains(action), item.action);
        }
        // File has a separator between Save As... and Exit.
        const auto fileActions = f.get<QMenu>("File2")->actions();
        // Five entries are the four File actions plus one separator. Index 3 can be the separator
        // only if exactly three entries come before it.
        QCOMPARE(fileActions.size(), 5);
        QVERIFY(fileActions[3]->isSeparator());
        QCOMPARE(fileActions[3]->objectName(), QStringLiteral("N1"));
        // The menu bar's order, left to right, must be File, Edit, Pager, System.
        const auto bar = f.window->menuBar()->actions();
        QCOMPARE(bar.size(), 4);
        QCOMPARE(bar[0]->text(), QStringLiteral("&File"));
        QCOMPARE(bar[1]->text(), QStringLiteral("&Edit"));
        QCOMPARE(bar[2]->text(), QStringLiteral("&Pager"));
        QCOMPARE(bar[3]->text(), QStringLiteral("&System"));
    }

    // Alt and the underlined letter open each menu, also while a field has the focus.
    void menusOpenWithTheirMnemonics_data() {
        // The key is carried as an int and cast back to Qt::Key when it is sent.
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("menu");
        QTest::newRow("Alt+F") << int(Qt::Key_F) << "File2";
        QTest::newRow("Alt+E") << int(Qt::Key_E) << "EditMenu";
        QTest::newRow("Alt+P") << int(Qt::Key_P) << "Pager1";
        QTest::newRow("Alt+S") << int(Qt::Key_S) << "System1";
    }
    void menusOpenWithTheirMnemonics() {
        QFETCH(int, key);
        QFETCH(QString, menu);
        Fixture f;
        auto* field = f.get<QLineEdit>("edtSLC");
        // Typing into edtSLC first puts the focus in a text field, which would otherwise accept a
        // plain letter.
        led::test::TypeInto(field, QStringLiteral("12"));
        // The press goes to whichever widget holds the focus, so the mnemonic has to work from
        // inside a field.
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), Qt::AltModifier);
        auto* opened = f.get<QMenu>(menu);
        // The popup opens through the event loop, so the check polls until the menu is visible.
        QTRY_VERIFY(opened->isVisible());
        opened->close();
        QCOMPARE(field->text(), QStringLiteral("12")); // the letter went to no field
    }

    // A wheel turned over a selector the technician is not using changes nothing: not
    // the selection, not the image, not the focus. With the focus, it chooses.
    void wheelChangesOnlyTheFocusedSelector_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("band") << "cboDft";
        QTest::newRow("pair") << "cboSrtLng1";
        QTest::newRow("polarity") << "cboPolarity";
        QTest::newRow("pre-scaler") << "cboScaler";
    }
    void wheelChangesOnlyTheFocusedSelector() {
        QFETCH(QString, name);
        Fixture f;
        auto* box = f.get<QComboBox>(name);
        // GroupBox7 starts hidden (see hiddenAndShownControls). It is shown so that the pre-scaler
        // row runs against a visible box, like the other rows.
        box->window()->findChild<QWidget*>("GroupBox7")->show(); // the pre-scaler's group
        const led::Image before = f.window->image();
        const int index = box->currentIndex();
        // Builds one wheel step at the box's centre, with the vertical angle delta only and no
        // pixel delta, and sends it straight to the box. Where the pointer really is does not
        // matter.
        const auto turn = [box](int delta) {
            const QPointF at(box->width() / 2.0, box->height() / 2.0);
            QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(box, &wheel);
        };
        // Down moves to the next item, up to the one before.
        const int delta = index == 0 ? -120 : 120;
        turn(delta);
        // Without the focus, the index, the image and the modified flag must all stay as they
        // were, and the wheel must not take the focus.
        QCOMPARE(box->currentIndex(), index);
        QVERIFY(f.window->image() == before);
        QVERIFY(!box->hasFocus());
        QVERIFY(!f.window->isWindowModified());

        // Gives the focus the way a click would, then repeats the very same step.
        box->setFocus(Qt::MouseFocusReason);
        turn(delta);
        // With the focus, the step changes the selection and is written through to the image at
        // once.
        QVERIFY(box->currentIndex() != index);
        QVERIFY(f.window->image() != before);
    }

    void menuShortcutWinsOverTheFieldsOwnKeys() {
        Fixture f;
        QSignalSpy saveAs(f.get<QAction>("SaveAs1"), &QAction::triggered);
        // Ctrl+A is also the select-all key of text fields. Exactly one trigger shows the menu's
        // Save As shortcut handled it.
        QTest::keyClick(f.window.get(), Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(saveAs.count(), 1);
    }

    void hiddenAndShownControls() {
        Fixture f;
        for (const char* name : {"stcCode", "stcFeatures", "GroupBox7", "Label86", "edtORC",
                                 "Label54", "Label87", "edtReadPass", "Panel3"}) {
            // isHidden reads each widget's own hidden flag, so these checks do not depend on
            // whether the window itself is on screen.
            QVERIFY2(f.get(name)->isHidden(), name);
        }
        for (const char* name : {"grpNormal", "GroupBox1", "CheckBox18", "GroupBox2", "GroupBox3",
                                 "grpSerial", "edtSLC", "chkCtl5", "grpPara"}) {
            QVERIFY2(!f.get(name)->isHidden(), name);
        }
        QCOMPARE(f.get<QLabel>("stcCode")->text(), QStringLiteral("Capcode & Freq & Features"));
        QCOMPARE(f.get<QLabel>("stcFeatures")->text(), QStringLiteral("Serial Output Features"));
        // The configuration page lies in front of the serial-output page, same place.
        QCOMPARE(f.get("grpNormal")->geometry(), f.get("GroupBox1")->geometry());
        // childAt returns the topmost child at a point in grpNormal's parent. Finding grpNormal,
        // or something inside it, at the centre of GroupBox1's rectangle shows that grpNormal is
        // stacked in front.
        QWidget* top =
            f.get("grpNormal")->parentWidget()->childAt(f.get("GroupBox1")->geometry().center());
        QVERIFY(top == f.get("grpNormal") || f.get("grpNormal")->isAncestorOf(top));
    }

    void controlsCarryTheirCaptionsItemsAndTags() {
        Fixture f;
        // The label and check box names skip some numbers, so these tables map index i to capcode
        // i + 1. The edits, by contrast, are named Edit1 to Edit16 directly.
        const QString labels[16] = {
            "Label1",  "Label2",  "Label3",  "Label4",  "Label5",  "Label6",  "Label9",  "Label10",
            "Label11", "Label12", "Label13", "Label14", "Label17", "Label18", "Label19", "Label20"};
        const QString boxes[16] = {"CheckBox1",  "CheckBox2",  "CheckBox3",  "CheckBox4",
                                   "CheckBox5",  "CheckBox6",  "CheckBox8",  "CheckBox9",
                                   "CheckBox10", "CheckBox11", "CheckBox12", "CheckBox13",
                                   "CheckBox14", "CheckBox15", "CheckBox16", "CheckBox17"};
        for (int i = 0; i < 16; ++i) {
            auto* label = f.get<QLabel>(labels[i]);
            // Captions count from 1 and tags from 0: i = 0 expects "Capcode #1" with Tag 0.
            QCOMPARE(label->text(), QStringLiteral("Capcode #%1").arg(i + 1));
            QCOMPARE(label->property("Tag").toInt(), i);
            auto* edit = f.get<QLineEdit>(QStringLiteral("Edit%1").arg(i + 1));
            QCOMPARE(edit->property("Tag").toInt(), i);
            // Seven characters holds a capcode in its padded form, such as "0000012" in
            // enterEndsAnEntryOnEdtNull.
            QCOMPARE(edit->maxLength(), 7);
            auto* on = f.get<QCheckBox>(boxes[i]);
            QCOMPARE(on->text(), QStringLiteral("ON"));
            QCOMPARE(on->property("Tag").toInt(), i);
        }
        // The eight pair selectors, cboSrtLng1 to cboSrtLng8, carry tags 0 to 7, and each offers
        // Short then Long.
        for (int p = 0; p < 8; ++p) {
            auto* box = f.get<QComboBox>(QStringLiteral("cboSrtLng%1").arg(p + 1));
            QCOMPARE(box->property("Tag").toInt(), p);
            QCOMPARE(box->itemText(0), QStringLiteral("Short"));
            QCOMPARE(box->itemText(1), QStringLiteral("Long"));
        }
        struct Items {
            const char* name;
            QStringList items;
        };
        const Items lists[] = {
            {"cboDft",
             {"130-180MHz(5K)", "130-180MHz(6.25K)", "278-290MHz(6.25K)", "400-499MHz(12.5K)",
              "929-932MHz(12.5k)"}},
            {"cboPolarity", {"Invert", "Normal"}},
            {"ComboBox1",
             {"Capcode #01 - #04", "Capcode #05 - #08", "Capcode #09 - #12", "Capcode #13 - #16"}},
            {"ComboBox5", {"2400", "4800", "9600", "19200", "38400"}},
            {"ComboBox2", {"none", "odd", "even"}},
            {"ComboBox4", {"7", "8"}},
            {"ComboBox3", {"1", "2"}},
            {"cboScaler", {"0.1 sec", "1 sec", "5 sec", "10 sec", "20 sec", "25 sec"}},
        };
        // Compares each box's full item list, so a missing, extra or reordered item fails.
        for (const Items& list : lists) {
            auto* box = f.get<QComboBox>(list.name);
            QStringList shown;
            for (int i = 0; i < box->count(); ++i) {
                shown << box->itemText(i);
            }
            QCOMPARE(shown, list.items);
        }
        QCOMPARE(f.get<QComboBox>("ComboBox3")->property("Tag").toInt(), 1);
        QCOMPARE(f.get<QComboBox>("ComboBox4")->property("Tag").toInt(), 2);
        struct Length {
            const char* name;
            int max;
        };
        // Lengths follow the "XX;" entry format. 30 header entries take 30 × 2 + 29 separators =
        // 89 characters, and the four function command entries take 4 × 2 + 3 = 11, as in
        // "79;10;00;00".
        const Length lengths[] = {{"edtFreq", 7},     {"edtMDly", 5},      {"edtSLC", 3},
                                  {"edtORC", 3},      {"edtReadPass", 10}, {"edtOPW1", 10},
                                  {"edtOPW2", 10},    {"edtPlsPer0", 4},   {"edtPlsPer8", 4},
                                  {"edtHeader0", 89}, {"edtTimeout3", 89}, {"edtFC2", 11}};
        for (const Length& l : lengths) {
            QCOMPARE(f.get<QLineEdit>(l.name)->maxLength(), l.max);
        }
        struct Caption {
            const char* name;
            const char* text;
        };
        // "&&" in a button's caption shows one "&".
        const Caption captions[] = {
            {"chkCtl0", "Fun. Cmd. Checksum"},
            {"chkCtl1", "Fun. Cmd. Enable"},
            {"chkCtl2", "Fun. Cmd. Out Filter Disable"},
            {"chkCtl3", "Insert CR Before Detected LF"},
            {"chkCtl4", "Insert LF After Detected CR"},
            {"chkCtl5", "Serial Out Enable"},
            {"chkFunPass", "FC as a Password"},
            {"CheckBox18", "Serial O/P Vantorelix LED"},
            {"chkPower", "Power Up Output "},
            {"chkROE", "Power && Receiving Output Enable"},
            {"chkORC", "Out Of Range Output Enable"},
            {"chkOpCmd3", "Int. Fun. Cmd."},
            {"chkOutput8", "9"},
        };
        for (const Caption& c : captions) {
            QCOMPARE(f.get<QCheckBox>(c.name)->text(), QString(c.text));
        }
        // chkCtl0 to chkCtl5 carry tags equal to their number.
        for (int k = 0; k < 6; ++k) {
            QCOMPARE(f.get(QStringLiteral("chkCtl%1").arg(k))->property("Tag").toInt(), k);
        }
        // Tooltips do not treat & as a mnemonic, so a single & appears here, where the check box
        // caption needs "&&".
        QCOMPARE(
            f.get<QCheckBox>("chkROE")->toolTip(),
            QStringLiteral(
                "If \"Power & Receiving Output\" is enabled then Output 7 will be unavailable"));
        QCOMPARE(f.get<QCheckBox>("chkORC")->toolTip(),
                 QStringLiteral(
                     "If \"Out Of Range Output\" is enabled then Output 8 will be unavailable"));
        QCOMPARE(f.get<QGroupBox>("GroupBox8")->title(), QStringLiteral("Power Up Output "));
        QCOMPARE(f.get<QLabel>("lblScaler")->text(), QStringLiteral("Max.=25.5 sec"));
        QCOMPARE(f.get<QLabel>("lbl00Hz")->text(), QStringLiteral("00Hz"));
    }

    void enterEndsAnEntryOnEdtNull() {
        Fixture f;
        auto* edit = f.get<QLineEdit>("Edit1");
        edit->setText(QStringLiteral("1234567"));
        // Focusing a capcode field empties it straight away, as the next check reads right after
        // setFocus.
        edit->setFocus();
        QCOMPARE(edit->text(), QString()); // entering a capcode field empties it
        QTest::keyClicks(edit, QStringLiteral("12"));
        // Typing "12" and pressing Return stores the capcode. The field then shows it padded to
        // seven digits, "0000012".
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), f.get("edtNull"));
        // Enter is swallowed, not typed; leaving the field shows what was stored.
        QCOMPARE(edit->text(), QStringLiteral("0000012"));

        auto* opw = f.get<QLineEdit>("edtOPW1"); // no emptying on entry, Enter commits
        opw->setText(QStringLiteral("ab"));
        opw->setFocus();
        QCOMPARE(opw->text(), QStringLiteral("ab"));
        // The keypad Enter key ends an entry as Return does.
        QTest::keyClick(opw, Qt::Key_Enter);
        QCOMPARE(QApplication::focusWidget(), f.get("edtNull"));

        // Return also ends an entry in a hex field, which has no text typed in it here.
        auto* header = f.get<HexMaskEdit>("edtHeader0");
        header->setFocus();
        QTest::keyClick(header, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), f.get("edtNull"));
    }

    void mouseOverTheWindowSurfaceEndsAnEntry() {
        Fixture f;
        auto* edit = f.get<QLineEdit>("edtSLC");
        QWidget* page = f.get("grpNormal");
        // Over controls, and over the page between them, the entry goes on.
        const QPoint overControls[] = {
            edit->mapTo(f.window.get(), edit->rect().center()),
            f.get("Label22")->mapTo(f.window.get(), QPoint(2, 2)),
            page->mapTo(f.window.get(), QPoint(page->width() / 2, page->height() - 10)),
        };
        edit->setFocus();
        for (const QPoint& at : overControls) {
            QTest::mouseMove(f.window.get(), at);
            QCOMPARE(QApplication::focusWidget(), edit);
        }
        // The window's own surface, above the pages, ends it.
        QWidget* surface = f.window->centralWidget();
        // A point 2 px below the top of the central widget, centred across it, is the bare window
        // surface rather than a page.
        QTest::mouseMove(f.window.get(),
                         surface->mapTo(f.window.get(), QPoint(surface->width() / 2, 2)));
        QCOMPARE(QApplication::focusWidget(), f.get("edtNull"));
    }

    void scalingTruncatesAndUsesTheSmallerFactorForFonts() {
        Fixture f;
        const QSize designed(1000, 664);
        const QRect group(346, 6, 638, 428); // GroupBox3 as designed
        const QRect edit(102, 38, 110, 24);  // Edit1 inside it
        const qreal font = QApplication::font().pointSizeF();
        // The window leaves the maximized state so that the resize below sets its size.
        f.window->setWindowState(Qt::WindowNoState);
        for (const QSize size : {QSize(1366, 768), QSize(1920, 1080), QSize(3000, 996)}) {
            f.window->resize(size);
            // Resizing goes through the window system, so the check waits until the new size is in
            // effect.
            QTRY_COMPARE(f.window->size(), size);
            // At 1366 × 768, xs = 1.366 and ys = 768 / 664 ≈ 1.1566. GroupBox3 then becomes x 472,
            // y 6, width 871 and height 495, each truncated rather than rounded.
            const double xs = double(size.width()) / designed.width();
            const double ys = double(size.height()) / designed.height();
            auto t = [](double v) { return int(std::trunc(v)); };
            QCOMPARE(f.get("GroupBox3")->geometry(),
                     QRect(t(group.x() * xs), t(group.y() * ys), t(group.width() * xs),
                           t(group.height() * ys)));
            QCOMPARE(f.get("Edit1")->geometry(),
                     QRect(t(edit.x() * xs), t(edit.y() * ys), t(edit.width() * xs),
                           t(edit.height() * ys)));
            // Fonts use the smaller factor. At 3000 × 996, xs = 3 and ys = 1.5, so a 9 pt font
            // becomes trunc(9 × 1.5) = 13 pt, not 27 pt.
            QCOMPARE(f.get("Edit1")->font().pointSize(), t(font * std::min(xs, ys)));
            QCOMPARE(f.get("Label1")->font().pointSize(), t(font * std::min(xs, ys)));
            QVERIFY(f.get("grpNormal")->isVisible());
            QVERIFY(!f.get("GroupBox1")->isHidden());
        }
    }

    void capcodeGroupSelectorStoresThenShowsAPage() {
        Fixture f;
        // The header has a blank entry before 43, the trailer ends in a separator, and the
        // function command is all blank.
        f.get<HexMaskEdit>("edtHeader0")->setText(QStringLiteral("41;42;  ;43"));
        f.get<HexMaskEdit>("edtTrailer1")->setText(QStringLiteral("0D;0A;"));
        f.get<HexMaskEdit>("edtFC0")->setText(QStringLiteral("  ;  ;  ;  "));
        auto* selector = f.get<QComboBox>("ComboBox1");
        // setCurrentIndex does not emit activated, which Qt sends only on user interaction. The
        // signal is emitted by hand so that the page change runs.
        selector->setCurrentIndex(2);
        emit selector->activated(2);

        const led::Image& image = f.window->image();
        QCOMPARE(image[0x1F6], 2); // slot 0: 41 42, the 43 after the blank is dropped
        QCOMPARE(image[0x206], 0x41);
        QCOMPARE(image[0x207], 0x42);
        // Trailer counts sit by slot at 0x3E6 + slot and trailer bytes at 0x3F6 + 30 × slot, so
        // slot 1's first trailer byte is at 0x3F6 + 30.
        QCOMPARE(image[0x3E7], 2); // slot 1's trailer
        QCOMPARE(image[0x3F6 + 30], 0x0D);
        for (int b = 0; b < 4; ++b) {
            QCOMPARE(image[0x7EC + b], 0x00); // all-blank function command stores 00s
        }
        // Page p shows capcodes 4p + 1 to 4p + 4, so page 2 titles its groups Capcode #9 to #12,
        // matching the selector's "#09 - #12".
        QCOMPARE(f.window->currentCapcodePage(), 2);
        for (int n = 1; n <= 4; ++n) {
            QCOMPARE(f.get<QGroupBox>(QStringLiteral("grpCap%1").arg(n))->title(),
                     QStringLiteral("Capcode #%1 ( Hex Only )").arg(8 + n));
        }
        // Slot 8 is shown: no header, its start-up function command.
        QCOMPARE(f.get<HexMaskEdit>("edtHeader0")->text(),
                 QString::fromStdString(led::BlankEntryField(30)));
        QCOMPARE(f.get<HexMaskEdit>("edtFC0")->text(), QStringLiteral("79;10;00;00"));

        // Back to page 0: what was stored is shown in its stored form.
        selector->setCurrentIndex(0);
        emit selector->activated(0);
        // The stored header is 41 42 followed by blanks. The 43 that came after the blank entry
        // was not kept, so it does not come back.
        QVERIFY(f.get<HexMaskEdit>("edtHeader0")->text().startsWith(QStringLiteral("41;42;  ;  ")));
        QCOMPARE(f.get<QGroupBox>("grpCap1")->title(), QStringLiteral("Capcode #1 ( Hex Only )"));
    }

    void mouseOverTheSerialPageStoresAndReshowsIt() {
        Fixture f;
        auto* header = f.get<HexMaskEdit>("edtHeader2");
        // "4 " is a one-digit entry and is stored as 0x04. The blank entry after it ends the
        // header, so 7F is dropped and the count for slot 2 is 1.
        header->setText(QStringLiteral("4 ;  ;7F"));
        QWidget* page = f.get("GroupBox1");
        // GroupBox1 lies behind grpNormal (see hiddenAndShownControls), so a real pointer move
        // there would reach grpNormal. The event is therefore sent to the serial page directly.
        QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), page->mapToGlobal(QPointF(2, 2)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(page, &move);
        QCOMPARE(f.window->image()[0x1F6 + 2], 1);
        QCOMPARE(f.window->image()[0x206 + 60], 0x04);
        QVERIFY(header->text().startsWith(QStringLiteral("04;  ;  ")));
    }

    void longPairHidesTheSecondGroupAndCopiesTheFirst() {
        Fixture f;
        // What switching pair #1/#2 to Long leaves behind: the selector on Long and
        // capcode #2's ON box disabled.
        f.get<QComboBox>("cboSrtLng1")->setCurrentIndex(1);
        f.get<QCheckBox>("CheckBox2")->setEnabled(false);
        // Redrawing page 0 with pair #1/#2 on Long hides capcode #2's group and disables its
        // header field.
        f.window->ShowSerialOutputPage(0);
        QVERIFY(f.get("grpCap2")->isHidden());
        QVERIFY(!f.get("grpCap1")->isHidden());
        QVERIFY(!f.get("edtHeader1")->isEnabled());

        f.get<HexMaskEdit>("edtHeader0")->setText(QStringLiteral("AA;BB;"));
        f.get<QCheckBox>("chkOpCmd0")->setChecked(true);
        // Storing page 0 writes slot 0 and copies it into slot 1. The count at 0x1F7 and the
        // header bytes at 0x224 = 0x206 + 30 are slot 1's.
        f.window->StoreSerialOutputPage(0);
        const led::Image& image = f.window->image();
        QCOMPARE(image[0x1F7], 2);
        QCOMPARE(image[0x224], 0xAA);
        QCOMPARE(image[0x225], 0xBB);
        QCOMPARE(image[0x7DD], 0x01);
        // The block at 0x7F0 lies four bytes after slot 0's at 0x7EC. Only the first byte of the
        // two is compared here.
        QCOMPARE(image[0x7F0], image[0x7EC]);
    }

    void refreshDropsUnstoredPageEdits() {
        Fixture f;
        auto* selector = f.get<QComboBox>("ComboBox1");
        // Changing the page stores the page being left, then shows page 1 (capcodes #5 to #8).
        selector->setCurrentIndex(1);
        emit selector->activated(1);
        f.get<HexMaskEdit>("edtHeader0")->setText(QStringLiteral("11;22;"));
        // The edit to slot 4's header is never stored, so the refresh discards it and returns to
        // page 0 with the selector back on the first item.
        f.window->RefreshAllFields();
        QCOMPARE(f.window->currentCapcodePage(), 0);
        QCOMPARE(selector->currentIndex(), 0);
        // 0x1F6 + 4 is slot 4's header count, which is still zero.
        QCOMPARE(f.window->image()[0x1F6 + 4], 0); // slot 4 never stored
    }
};

// The window's own message boxes: title, icon and buttons of each kind.
class FeedbackBoxTest : public QObject {
    Q_OBJECT

    struct Seen {
        // Holds what the next message box showed: its title, text, icon and standard buttons.
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
    };

    // Inspects the next modal box and presses the given button.
    static void answerNextBox(Seen& seen, QMessageBox::StandardButton press) {
        // Message and AskYesNo block until their box closes, so the inspection is queued on the
        // event loop. It fires inside the box's own modal loop. seen is captured by reference and
        // stays alive because the caller is still waiting in that call.
        QTimer::singleShot(0, [&seen, press] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box != nullptr);
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            seen.buttons = box->standardButtons();
            // Clicking the chosen button closes the box, and the blocking call returns with that
            // answer.
            box->button(press)->click();
        });
    }

  private slots:
    void messageKinds_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("icon");
        // Only the Plain kind has no icon. The other three kinds use Warning and are titled with
        // their own names.
        QTest::newRow("plain") << int(led::MessageKind::Plain) << "Dodu DOZ Arar"
                               << int(QMessageBox::NoIcon);
        QTest::newRow("TRV") << int(led::MessageKind::Trv) << "TRV" << int(QMessageBox::Warning);
        QTest::newRow("Orvel") << int(led::MessageKind::Orvel) << "Orvel"
                               << int(QMessageBox::Warning);
        QTest::newRow("Password") << int(led::MessageKind::Password) << "Password"
                                  << int(QMessageBox::Warning);
    }
    void messageKinds() {
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(int, icon);
        QWidget parent;
        // Only a parent is given. These rows raise message boxes and touch no status label, bar or
        // action.
        QtFeedback feedback(&parent, nullptr, nullptr, nullptr);
        Seen seen;
        // The answer is armed before the call, because the call does not return until the box is
        // closed.
        answerNextBox(seen, QMessageBox::Ok);
        feedback.Message(static_cast<led::MessageKind>(kind), "Open Error!\n/tmp/x.tbl");
        QCOMPARE(seen.title, title);
        QCOMPARE(int(seen.icon), icon);
        QCOMPARE(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        // The text, line break included, reaches the box unchanged.
        QCOMPARE(seen.text, QStringLiteral("Open Error!\n/tmp/x.tbl"));
    }

    void questionIsYesNoCaptionedVersion() {
        QWidget parent;
        QtFeedback feedback(&parent, nullptr, nullptr, nullptr);
        Seen seen;
        answerNextBox(seen, QMessageBox::Yes);
        // Yes makes AskYesNo return true, and No on the second call makes it return false.
        QVERIFY(feedback.AskYesNo("Write anyway?"));
        QCOMPARE(seen.title, QStringLiteral("Version"));
        QCOMPARE(seen.icon, QMessageBox::Warning);
        QCOMPARE(seen.buttons, QMessageBox::Yes | QMessageBox::No);
        answerNextBox(seen, QMessageBox::No);
        QVERIFY(!feedback.AskYesNo("Write anyway?"));
    }

    void statusProgressAndWriteItem() {
        QWidget parent;
        QLabel status;
        QProgressBar bar;
        QAction write(nullptr);
        QtFeedback feedback(&parent, &status, &bar, &write);
        feedback.SetStatus(" Read ......");
        QCOMPARE(status.text(), QStringLiteral(" Read ......"));
        // After the maximum is set to 4100, the steps of 27 and 1 bring the count to 28. The bar
        // may still show less at this point.
        feedback.SetProgressMax(4100);
        feedback.SetProgress(0);
        feedback.AdvanceProgress(27);
        feedback.AdvanceProgress(1);
        QVERIFY(bar.value() <= 28);
        // The bar catches up with the count while the link pumps the window's events.
        QTRY_COMPARE((feedback.Pump(), bar.value()), 28);
        feedback.AdvanceProgress(10000); // never past the maximum, and the end shows at once
        QCOMPARE(bar.value(), 4100);
        // Setting the progress to 0 shows at once.
        feedback.SetProgress(0);
        QCOMPARE(bar.value(), 0);
        // The write action handed to the constructor is what gets disabled.
        feedback.EnableWrite(false);
        QVERIFY(!write.isEnabled());
    }
};

// Runs both test objects under one QApplication. Each sits in its own block, so it is destroyed
// before the next one runs.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    int status = 0;
    {
        WindowTest window;
        // qExec returns the number of failed tests. OR-ing keeps the status nonzero if either
        // object failed: 1 failure and 2 failures give 3.
        status |= QTest::qExec(&window, argc, argv);
    }
    {
        FeedbackBoxTest boxes;
        status |= QTest::qExec(&boxes, argc, argv);
    }
    return status;
}

#include "window_test.moc"
