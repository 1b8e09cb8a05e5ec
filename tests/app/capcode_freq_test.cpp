// SPDX-License-Identifier: GPL-3.0-or-later
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "capcode.h"
#include "synth.h"
#include "window_fixture.h"

using led::MessageKind;
using led::test::Choose;
using led::test::Commit;
using led::test::Fixture;
using led::test::RecordedMessage;
using led::test::TypeInto;

namespace {

QString OnBoxName(int i) {
    return QStringLiteral("CheckBox%1").arg(i < 6 ? i + 1 : i + 2);
}
QString LabelName(int i) {
    return QStringLiteral("Label%1").arg(i < 6 ? i + 1 : (i < 12 ? i + 3 : i + 5));
}

std::optional<std::uint64_t> Stored(const Fixture& f, int i) {
    return led::ShowCapcode(f.window->image(), static_cast<std::size_t>(i)).number;
}

} // namespace

class CapcodeFrequencyTest : public QObject {
    Q_OBJECT

  private slots:
    void startWindowShowsTheStartImage() {
        Fixture f;
        QCOMPARE(f.get<QComboBox>("cboDft")->currentText(), QStringLiteral("400-499MHz(12.5K)"));
        QCOMPARE(f.get<QLineEdit>("edtFreq")->text(), QStringLiteral("4620000"));
        QCOMPARE(f.get<QComboBox>("cboPolarity")->currentText(), QStringLiteral("Normal"));
        for (int i = 0; i < 16; ++i) {
            const QString expected = i == 0 ? "1234567" : i == 1 ? "1234560" : "0000001";
            QCOMPARE(f.get<QLineEdit>(QStringLiteral("Edit%1").arg(i + 1))->text(), expected);
            QCOMPARE(f.get<QCheckBox>(OnBoxName(i))->isChecked(), i < 2);
            QVERIFY(f.get<QLineEdit>(QStringLiteral("Edit%1").arg(i + 1))->isEnabled());
        }
        for (int p = 0; p < 8; ++p) {
            QCOMPARE(f.get<QComboBox>(QStringLiteral("cboSrtLng%1").arg(p + 1))->currentText(),
                     QStringLiteral("Short"));
        }
        const led::Image& image = f.window->image();
        for (int k = 0; k < 8; ++k) {
            QCOMPARE(image[0x82 + 4 * k], 0x01);
            QCOMPARE(image[0x83 + 4 * k], 0x00);
        }
        // The synthesizer panel is hidden but current.
        QVERIFY(f.get("Panel3")->isHidden());
        QCOMPARE(f.get<QLabel>("lblPLLR")->text(), QStringLiteral("000300"));
        QCOMPARE(f.get<QLabel>("lblPLLN")->text(), QStringLiteral("0044D800"));
        QCOMPARE(f.get<QLabel>("lblMULT")->text(), QStringLiteral("3"));
        QCOMPARE(f.get<QLabel>("lblCHANNEL")->text(), QStringLiteral("12.5KHz"));
    }

    void imageFollowsTheFieldKeystrokeByKeystroke() {
        Fixture f;
        auto* field = f.get<QLineEdit>("Edit3");
        field->setFocus(Qt::MouseFocusReason);
        QCOMPARE(field->text(), QString()); // entering empties the field
        QCOMPARE(*Stored(f, 2), 1u);        // ... but not the image
        const std::pair<char, std::uint64_t> steps[] = {
            {'2', 2}, {'0', 20}, {'3', 203}, {'9', 2039}};
        for (const auto& [key, stored] : steps) {
            QTest::keyClick(field, key);
            QCOMPARE(*Stored(f, 2), stored);
        }
        Commit(field);
        QCOMPARE(field->text(), QStringLiteral("0002039"));
        QVERIFY(f.recorder.messages.empty());
    }

