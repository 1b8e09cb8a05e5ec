// SPDX-License-Identifier: GPL-3.0-or-later
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "hexmaskedit.h"
#include "passworddlg.h"
#include "settings.h"
#include "window_fixture.h"

using led::MessageKind;
using led::test::Choose;
using led::test::Commit;
using led::test::Fixture;
using led::test::RecordedMessage;
using led::test::TypeInto;

namespace {

// Types a whole entry into a field and ends it with Enter.
void Enter(QLineEdit* field, const QString& text) {
    TypeInto(field, text);
    Commit(field);
}

QColor TextColour(QWidget* w) {
    return w->palette().color(QPalette::WindowText);
}

} // namespace

// Each slot builds its own Fixture, so every data row starts from a fresh window and image. The
// checks drive widgets by object name, then read the effect back from the window's image bytes and
// from the recorder's messages.
class SettingsTest : public QObject {
    Q_OBJECT

  private slots:
    // The stored column is the byte at 0x82C followed by the two bytes at 0x833 and 0x834, low
    // byte first. For example, 300 is 0x012C, so the row expects 0x01 at 0x82C, then 0x2C and
    // 0x01. 65000 is 0xFDE8, so it gives 0x01, 0xE8, 0xFD. Entries "-3" and "-1" draw different
    // messages: the range message for the first, the not-a-number message for the second.
    void messageDelay_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("kind"); // -1: no message
        QTest::addColumn<QString>("message");
        QTest::addColumn<QByteArray>("stored"); // 0x82C, 0x833, 0x834
        // These are the zeros that a fresh image holds at the three offsets. The "0" row leaves
        // the same bytes, so storing zero cannot be told apart from storing nothing.
        const QByteArray unchanged("\x00\x00\x00", 3);
        QTest::newRow("65000") << "65000" << -1 << "" << QByteArray("\x01\xE8\xFD", 3);
        QTest::newRow("0") << "0" << -1 << "" << unchanged;
        QTest::newRow("300") << "300" << -1 << "" << QByteArray("\x01\x2C\x01", 3);
        QTest::newRow("65001") << "65001" << int(MessageKind::Trv)
                               << "Please insert a number between 0 and 65000 !" << unchanged;
        QTest::newRow("-3") << "-3" << int(MessageKind::Trv)
                            << "Please insert a number between 0 and 65000 !" << unchanged;
        QTest::newRow("abc") << "abc" << int(MessageKind::Plain) << "Please insert a numeric!"
                             << unchanged;
        QTest::newRow("-1") << "-1" << int(MessageKind::Plain) << "Please insert a numeric!"
                            << unchanged;
        QTest::newRow("empty") << "" << -1 << "" << unchanged;
    }
    void messageDelay() {
        QFETCH(QString, typed);
        QFETCH(int, kind);
        QFETCH(QString, message);
        QFETCH(QByteArray, stored);
        Fixture f;
        auto* field = f.get<QLineEdit>("edtMDly");
        Enter(field, typed);
        const led::Image& image = f.window->image();
        // The two separate places are joined into one three-byte array so that a row is checked in
        // a single comparison.
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(&image[0x82C]), 1) +
                     QByteArray(reinterpret_cast<const char*>(&image[0x833]), 2),
                 stored);
        // A negative kind marks a row that must raise no message.
        if (kind < 0) {
            QVERIFY(f.recorder.messages.empty());
            // A stored value stays as typed; an empty entry shows the stored one.
            QCOMPARE(field->text(), typed.isEmpty() ? QStringLiteral("0") : typed);
        } else {
            // A refused row gives exactly one message, of the row's kind and with the row's text.
            QCOMPARE(f.recorder.messages,
                     (std::vector<RecordedMessage>{
                         {static_cast<MessageKind>(kind), message.toStdString()}}));
            QCOMPARE(QApplication::focusWidget(), field); // back in the field
        }
    }

    // edtSLC keeps one byte at 0x1F3, so 255 is its largest value, and "007" is stored as 7.
    // Refused rows expect the byte the fresh image already had: 0 for edtSLC, 5 for the hidden
    // edtORC at 0x006.
    void numericFields_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("offset");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("stored");
        QTest::newRow("255") << "edtSLC" << 0x1F3 << "255" << -1 << 255;
        QTest::newRow("007") << "edtSLC" << 0x1F3 << "007" << -1 << 7;
        QTest::newRow("256") << "edtSLC" << 0x1F3 << "256" << int(MessageKind::Trv) << 0;
        QTest::newRow("-5") << "edtSLC" << 0x1F3 << "-5" << int(MessageKind::Trv) << 0;
        QTest::newRow("-1") << "edtSLC" << 0x1F3 << "-1" << int(MessageKind::Plain) << 0;
        QTest::newRow("abc") << "edtSLC" << 0x1F3 << "abc" << int(MessageKind::Plain) << 0;
        QTest::newRow("hidden time-out") << "edtORC" << 0x006 << "30" << -1 << 30;
        QTest::newRow("hidden, refused")
            << "edtORC" << 0x006 << "300" << int(MessageKind::Trv) << 5;
    }
    void numericFields() {
        QFETCH(QString, name);
        QFETCH(int, offset);
        QFETCH(QString, typed);
        QFETCH(int, kind);
        QFETCH(int, stored);
        Fixture f;
        auto* field = f.get<QLineEdit>(name);
        // The field's visibility is remembered so that it can be restored at the end, leaving the
        // window as the fixture built it.
        const bool hidden = field->isHidden();
        field->show(); // the hidden field still works when it is reached
        Enter(field, typed);
        // The image byte is widened to int so that it compares with the row's stored column.
        QCOMPARE(int(f.window->image()[static_cast<std::size_t>(offset)]), stored);
        if (kind < 0) {
            QVERIFY(f.recorder.messages.empty());
            QCOMPARE(field->text(), typed); // "007" stays as typed ...
            // The refresh rewrites the field from the image, which turns "007" into "7".
            f.window->RefreshAllFields();
            QCOMPARE(field->text(), QString::number(stored)); // ... until the next refresh
        } else {
            QCOMPARE(f.recorder.messages.size(), std::size_t(1));
            QCOMPARE(int(f.recorder.messages[0].kind), kind);
            QCOMPARE(field->text(), QString()); // focus back in the field, emptied
        }
        field->setHidden(hidden);
    }

    // Page 1 is chosen and a header is put in the widget without committing it. Then an empty
    // entry in another field triggers a refresh. That refresh must return to page 0, put the
    // selector back to 0 and leave the image's byte at 0x1F6 + 4 at zero.
    void errorPathsDropUnstoredPageEdits() {
        Fixture f;
        Choose(f.get<QComboBox>("ComboBox1"), 1);
        // setText does not end the entry, so the header exists only in the widget, never in the
        // image.
        f.get<HexMaskEdit>("edtHeader0")->setText(QStringLiteral("11;22;"));
        Enter(f.get<QLineEdit>("edtSLC"), QString()); // empty: a refresh, nothing stored
        QCOMPARE(f.window->currentCapcodePage(), 0);
        QCOMPARE(f.get<QComboBox>("ComboBox1")->currentIndex(), 0);
        QCOMPARE(f.window->image()[0x1F6 + 4], 0);
        QCOMPARE(f.get<QLineEdit>("edtSLC")->text(), QStringLiteral("0"));
    }

    // Periods are counted in units of the pre-scaler. 15 at "0.1 sec" is 1.5 s, and switching to
    // "1 sec" stores 1, dropping the half second. Then 30 at "1 sec" is 30 s, which would be 300
    // tenths. That does not fit a byte, so it is held at 255, that is 25.5 s. The label shows the
    // new maximum each time.
    void preScalerConvertsPeriods() {
        Fixture f;
        led::Image& image = f.window->image();
        auto* scaler = f.get<QComboBox>("cboScaler");
        image[0x1E0] = 15; // 1.5 s
        image[0x1E1] = 10; // 1 s
        Choose(scaler, 1); // "1 sec"
        QCOMPARE(image[0x1F5], 10);
        QCOMPARE(image[0x1E0], 1);
        QCOMPARE(image[0x1E1], 1);
        QCOMPARE(f.get<QLabel>("lblScaler")->text(), QStringLiteral("Max.=255 sec"));
        QCOMPARE(f.get<QLineEdit>("edtPlsPer0")->text(), QStringLiteral("1"));
        image[0x1E0] = 30; // 30 s
        Choose(scaler, 0); // back to "0.1 sec": 25.5 s is the longest
        QCOMPARE(image[0x1E0], 255);
        QCOMPARE(f.get<QLineEdit>("edtPlsPer0")->text(), QStringLiteral("25.5"));
        QCOMPARE(f.get<QLabel>("lblScaler")->text(), QStringLiteral("Max.=25.5 sec"));
        image[0x1E2] = 77;
        // Choosing the current item again converts nothing, so a value that would change under any
        // conversion stays 77.
        Choose(scaler, 0); // the item already selected changes nothing
        QCOMPARE(image[0x1E2], 77);
    }

    // Each maximum is 255 units of its pre-scaler: 25.5 is 255 × 0.1, and 1275, 2550, 5100 and
    // 6375 are 255 × 5, 10, 20 and 25. Typing the maximum stores 255 at 0x1E4. One more is refused
    // with a message naming the maximum, and the stored 255 stays.
    void periodEntriesAtEachPreScaler() {
        Fixture f;
        f.get("GroupBox7")->show();
        auto* scaler = f.get<QComboBox>("cboScaler");
        auto* field = f.get<QLineEdit>("edtPlsPer4");
        const char* maxima[] = {"25.5", "255", "1275", "2550", "5100", "6375"};
        const char* above[] = {"25.6", "256", "1276", "2551", "5101", "6376"};
        for (int item = 0; item < 6; ++item) {
            Choose(scaler, item);
            f.recorder.messages.clear();
            Enter(field, maxima[item]);
            QVERIFY2(f.window->image()[0x1E4] == 255, maxima[item]);
            QCOMPARE(field->text(), QString(maxima[item]));
            Enter(field, above[item]);
            QCOMPARE(f.recorder.messages,
                     (std::vector<RecordedMessage>{
                         {MessageKind::Trv,
                          std::string("Please insert a number between 0 and ") + maxima[item]}}));
            QCOMPARE(f.window->image()[0x1E4], 255);
        }
        Choose(scaler, 0);
        // At "0.1 sec", 1.55 is 15.5 units. 15 is stored and the field shows 1.5, so the fraction
        // is cut, not rounded.
        Enter(field, QStringLiteral("1.55"));
        QCOMPARE(f.window->image()[0x1E4], 15);
        QCOMPARE(field->text(), QStringLiteral("1.5"));
        // Texts the key filter lets through but that are no number.
        for (const char* typed : {".", "1.2."}) {
            f.recorder.messages.clear();
            Enter(field, typed);
            QCOMPARE(f.recorder.messages.size(), std::size_t(1));
            QCOMPARE(f.recorder.messages[0].kind, MessageKind::Trv);
            QCOMPARE(f.window->image()[0x1E4], 15);
        }
        // The key filter.
        f.recorder.messages.clear();
        // The filter drops the letter as it is typed and reports it once, so only "1" stays in the
        // field.
        TypeInto(field, QStringLiteral("1a"));
        QCOMPARE(field->text(), QStringLiteral("1"));
        QCOMPARE(f.recorder.messages,
                 (std::vector<RecordedMessage>{{MessageKind::Trv, "Please insert a numeric !"}}));
    }

    // Password 1 keeps its length at 0x7C6 and its characters from 0x7C7, so the tenth character,
    // 'J', lands at 0x7D0. Password 2's length follows at 0x7D1. For "x&y", three characters fill
    // 0x7D2 to 0x7D4, and 0x7D5 stays zero.
    void passwordFields() {
        Fixture f;
        const led::Image& image = f.window->image();
        f.get("GroupBox7")->show();
        f.get("edtReadPass")->show();
        Enter(f.get<QLineEdit>("edtOPW1"), QStringLiteral("ABCDEFGHIJ"));
        QCOMPARE(image[0x7C6], 10);
        QCOMPARE(image[0x7D0], 'J');
        QCOMPARE(image[0x7D1], 0); // password 2's length untouched
        Enter(f.get<QLineEdit>("edtOPW2"), QStringLiteral("x&y"));
        QCOMPARE(image[0x7D1], 3);
        QCOMPARE(image[0x7D5], 0);

        auto* read = f.get<QLineEdit>("edtReadPass");
        Enter(read, QStringLiteral("1234567"));
        Enter(read, QStringLiteral("12"));
        // The shorter read password writes only its own characters and a closing zero. The later
        // bytes of the longer one stay behind, and the refresh reads up to the first zero, which
        // gives "12".
        const std::uint8_t expected[] = {'1', '2', 0, '4', '5', '6', '7', 0};
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(image[0x83C + i], expected[i]);
        }
        f.window->RefreshAllFields();
        QCOMPARE(read->text(), QStringLiteral("12"));
        QCOMPARE(f.get<QLineEdit>("edtOPW2")->text(), QStringLiteral("x&y"));
        // The read password takes digits and "." only.
        TypeInto(read, QStringLiteral("1x"));
        QCOMPARE(read->text(), QStringLiteral("1"));
        QCOMPARE(f.recorder.messages.back(),
                 (RecordedMessage{MessageKind::Trv, "Please insert a numeric !"}));
    }

    // All four combinations of the two boxes are run, because the command widgets depend on both
    // of them.
    void enablingMatrix_data() {
        QTest::addColumn<bool>("serialOut");
        QTest::addColumn<bool>("funCmdEnable");
        QTest::newRow("out on, commands off") << true << false;
        QTest::newRow("out on, commands on") << true << true;
        QTest::newRow("out off, commands off") << false << false;
        QTest::newRow("out off, commands on") << false << true;
    }
    void enablingMatrix() {
        QFETCH(bool, serialOut);
        QFETCH(bool, funCmdEnable);
        Fixture f;
        f.get<QCheckBox>("chkCtl1")->setChecked(funCmdEnable);
        f.get<QCheckBox>("chkCtl5")->setChecked(serialOut);
        // Each box writes 1 or 0 to its own byte: chkCtl5 to 0x839, chkCtl1 to 0x82F.
        QCOMPARE(f.window->image()[0x839], serialOut ? 1 : 0);
        QCOMPARE(f.window->image()[0x82F], funCmdEnable ? 1 : 0);
        const QColor black(0, 0, 0), grey(0x80, 0x80, 0x80);
        QCOMPARE(f.get("grpPara")->isEnabled(), serialOut);
        // isEnabled alone does not show the greyed look, so the group's window-text colour is
        // checked as well.
        QCOMPARE(TextColour(f.get("grpPara")), serialOut ? black : grey);
        for (const char* name : {"ComboBox1", "edtMDly", "ComboBox5", "chkCtl2", "CheckBox18"}) {
            QCOMPARE(f.get(name)->isEnabled(), serialOut);
        }
        for (int g = 1; g <= 4; ++g) {
            QWidget* group = f.get(QStringLiteral("grpCap%1").arg(g));
            QCOMPARE(group->isEnabled(), serialOut);
            QCOMPARE(TextColour(group), serialOut ? black : grey);
        }
        // The command widgets are enabled only when output is on and chkCtl1 is clear. With both
        // boxes checked, they are disabled.
        const bool commands = serialOut && !funCmdEnable;
        for (int g = 0; g < 4; ++g) {
            QCOMPARE(f.get(QStringLiteral("chkOpCmd%1").arg(g))->isEnabled(), commands);
            QCOMPARE(f.get(QStringLiteral("edtFC%1").arg(g))->isEnabled(), commands);
        }
        QVERIFY(f.get("chkCtl5")->isEnabled()); // never disables itself
    }

    // CheckBox18 starts checked. Clearing it writes 0xFF at 0x15, and baud item 2 writes 52 at
    // 0x03. Checking it again writes 0x00 and forces the baud selector to 19200, which is 25 at
    // 0x03.
    void ledSignOptionAndUartSelectors() {
        Fixture f;
        led::Image& image = f.window->image();
        auto* led = f.get<QCheckBox>("CheckBox18");
        auto* baud = f.get<QComboBox>("ComboBox5");
        QVERIFY(led->isChecked());
        led->setChecked(false);
        QCOMPARE(image[0x15], 0xFF);
        Choose(baud, 2);
        QCOMPARE(image[0x03], 52);
        led->setChecked(true);
        QCOMPARE(image[0x15], 0x00);
        QCOMPARE(baud->currentText(), QStringLiteral("19200"));
        QCOMPARE(image[0x03], 25);

        Choose(f.get<QComboBox>("ComboBox2"), 2);
        QCOMPARE(image[0x17], 0x45);
        Choose(f.get<QComboBox>("ComboBox4"), 1);
        QCOMPARE(image[0x19], 8);
        Choose(f.get<QComboBox>("ComboBox3"), 1);
        QCOMPARE(image[0x18], 2);

        // An image with the LED option on is shown, and kept, at 19200 baud when the
        // box was clear before the refresh.
        led->setChecked(false);
        // The image now claims the LED option with 104 at 0x03. The refresh checks the box and
        // rewrites 0x03 to 25.
        image[0x15] = 0x00;
        image[0x03] = 104;
        f.window->RefreshAllFields();
        QVERIFY(led->isChecked());
        QCOMPARE(image[0x03], 25);
        QCOMPARE(baud->currentText(), QStringLiteral("19200"));

        // Values no item stands for leave the selectors and the image alone.
        image[0x17] = 0x00;
        image[0x18] = 7;
        f.window->RefreshAllFields();
        QCOMPARE(f.get<QComboBox>("ComboBox2")->currentText(), QStringLiteral("even"));
        QCOMPARE(f.get<QComboBox>("ComboBox3")->currentIndex(), -1);
        QCOMPARE(image[0x17], 0x00);
    }

    // 0xAF has bit 0x10 clear, so chkOutput8 shows unchecked, and checking it gives 0xBF.
    // chkOutput0 and chkOutput6 set bits 0 and 6 of 0x837: 0x01, then 0x41. chkPower, chkROE,
    // chkORC and chkFunPass store inverted: checked is 0x00, and clearing chkPower writes 0xFF.
    void outputBoxes() {
        Fixture f;
        led::Image& image = f.window->image();
        image[0x838] = 0xAF;
        f.window->RefreshAllFields();
        QVERIFY(!f.get<QCheckBox>("chkOutput8")->isChecked());
        f.get<QCheckBox>("chkOutput8")->setChecked(true);
        QCOMPARE(image[0x838], 0xBF);
        f.get<QCheckBox>("chkOutput0")->setChecked(true);
        QCOMPARE(image[0x837], 0x01);
        f.get<QCheckBox>("chkOutput6")->setChecked(true);
        QCOMPARE(image[0x837], 0x41);
        QVERIFY(f.get<QCheckBox>("chkPower")->isChecked());
        f.get<QCheckBox>("chkPower")->setChecked(false);
        QCOMPARE(image[0x83B], 0xFF);
        f.get<QCheckBox>("chkROE")->setChecked(true);
        QCOMPARE(image[0x00A], 0x00);
        f.get<QCheckBox>("chkORC")->setChecked(true);
        QCOMPARE(image[0x014], 0x00);
        f.get<QCheckBox>("chkFunPass")->setChecked(true);
        QCOMPARE(image[0x847], 0x00);
        f.get<QCheckBox>("chkCtl3")->setChecked(true);
        QCOMPARE(image[0x831], 0x01);
    }

    // The values reach widgets that are hidden when the window shows. 33 at 0x1E8 appears as
    // "3.3", in tenths of a second at the fixture's pre-scaler.
    void hiddenControlsCarryTheirValues() {
        Fixture f;
        led::Image& image = f.window->image();
        image[0x006] = 9;
        led::StoreReadPassword(image, "4.2");
        led::StoreFunctionPassword(image, 2, "PW");
        image[0x1E8] = 33;
        f.window->RefreshAllFields();
        QCOMPARE(f.get<QLineEdit>("edtORC")->text(), QStringLiteral("9"));
        QCOMPARE(f.get<QLineEdit>("edtReadPass")->text(), QStringLiteral("4.2"));
        QCOMPARE(f.get<QLineEdit>("edtOPW2")->text(), QStringLiteral("PW"));
        QCOMPARE(f.get<QLineEdit>("edtPlsPer8")->text(), QStringLiteral("3.3"));
        QVERIFY(f.get("edtORC")->isHidden());
        QVERIFY(f.get("GroupBox7")->isHidden());
    }
};

