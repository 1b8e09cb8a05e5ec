// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "hexmaskedit.h"

// Checks that HexMaskEdit keeps a fixed template of two-character entries joined by semicolons,
// and that typing overwrites the template instead of inserting into it.
class HexMaskEditTest : public QObject {
    Q_OBJECT

  private slots:
    void emptyFieldIsTheBlankTemplate() {
        HexMaskEdit edit;
        // 89 characters is 30 entries of two characters plus 29 separators; with 4 entries that
        // becomes 4*3-1 = 11.
        QCOMPARE(edit.text().size(), 89);
        QCOMPARE(edit.maxLength(), 89);
        edit.setEntries(4);
        QCOMPARE(edit.text(), QStringLiteral("  ;  ;  ;  "));
        QCOMPARE(edit.maxLength(), 11);
    }

    void setTextPadsAShorterList() {
        HexMaskEdit edit;
        edit.setEntries(4);
        edit.setText(QStringLiteral("41;42;"));
        QCOMPARE(edit.text(), QStringLiteral("41;42;  ;  "));
        // A trailing separator after the last entry is dropped, so the text keeps its template
        // length.
        edit.setText(QStringLiteral("77;10;00;00;"));
        QCOMPARE(edit.text(), QStringLiteral("77;10;00;00"));
    }

    void typingFollowsTheKeyFilter_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("hex digits skip the separators") << "4142"
                                                        << "41;42;  ;  ";
        QTest::newRow("lower case shows upper case") << "0d0a"
                                                     << "0D;0A;  ;  ";
        // Of "G 4;x1", only 4 and 1 are hex digits, so together they fill entry 0 as "41".
        QTest::newRow("other characters are dropped") << "G 4;x1"
                                                      << "41;  ;  ;  ";
        QTest::newRow("typing past the end is ignored") << "0102030405"
                                                        << "01;02;03;04";
    }
    void typingFollowsTheKeyFilter() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        HexMaskEdit edit;
        edit.setEntries(4);
        QTest::keyClicks(&edit, typed);
        QCOMPARE(edit.text(), shown);
    }

    void typingOverwritesAndBackspaceBlanks() {
        HexMaskEdit edit;
        edit.setEntries(4);
        edit.setText(QStringLiteral("77;10;00;00"));
        // Position 3 is the first character of entry 1, so typing "2" overwrites the 1 in "10".
        edit.setCursorPosition(3);
        QTest::keyClicks(&edit, QStringLiteral("2"));
        QCOMPARE(edit.text(), QStringLiteral("77;20;00;00"));
        // Backspace turns the character before the cursor into a space instead of removing it, so
        // the first press blanks the 2 just typed and the length stays 11.
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QTest::keyClick(&edit, Qt::Key_Backspace); // over the separator, into entry 0
        QCOMPARE(edit.text(), QStringLiteral("7 ; 0;00;00"));
        QCOMPARE(edit.text().size(), 11);
    }

    void enterIsReportedNotTyped() {
        HexMaskEdit edit;
        edit.setEntries(4);
        int entered = 0;
        connect(&edit, &HexMaskEdit::enterPressed, [&] { ++entered; });
        // Return emits enterPressed once and leaves the blank template as it was.
        QTest::keyClick(&edit, Qt::Key_Return);
        QCOMPARE(entered, 1);
        QCOMPARE(edit.text(), QStringLiteral("  ;  ;  ;  "));
    }

    void pasteTypesOnlyHexDigits() {
        HexMaskEdit edit;
        edit.setEntries(4);
        // Paste is filtered like typing: the separators and "zz" are dropped, and lower case shows
        // as upper case.
        QApplication::clipboard()->setText(QStringLiteral("0d;0a;zz"));
        QTest::keySequence(&edit, QKeySequence::Paste);
        QCOMPARE(edit.text(), QStringLiteral("0D;0A;  ;  "));
    }
};

QTEST_MAIN(HexMaskEditTest)
#include "hexmaskedit_test.moc"