    // A refused entry (a key that is no digit or goes over the field's limit while
    // typing, or a number that stores nothing when the entry ends) leaves the
    // records, the ON bits and the nibble mask as they were when the field was
    // entered, although the prefixes typed before were stored on the way.
    void refusedEntriesLeaveTheCapcodesAsBefore_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("pairLong");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("commit");
        QTest::addColumn<QString>("message");
        const QString overShort = "Please insert a number between 0000007 to 2031615";
        const QString overLong = "Please insert a number between 0000007 to 4291000000";
        const QString gap = " is no capcode: Short capcodes are 0 to 2031614, Long capcodes "
                            "2101249 to 4291000000 (in the first capcode of a Long pair)";
        QTest::newRow("letter") << "Edit5" << false << "12a" << false << "Please insert a numeric!";
        QTest::newRow("blank") << "Edit5" << false << "7 " << false << "Please insert a numeric!";
        QTest::newRow("letter in a long pair")
            << "Edit5" << true << "4x" << false << "Please insert a numeric!";
        QTest::newRow("over the short limit")
            << "Edit5" << false << "2050000" << false << overShort;
        QTest::newRow("second of a short pair")
            << "Edit6" << false << "2031616" << false << overShort;
        QTest::newRow("over the long limit")
            << "Edit5" << true << "4291000001" << false << overLong;
        QTest::newRow("ten nines") << "Edit5" << true << "9999999999" << false << overLong;
        QTest::newRow("gap in a short pair")
            << "Edit7" << false << "2031615" << true << "2031615" + gap;
        QTest::newRow("gap in the second field")
            << "Edit6" << false << "2031615" << true << "2031615" + gap;
        QTest::newRow("gap in a long pair")
            << "Edit5" << true << "2050000" << true << "2050000" + gap;
    }
    void refusedEntriesLeaveTheCapcodesAsBefore() {
        QFETCH(QString, field);
        QFETCH(bool, pairLong);
        QFETCH(QString, typed);
        QFETCH(bool, commit);
        QFETCH(QString, message);
        Fixture f;
        // Capcodes #5 and #6 on; for a long pair, #5 holds a long number whose ON bit
        // #6 shares, which a short prefix typed on the way clears.
        f.get<QCheckBox>(OnBoxName(4))->click();
        f.get<QCheckBox>(OnBoxName(5))->click();
        if (pairLong) {
            Choose(f.get<QComboBox>("cboSrtLng3"), 1);
            TypeInto(f.get<QLineEdit>("Edit5"), QStringLiteral("3000000"));
            Commit(f.get<QLineEdit>("Edit5"));
        }
        QVERIFY(f.recorder.messages.empty());
        const led::CapcodeTable before = led::SaveCapcodeTable(f.window->image());
        auto* edit = f.get<QLineEdit>(field);
        const QString shown = edit->text();

        TypeInto(edit, typed);
        if (commit) {
            Commit(edit);
        }
        QCOMPARE(f.recorder.messages,
                 (std::vector<RecordedMessage>{{MessageKind::Plain, message.toStdString()}}));
        QVERIFY(led::SaveCapcodeTable(f.window->image()) == before);
        QCOMPARE(QApplication::focusWidget(), edit);
        // A refused key or entry hands the field back empty, and leaving it so shows
        // the capcode as it was.
        QCOMPARE(edit->text(), QString());
        Commit(edit);
        QCOMPARE(edit->text(), shown);
        QCOMPARE(f.recorder.messages.size(), std::size_t(1));
        QVERIFY(led::SaveCapcodeTable(f.window->image()) == before);
    }

    // What counts is the entry as a whole when it ends, although the image follows
    // the field keystroke by keystroke: a field emptied again, or left with Escape,
    // keeps the capcodes it was entered with; after a refused key the field is empty
    // for a new entry. Keys: '\b' Backspace, '\t' Tab, '\r' Return, '\x1b' Escape.
    void theWholeEntryCountsWhenItEnds_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("pairLong");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<qulonglong>("stored"); // 0: the capcodes as they were
        QTest::addColumn<int>("messages");
        QTest::newRow("typed and erased, Tab") << "Edit4" << false << "9\b\t" << 0ull << 0;
        QTest::newRow("typed and erased, Return") << "Edit4" << false << "9\b\r" << 0ull << 0;
        QTest::newRow("typed, Escape") << "Edit4" << false << "7\x1b" << 0ull << 0;
        QTest::newRow("several digits, Escape") << "Edit4" << false << "1234\x1b" << 0ull << 0;
        QTest::newRow("erased in part") << "Edit4" << false << "95\b\t" << 9ull << 0;
        QTest::newRow("refused key, then Backspace") << "Edit4" << false << "12a\b\t" << 0ull << 1;
        QTest::newRow("refused key, then a number") << "Edit4" << false << "12a34\t" << 34ull << 1;
        QTest::newRow("refused key, then Escape") << "Edit4" << false << "12a5\x1b" << 0ull << 1;
        QTest::newRow("long pair, typed and erased") << "Edit3" << true << "5\b\r" << 0ull << 0;
        QTest::newRow("long pair, Escape") << "Edit3" << true << "25\x1b" << 0ull << 0;
    }
    void theWholeEntryCountsWhenItEnds() {
        QFETCH(QString, field);
        QFETCH(bool, pairLong);
        QFETCH(QString, keys);
        QFETCH(qulonglong, stored);
        QFETCH(int, messages);
        Fixture f;
        f.get<QCheckBox>(OnBoxName(2))->click();
        if (pairLong) {
            // #3 holds a long number whose ON bit #4 shares; a short prefix clears it.
            Choose(f.get<QComboBox>("cboSrtLng2"), 1);
            TypeInto(f.get<QLineEdit>("Edit3"), QStringLiteral("3000000"));
            Commit(f.get<QLineEdit>("Edit3"));
        }
        f.window->Save1Click(); // the configuration kept: "*" tells of any change
        const led::CapcodeTable before = led::SaveCapcodeTable(f.window->image());
        auto* edit = f.get<QLineEdit>(field);
        const QString shown = edit->text();
        const int i = field.mid(4).toInt() - 1;

        edit->setFocus(Qt::MouseFocusReason);
        for (const QChar key : keys) {
            QWidget* to = QApplication::focusWidget();
            switch (key.unicode()) {
            case '\b':
                QTest::keyClick(to, Qt::Key_Backspace);
                break;
            case '\t':
                QTest::keyClick(to, Qt::Key_Tab);
                break;
            case '\r':
                QTest::keyClick(to, Qt::Key_Return);
                break;
            case 0x1b:
                QTest::keyClick(to, Qt::Key_Escape);
                break;
            default:
                QTest::keyClick(to, key.toLatin1());
                if (key.isLetter()) {
                    // A refused key: the field is empty for the next one.
                    QCOMPARE(QApplication::focusWidget(), edit);
                    QCOMPARE(edit->text(), QString());
                }
            }
        }
        QVERIFY(QApplication::focusWidget() != edit);
        QCOMPARE(int(f.recorder.messages.size()), messages);
        if (stored == 0) {
            QVERIFY(led::SaveCapcodeTable(f.window->image()) == before);
            QCOMPARE(edit->text(), shown);
            QVERIFY(!f.window->isWindowModified());
        } else {
            QCOMPARE(Stored(f, i), std::optional<std::uint64_t>(stored));
            QCOMPARE(edit->text(), QStringLiteral("%1").arg(stored, 7, 10, QLatin1Char('0')));
        }
    }

    // After a refusal the next number typed is stored.
    void aNumberTypedAfterARefusalIsStored() {
        Fixture f;
        auto* edit = f.get<QLineEdit>("Edit7");
        TypeInto(edit, QStringLiteral("2031615"));
        Commit(edit);
        QCOMPARE(f.recorder.messages.size(), std::size_t(1));
        QTest::keyClicks(edit, QStringLiteral("2031614"));
        Commit(edit);
        QCOMPARE(*Stored(f, 6), 2031614u);
        QCOMPARE(edit->text(), QStringLiteral("2031614"));
        QCOMPARE(f.recorder.messages.size(), std::size_t(1));
    }

    void switchingAPairLongAndBackShort() {
        Fixture f;
        const led::Image& image = f.window->image();
        // Long while the first field holds a short number: the number stays a short
        // word, the second member is disabled and switched off.
        Choose(f.get<QComboBox>("cboSrtLng1"), 1);
        QCOMPARE(image[0x83A] & 0x01, 0x01);
        QCOMPARE(*Stored(f, 0), 1234567u);
        QCOMPARE(image[0xA1] & 0x40, 0);
        QVERIFY(!f.get("Edit2")->isEnabled());
        QVERIFY(!f.get(OnBoxName(1))->isEnabled());
        QVERIFY(!f.get(LabelName(1))->isEnabled());
        QCOMPARE(image[0x63], 0x01);
        QVERIFY(f.get("grpCap2")->isHidden());
        QCOMPARE(f.get<QLineEdit>("Edit1")->property("typingLimit").toInt(), 10);

        // A long number fills both records and carries #1's ON bit to #2.
        TypeInto(f.get<QLineEdit>("Edit1"), QStringLiteral("2101249"));
        Commit(f.get<QLineEdit>("Edit1"));
        QCOMPARE(f.get<QLineEdit>("Edit1")->text(), QStringLiteral("0002101249"));
        QCOMPARE(image[0xA1], 0x40);
        QCOMPARE(image[0xA3], 0x01);
        QCOMPARE(image[0xA5], 0x5F);
        QCOMPARE(image[0xA7], 0xFE);
        QCOMPARE(image[0x63], 0x03);

        // Back to Short: the bit clears, but the first number is encoded long again
        // and the display selects Long once more.
        Choose(f.get<QComboBox>("cboSrtLng1"), 0);
        QCOMPARE(image[0x83A] & 0x01, 0x00);
        QCOMPARE(f.get<QComboBox>("cboSrtLng1")->currentText(), QStringLiteral("Long"));
        QCOMPARE(*Stored(f, 0), 2101249u);
        QVERIFY(!f.get("Edit2")->isEnabled());
        // The long number is never cut by the typing limit.
        QCOMPARE(f.get<QLineEdit>("Edit1")->text(), QStringLiteral("0002101249"));
    }

    void onBoxesStoreTheirBitAndTheNibbleMask() {
        Fixture f;
        const led::Image& image = f.window->image();
        f.get<QCheckBox>(OnBoxName(2))->click(); // capcode #3 = 1: nibble 0
        QCOMPARE(image[0x63], 0x07);
        QCOMPARE(image[0x82], 0x01);
        QCOMPARE(image[0x83], 0x01);
        QCOMPARE(image[0x9F], 0x01);
        f.get<QCheckBox>(OnBoxName(9))->click(); // capcode #10: bit 1 of 0x62
        QCOMPARE(image[0x62], 0x02);
        f.get<QCheckBox>(OnBoxName(0))->click();
        f.get<QCheckBox>(OnBoxName(1))->click();
        QCOMPARE(image[0x82], 0x00); // only nibble 0 left
    }

    void aDisplayPutsEveryPairsControlsInStep() {
        Fixture f;
        Choose(f.get<QComboBox>("cboSrtLng4"), 1);
        QVERIFY(!f.get("Edit8")->isEnabled());
        // An image (a file, a receiver) in which pair 4 is Short again.
        led::Image next = led::StartImage();
        f.window->image() = next;
        f.window->RefreshAllFields();
        QVERIFY(f.get("Edit8")->isEnabled());
        QVERIFY(f.get(OnBoxName(7))->isEnabled());
        QCOMPARE(f.get<QLineEdit>("Edit7")->property("typingLimit").toInt(), 7);
        QCOMPARE(f.get<QComboBox>("cboSrtLng4")->currentText(), QStringLiteral("Short"));
        QCOMPARE(f.window->image(), next);
    }

    void aPairLongByItsBitAloneDisablesItsSecondMember() {
        Fixture f;
        led::Image next = led::StartImage();
        led::SetPairLong(next, 1, true); // records stay short
        f.window->image() = next;
        f.window->RefreshAllFields();
        QCOMPARE(f.get<QComboBox>("cboSrtLng2")->currentText(), QStringLiteral("Long"));
        QVERIFY(!f.get("Edit4")->isEnabled());
        QVERIFY(!f.get(OnBoxName(3))->isEnabled());
        QVERIFY(!f.get(LabelName(3))->isEnabled());
        QCOMPARE(f.get<QLineEdit>("Edit3")->property("typingLimit").toInt(), 10);
        QCOMPARE(f.get<QLineEdit>("Edit3")->text(), QStringLiteral("0000001"));
    }

    void frequenciesOfOddDataAreShownWhole() {
        Fixture f;
        led::WriteBigEndian(f.window->image(), 0x10, 4, 0xFFFFFF80);
        f.window->RefreshAllFields();
        QCOMPARE(f.get<QLineEdit>("edtFreq")->text(), QStringLiteral("28399597"));
        // What a technician types is still limited to 7 digits.
        TypeInto(f.get<QLineEdit>("edtFreq"), QStringLiteral("462000012"));
        QCOMPARE(f.get<QLineEdit>("edtFreq")->text(), QStringLiteral("4620000"));
    }

    void longRecordsMatchingNoFormAreShownRawAndKept() {
        Fixture f;
        led::Image& image = f.window->image();
        led::WriteRecord(image, 4, {0x010000, true});
        led::WriteRecord(image, 5, {0x000005, true});
        led::SetPairLong(image, 2, true);
        const led::Image before = image;
        f.window->RefreshAllFields();
        QCOMPARE(f.get<QLineEdit>("Edit5")->text(), QStringLiteral("010000:000005"));
        QCOMPARE(f.get<QComboBox>("cboSrtLng3")->currentText(), QStringLiteral("Long"));
        QCOMPARE(image, before);
    }

    void bandSelectionAndFrequencyEntries() {
        Fixture f;
        const led::Image& image = f.window->image();
        Choose(f.get<QComboBox>("cboDft"), 2);
        QCOMPARE(image[0x0B], 2);
        QCOMPARE(led::Pllr(image), 0x400u);
        QCOMPARE(f.get<QLineEdit>("edtFreq")->text(), QStringLiteral("2780125"));
        QCOMPARE(f.get<QLabel>("lblCHANNEL")->text(), QStringLiteral("9.375KHz"));
        QCOMPARE(f.get<QLabel>("lblMULT")->text(), QStringLiteral("3"));

        auto* freq = f.get<QLineEdit>("edtFreq");
        TypeInto(freq, QStringLiteral("2790125")); // 1 MHz on: not a 9.375 kHz channel
        Commit(freq);
        QCOMPARE(f.recorder.messages.back(),
                 (RecordedMessage{MessageKind::Trv, "Channel Spacing Error!"}));
        QCOMPARE(QApplication::focusWidget(), freq); // back in the field, emptied
        QCOMPARE(freq->text(), QString());
        QCOMPARE(led::PllnWord(image), 0x00357600u);

        QTest::keyClicks(freq, QStringLiteral("2770000"));
        Commit(freq);
        QCOMPARE(f.recorder.messages.back(),
                 (RecordedMessage{MessageKind::Trv,
                                  "Frequency setting error( 2780000 < = Frequency < = 2900000 )"}));
        QTest::keyClicks(freq, QStringLiteral("2780500")); // +37.5 kHz = 4 channels
        Commit(freq);
        QCOMPARE(freq->text(), QStringLiteral("2780500"));
        QCOMPARE(led::PllnWord(image), 27376u << 7);

        // Empty: the stored frequency comes back, nothing changes.
        TypeInto(freq, QString());
        Commit(freq);
        QCOMPARE(freq->text(), QStringLiteral("2780500"));

        // The key filter drops letters with a message; "." passes but is no integer.
        const std::size_t before = f.recorder.messages.size();
        TypeInto(freq, QStringLiteral("27x"));
        QCOMPARE(freq->text(), QStringLiteral("27"));
        QCOMPARE(f.recorder.messages.size(), before + 1);
        QCOMPARE(f.recorder.messages.back(),
                 (RecordedMessage{MessageKind::Trv, "Please insert a numeric !"}));
        QTest::keyClicks(freq, QStringLiteral(".5"));
        Commit(freq);
        QCOMPARE(f.recorder.messages.back(),
                 (RecordedMessage{MessageKind::Plain, "'27.5' is not a valid integer value"}));
        QCOMPARE(freq->text(), QStringLiteral("2780500"));

        // Choosing the band already selected restores its defaults.
        Choose(f.get<QComboBox>("cboDft"), 2);
        QCOMPARE(freq->text(), QStringLiteral("2780125"));
    }

    void polarityShowsAndStores() {
        Fixture f;
        led::Image& image = f.window->image();
        image[0x32] = 0x01;
        f.window->RefreshAllFields();
        QCOMPARE(f.get<QComboBox>("cboPolarity")->currentText(), QStringLiteral("Normal"));
        QCOMPARE(image[0x32], 0x01); // showing changes nothing
        Choose(f.get<QComboBox>("cboPolarity"), 1);
        QCOMPARE(image[0x32], 0x03);
        Choose(f.get<QComboBox>("cboPolarity"), 0);
        QCOMPARE(image[0x32], 0x00);
    }

    void aZeroDividerShowsRawValuesAndRefusesFrequencies() {
        Fixture f;
        led::Image& image = f.window->image();
        led::WriteBigEndian(image, 0x0C, 3, 0);
        f.window->RefreshAllFields();
        QCOMPARE(f.get<QLabel>("lblPLLR")->text(), QStringLiteral("000000"));
        QCOMPARE(f.get<QLabel>("lblPLLN")->text(), QStringLiteral("0044D800"));
        QCOMPARE(f.get<QLineEdit>("edtFreq")->text(), QString());
        const led::Image before = image;
        TypeInto(f.get<QLineEdit>("edtFreq"), QStringLiteral("4620000"));
        Commit(f.get<QLineEdit>("edtFreq"));
        QCOMPARE(f.recorder.messages.size(), std::size_t(1));
        QCOMPARE(f.recorder.messages[0].kind, MessageKind::Trv);
        QCOMPARE(image, before);
        // Choosing a band brings a usable divider back.
        Choose(f.get<QComboBox>("cboDft"), 3);
        QCOMPARE(f.get<QLineEdit>("edtFreq")->text(), QStringLiteral("4620000"));
    }

    void aBandIndexOutsideTheTableShowsNoBand() {
        Fixture f;
        f.window->image()[0x0B] = 7;
        f.window->RefreshAllFields();
        QCOMPARE(f.get<QComboBox>("cboDft")->currentIndex(), -1);
        QCOMPARE(f.window->mult(), std::uint8_t(3));
    }
};

QTEST_MAIN(CapcodeFrequencyTest)
#include "capcode_freq_test.moc"