// The Admin Mode dialog, driven as a technician would drive it.
class AdminModeTest : public QObject {
    Q_OBJECT

    // Opens the dialog from the menu and, once it is up, types `text` and presses `key`.
    static void Unlock(Fixture& f, const QString& text, Qt::Key key, QString* shown = nullptr) {
        // trigger() below blocks inside the dialog's modal loop, so the zero-delay timer runs only
        // once that loop is spinning. f is still alive when it fires.
        QTimer::singleShot(0, [&f, text, key, shown] {
            auto* dialog = qobject_cast<TPasswordDlg1*>(QApplication::activeModalWidget());
            QVERIFY(dialog != nullptr);
            auto* field = dialog->findChild<QLineEdit*>("Password");
            // The text is read before it is overwritten, so the caller sees what the dialog kept
            // from its last opening.
            if (shown != nullptr) {
                *shown = field->text();
            }
            field->setText(text);
            QTest::keyClick(field, key);
            // Return and Enter accept, and Escape rejects. Each must close the dialog before
            // trigger() returns.
            QVERIFY(!dialog->isVisible());
        });
        f.get<QAction>("AdminMode1")->trigger();
    }

  private slots:
    // The dialog is checked as the window holds it, without opening it.
    void dialogLooksAsItShould() {
        Fixture f;
        TPasswordDlg1* dialog = f.window->passwordDialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Password Dialog"));
        QCOMPARE(dialog->findChild<QLabel*>("Label1")->text(), QStringLiteral("Enter password:"));
        QCOMPARE(dialog->findChild<QLineEdit*>("Password")->echoMode(), QLineEdit::Password);
        QVERIFY(dialog->findChild<QPushButton*>("OKBtn")->isDefault());
        QCOMPARE(dialog->findChild<QPushButton*>("CancelBtn")->text(), QStringLiteral("Cancel"));
    }

    // The comparison is exact: a change of case, a trailing blank or nothing at all are each
    // refused.
    void wrongPasswords_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("other case") << "mirk_oza";
        QTest::newRow("trailing blank") << "Mirk_Oza ";
        QTest::newRow("empty") << "";
    }
    void wrongPasswords() {
        QFETCH(QString, typed);
        Fixture f;
        QString shown;
        Unlock(f, typed, Qt::Key_Return);
        QVERIFY(f.get("Panel3")->isHidden());
        QCOMPARE(f.recorder.messages,
                 (std::vector<RecordedMessage>{{MessageKind::Password, "Password Error!"}}));
        // Escape closes this second opening without acting. Its field shows what was left after
        // the refusal.
        Unlock(f, QStringLiteral("x"), Qt::Key_Escape, &shown);
        QCOMPARE(shown, QString()); // the refused text was emptied
    }

    // activated is emitted by hand because setCurrentIndex alone does not emit it, and the band
    // handler must run while the panel is hidden. CheckBox18 is hidden here so that the unlock is
    // seen showing it again.
    void rightPasswordShowsTheCurrentSynthesizerValues() {
        Fixture f;
        // Changed while locked: the hidden panel is kept current.
        auto* band = f.get<QComboBox>("cboDft");
        band->setCurrentIndex(4);
        emit band->activated(4);
        f.get("CheckBox18")->hide();
        Unlock(f, QStringLiteral("Mirk_Oza"), Qt::Key_Enter);
        QVERIFY(!f.get("Panel3")->isHidden());
        QVERIFY(!f.get("CheckBox18")->isHidden());
        QCOMPARE(f.get<QLabel>("lblMULT")->text(), QStringLiteral("5"));
        QCOMPARE(f.get<QLabel>("lblPLLN")->text(), QStringLiteral("008E2080"));
        QVERIFY(f.recorder.messages.empty());
        // The next opening shows the text again; a wrong one keeps the panel open.
        QString shown;
        // A wrong password after an unlock raises one message and keeps the panel shown.
        Unlock(f, QStringLiteral("nope"), Qt::Key_Return, &shown);
        QCOMPARE(shown, QStringLiteral("Mirk_Oza"));
        QVERIFY(!f.get("Panel3")->isHidden());
        QCOMPARE(f.recorder.messages.size(), std::size_t(1));
    }

    // Escape cancels even with the right text: the panel stays hidden and no message appears.
    void escapeCancels() {
        Fixture f;
        Unlock(f, QStringLiteral("Mirk_Oza"), Qt::Key_Escape);
        QVERIFY(f.get("Panel3")->isHidden());
        QVERIFY(f.recorder.messages.empty());
    }
};

// Both test objects share one QApplication. Each runs in its own block, so it is destroyed before
// the next starts. The two results are OR-ed, so the status is nonzero if either run failed.
int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    int status = 0;
    {
        SettingsTest settings;
        status |= QTest::qExec(&settings, argc, argv);
    }
    {
        AdminModeTest admin;
        status |= QTest::qExec(&admin, argc, argv);
    }
    return status;
}

#include "settings_test.moc"
