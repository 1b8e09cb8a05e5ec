// SPDX-License-Identifier: GPL-3.0-or-later
// The window as a desktop program: a table named on the command line, the File
// menu's recent tables and tables dropped on the window, through the real window
// (and its own message boxes where a rule shows one).
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QSettings>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "capcode.h"
#include "child.h"
#include "frmair.h"
#include "image.h"
#include "real_boxes.h"
#include "recorder.h"
#include "settings_aside.h"
#include "tablefile.h"
#include "window_fixture.h"

using led::MessageKind;
using led::test::RecordedMessage;

namespace {

const QString kCaption = QStringLiteral("Vantorelix LED Sign(Flex) Programmer Version 2.40");

QByteArray Bytes(const led::Image& image) {
    return QByteArray(reinterpret_cast<const char*>(image.data()), image.size());
}

void Put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray Slurp(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A table whose first capcode tells it from every other.
led::Image TableWith(std::uint32_t capcode) {
    led::Image image = led::StartImage();
    led::StoreCapcode(image, 0, capcode, false);
    return image;
}

void PutTable(const QString& path, std::uint32_t capcode) {
    Put(path, Bytes(TableWith(capcode)));
}

// A window started as `ledprog FILE` would start it (FILE as typed, relative to the
// folder it starts in), its messages recorded and its own questions answered from
// a script.
struct Started {
    QTemporaryDir dir;
    QString oldCwd = QDir::currentPath();
    led::test::Recorder recorder;
    QStringList questions;
    std::vector<QMessageBox::StandardButton> answers;
    QStringList dialogAnswers; // Open and Save As dialogs, in order; empty cancels
    std::unique_ptr<TfrmAir> window;

    explicit Started(const QString& startFile = {},
                     const std::function<void(const QDir&)>& prepare = {}) {
        led::test::KeepSettingsAside();
        if (prepare) {
            prepare(QDir(dir.path()));
        }
        QDir::setCurrent(dir.path());
        window = std::make_unique<TfrmAir>();
        window->setFeedback(&recorder);
        window->setStartFile(startFile);
        window->setQuestionRunner([this](QMessageBox& box) {
            questions << box.text();
            if (answers.empty()) {
                return int(box.standardButton(box.escapeButton()));
            }
            const auto answer = answers.front();
            answers.erase(answers.begin());
            return int(answer);
        });
        window->setFileDialogRunner([this](QFileDialog&) {
            return dialogAnswers.isEmpty() ? QString() : dialogAnswers.takeFirst();
        });
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    ~Started() {
        window.reset();
        QDir::setCurrent(oldCwd);
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    QString caption() const { return window->windowHandle()->title(); }
    QString capcode1() const { return window->findChild<QLineEdit*>("Edit1")->text(); }
    void trigger(const QString& action) {
        led::test::Control<QAction>(window.get(), action)->trigger();
    }
    void open(const QString& path) {
        dialogAnswers << path;
        trigger("Open2");
    }
    void saveAs(const QString& path) {
        dialogAnswers << path;
        trigger("SaveAs1");
    }
    // A technician's edit: the sequential lock time.
    void edit() {
        auto* field = led::test::Control<QLineEdit>(window.get(), "edtSLC");
        led::test::TypeInto(field, QStringLiteral("42"));
        led::test::Commit(field);
        QVERIFY(window->HasUnsavedEdits());
    }
};

// The File menu's recent items, as shown: their texts in order.
QStringList RecentItems(const TfrmAir& window) {
    QStringList texts;
    for (QAction* action : window.findChild<QMenu*>("File2")->actions()) {
        if (action->objectName().startsWith(QLatin1String("RecentFile"))) {
            texts << action->text();
        }
    }
    return texts;
}

std::vector<RecordedMessage> OpenError(const QString& path, const std::string& why) {
    return {{MessageKind::Orvel, "Open Error!\n" + path.toStdString() + ": " + why}};
}

// A drag of `urls` entering `target` and dropped there: whether the window took
// the drag, and whether it took the drop.
struct DropResult {
    bool entered = false;
    bool dropped = false;
};
DropResult Drop(QWidget* target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    // File managers offer the names as text too, which a field would take.
    QStringList names;
    for (const QUrl& url : urls) {
        names << (url.isLocalFile() ? url.toLocalFile() : url.toString());
    }
    data.setText(names.join('\n'));
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data,
                          Qt::LeftButton, Qt::NoModifier);
    enter.setAccepted(false);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data,
                    Qt::LeftButton, Qt::NoModifier);
    drop.setAccepted(false);
    QApplication::sendEvent(target, &drop);
    DropResult result{enter.isAccepted(), drop.isAccepted()};
    // A drop taken opens its table once the drop has ended.
    QCoreApplication::processEvents();
    return result;
}

} // namespace

class DesktopFilesTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { QSettings(QStringLiteral("ledprog"), QStringLiteral("ledprog")).clear(); }

    // ledprog FILE: the table opens in place of default.tbl (which is there too), the
    // caption names it, and it heads the recent tables.
    void aTableNamedAtStartOpensInsteadOfDefaultTable() {
        Started s(QStringLiteral("sub/mine.tbl"), [](const QDir& d) {
            d.mkdir("sub");
            PutTable(d.filePath("sub/mine.tbl"), 1234321);
            PutTable(d.filePath("default.tbl"), 7654321);
        });
        const QString path = s.path("sub/mine.tbl");
        QVERIFY(s.recorder.messages.empty());
        QCOMPARE(s.capcode1(), QStringLiteral("1234321"));
        QCOMPARE(s.window->currentFileName(), path);
        QCOMPARE(s.caption(), kCaption + " - [" + path + "]");
        QVERIFY(!s.window->HasUnsavedEdits());
        QCOMPARE(TfrmAir::RecentFiles(), QStringList{path});

        // Save writes the named table, not default.tbl.
        s.edit();
        s.trigger("Save1");
        QVERIFY(s.recorder.messages.empty());
        QCOMPARE(led::ReadTableFile(QFile::encodeName(path).toStdString())
                     .data[led::field::kSequentialLock],
                 42);
        QCOMPARE(Slurp(s.path("default.tbl")), Bytes(TableWith(7654321)));
    }

    // A named table that cannot be opened says why as Open does; the window starts
    // empty (not with default.tbl), and Save then writes the named file.
    void aTableNamedAtStartThatCannotBeOpenedSaysWhy_data() {
        QTest::addColumn<QByteArray>("content"); // empty: no such file
        QTest::addColumn<QString>("why");
        QTest::newRow("missing") << QByteArray() << "No such file or directory";
        QTest::newRow("short") << QByteArray(10, '\x55')
                               << "10 bytes; a table file holds 4100 bytes";
    }
    void aTableNamedAtStartThatCannotBeOpenedSaysWhy() {
        QFETCH(QByteArray, content);
        QFETCH(QString, why);
        const led::Image startImage = Started().window->image();
        Started s(QStringLiteral("named.tbl"), [&](const QDir& d) {
            PutTable(d.filePath("default.tbl"), 7654321);
            if (!content.isEmpty()) {
                Put(d.filePath("named.tbl"), content);
            }
        });
        const QString path = s.path("named.tbl");
        QCOMPARE(s.recorder.messages, OpenError(path, why.toStdString()));
        QVERIFY(s.window->image() == startImage);
        QCOMPARE(s.caption(), kCaption);
        QCOMPARE(s.window->currentFileName(), path);
        QVERIFY(TfrmAir::RecentFiles().isEmpty());

        s.trigger("Save1");
        QCOMPARE(s.recorder.messages.size(), std::size_t(1));
        QCOMPARE(Slurp(path).left(int(led::kImageSize)), Bytes(s.window->image()));
        QCOMPARE(s.caption(), kCaption + " - [" + path + "]");
        QCOMPARE(Slurp(s.path("default.tbl")), Bytes(TableWith(7654321)));
    }

    // A table this user may read but not write opens; Save then says why and leaves
    // it as it was.
    void aReadOnlyTableNamedAtStartOpensAndSaveIsRefused() {
        Started s(QStringLiteral("locked.tbl"),
                  [](const QDir& d) { PutTable(d.filePath("locked.tbl"), 1234321); });
        const QString path = s.path("locked.tbl");
        QCOMPARE(s.capcode1(), QStringLiteral("1234321"));
        QVERIFY(s.recorder.messages.empty());
        const QByteArray name = QFile::encodeName(path);
        QCOMPARE(::chmod(name.constData(), 0444), 0);
        // Root writes any file: the save runs as an ordinary user, in a folder of its
        // own as a technician's is.
        const bool root = ::geteuid() == 0;
        if (root) {
            QCOMPARE(::chown(QFile::encodeName(s.dir.path()).constData(), led::test::kNobody,
                             led::test::kNoGroup),
                     0);
            QCOMPARE(::chown(name.constData(), led::test::kNobody, led::test::kNoGroup), 0);
            QCOMPARE(::seteuid(led::test::kNobody), 0);
        }
        s.edit();
        s.trigger("Save1");
        if (root) {
            QCOMPARE(::seteuid(0), 0);
        }
        QCOMPARE(s.recorder.messages,
                 (std::vector<RecordedMessage>{
                     {MessageKind::Orvel,
                      "Save Error!\n" + path.toStdString() + ": Permission denied"}}));
        QCOMPARE(Slurp(path), Bytes(TableWith(1234321)));
        QVERIFY(s.window->HasUnsavedEdits());
    }

    // With the window's own box: the message comes up while the window starts, and
    // the window takes input once it is answered.
    void aMissingTableNamedAtStartWithTheWindowsOwnBox() {
        QTemporaryDir elsewhere;
        const QString path = elsewhere.filePath("gone.tbl");
        led::test::RealBoxes w(path);
        QCOMPARE(w.shown, QStringList{"Open Error!\n" + path + ": No such file or directory"});
        QCOMPARE(w.window->currentFileName(), path);
        QVERIFY(w.window->isVisible());
    }

    // The program itself: one table at most, and no option it does not know.
    void theProgramRefusesWhatItCannotStartWith_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("said");
        QTest::newRow("two tables") << QStringList{"a.tbl", "b.tbl"}
                                    << "ledprog: one table file at a time ('a.tbl', then "
                                       "'b.tbl')\nTry 'ledprog --help' for more information.\n";
        QTest::newRow("unknown option") << QStringList{"--frobnicate"}
                                        << "ledprog: unknown option '--frobnicate'\nTry "
                                           "'ledprog --help' for more information.\n";
    }
    void theProgramRefusesWhatItCannotStartWith() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, said);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.start(LEDPROG_PROGRAM, arguments);
        QVERIFY(program.waitForFinished(30000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 2);
        // After what Qt may have said of the environment.
        const QString err = QString::fromLocal8Bit(program.readAllStandardError());
        QVERIFY2(err.endsWith(said), qPrintable(err));
    }

    // Opened and saved tables, newest first, eight at most, each once; the menu shows
    // them with the mnemonics 1 to 8 between Save As... and Exit.
    void recentTablesAreTheLastEightOpenedOrSaved() {
        Started s;
        QVERIFY(RecentItems(*s.window).isEmpty());
        QStringList expected;
        for (int i = 1; i <= 10; ++i) {
            const QString path = s.path(QStringLiteral("t%1.tbl").arg(i));
            if (i % 2 == 0) {
                s.saveAs(path);
            } else {
                PutTable(path, 1000000 + i);
                s.open(path);
            }
            expected.prepend(path);
        }
        // Opened again: back on top, not twice.
        s.open(s.path("t5.tbl"));
        expected.removeAll(s.path("t5.tbl"));
        expected.prepend(s.path("t5.tbl"));
        expected.resize(TfrmAir::kRecentFilesMax);
        QVERIFY(s.recorder.messages.empty());
        QCOMPARE(TfrmAir::RecentFiles(), expected);

        QStringList items;
        for (int i = 0; i < expected.size(); ++i) {
            items << QStringLiteral("&%1 %2").arg(i + 1).arg(QDir::toNativeSeparators(expected[i]));
        }
        QCOMPARE(RecentItems(*s.window), items);
        const auto actions = s.window->findChild<QMenu*>("File2")->actions();
        QCOMPARE(actions.size(), 5 + 8 + 1);
        QCOMPARE(actions[2]->objectName(), QStringLiteral("SaveAs1"));
        QVERIFY(actions[3]->isSeparator());
        QCOMPARE(actions[4]->objectName(), QStringLiteral("RecentFile1"));
        QVERIFY(actions[12]->isSeparator());
        QCOMPARE(actions[13]->objectName(), QStringLiteral("Exit1"));

        // Chosen from the menu: opened, and on top.
        s.trigger("RecentFile4");
        QCOMPARE(s.window->currentFileName(), expected[3]);
        QCOMPARE(TfrmAir::RecentFiles().constFirst(), expected[3]);

        // Another window of this user sees the list.
        Started other;
        QCOMPARE(RecentItems(*other.window).size(), TfrmAir::kRecentFilesMax);
    }

    // An '&' in a name is shown, not taken as a mnemonic.
    void aRecentTableNameShowsItsAmpersand() {
        Started s;
        const QString path = s.path("A&B.tbl");
        s.saveAs(path);
        QCOMPARE(RecentItems(*s.window),
                 QStringList{"&1 " + QDir::toNativeSeparators(path).replace("&", "&&")});
    }

    // A recent table that is gone: Open's message, with the window's own box, and off
    // the list; the window keeps what it had.
    void aMissingRecentTableIsRefusedAndLeavesTheList() {
        led::test::RealBoxes w;
        const QString gone = w.dir.filePath("gone.tbl");
        const QString kept = w.dir.filePath("kept.tbl");
        PutTable(gone, 1111111);
        PutTable(kept, 2222222);
        QSettings(QStringLiteral("ledprog"), QStringLiteral("ledprog"))
            .setValue("RecentFiles", QStringList{gone, kept});
        QVERIFY(QFile::remove(gone));
        const led::Image before = w.window->image();
        const QString fileBefore = w.window->currentFileName();

        w.window->OpenRecentFile(gone);
        QCOMPARE(w.shown, QStringList{"Open Error!\n" + gone + ": No such file or directory"});
        QCOMPARE(TfrmAir::RecentFiles(), QStringList{kept});
        QCOMPARE(RecentItems(*w.window), QStringList{"&1 " + QDir::toNativeSeparators(kept)});
        QVERIFY(w.window->image() == before);
        QCOMPARE(w.window->currentFileName(), fileBefore);
    }

    // Unsaved edits are asked about first, with the window's own box: Cancel keeps
    // them and opens nothing; Discard opens the table.
    void aRecentTableAsksAboutUnsavedEditsFirst() {
        led::test::RealBoxes w;
        const QString path = w.dir.filePath("recent.tbl");
        PutTable(path, 1234321);
        QSettings(QStringLiteral("ledprog"), QStringLiteral("ledprog"))
            .setValue("RecentFiles", QStringList{path});
        auto* field = w.get<QLineEdit>("edtSLC");
        led::test::TypeInto(field, QStringLiteral("42")); // still being typed
        w.answer = [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); };
        emit w.window->findChild<QMenu*>("File2")->aboutToShow(); // the list as shown
        w.get<QAction>("RecentFile1")->trigger();
        QCOMPARE(w.shown.size(), 1);
        QVERIFY(w.shown[0].startsWith("The configuration has changed"));
        QCOMPARE(w.window->image()[led::field::kSequentialLock], 42);
        QVERIFY(w.window->currentFileName() != path);

        w.reactivate();
        w.answer = [](QMessageBox& box) { box.button(QMessageBox::Discard)->click(); };
        w.get<QAction>("RecentFile1")->trigger();
        QCOMPARE(w.shown.size(), 2);
        QCOMPARE(w.window->currentFileName(), path);
        QCOMPARE(w.get<QLineEdit>("Edit1")->text(), QStringLiteral("1234321"));
        QVERIFY(!w.window->HasUnsavedEdits());
    }

    // A table dropped on the window or on a field opens; anything else is refused and
    // changes nothing, a field's text included.
    void aDroppedTableOpensAndOtherDropsAreRefused() {
        Started s;
        const QString table = s.path("dropped.TBL");
        const QString second = s.path("second.tbl");
        const QString text = s.path("notes.txt");
        PutTable(table, 1234321);
        PutTable(second, 1765432);
        Put(text, "not a table");
        auto* field = led::test::Control<QLineEdit>(s.window.get(), "edtSLC");
        const QString fieldText = field->text();
        const led::Image before = s.window->image();

        struct Refused {
            const char* what;
            QList<QUrl> urls;
        };
        const Refused refused[] = {
            {"another file", {QUrl::fromLocalFile(text)}},
            {"two tables", {QUrl::fromLocalFile(table), QUrl::fromLocalFile(second)}},
            {"a remote table", {QUrl("https://example.org/x.tbl")}},
        };
        for (const Refused& r : refused) {
            for (QWidget* target :
                 {static_cast<QWidget*>(s.window.get()), static_cast<QWidget*>(field)}) {
                const DropResult result = Drop(target, r.urls);
                QVERIFY2(!result.entered && !result.dropped, r.what);
            }
        }
        QCOMPARE(field->text(), fieldText);
        QVERIFY(s.window->image() == before);
        QVERIFY(s.recorder.messages.empty());

        DropResult result = Drop(s.window.get(), {QUrl::fromLocalFile(table)});
        QVERIFY(result.entered && result.dropped);
        QCOMPARE(s.window->currentFileName(), table);
        QCOMPARE(s.capcode1(), QStringLiteral("1234321"));
        QCOMPARE(TfrmAir::RecentFiles(), QStringList{table});

        // On a field, with unsaved edits: asked first (Cancel keeps them), then taken.
        s.edit();
        result = Drop(field, {QUrl::fromLocalFile(second)});
        QVERIFY(result.entered && result.dropped);
        QCOMPARE(s.questions.size(), 1);
        QCOMPARE(s.window->currentFileName(), table);
        QCOMPARE(field->text(), QStringLiteral("42"));
        s.answers = {QMessageBox::Discard};
        Drop(field, {QUrl::fromLocalFile(second)});
        QCOMPARE(s.questions.size(), 2);
        QCOMPARE(s.window->currentFileName(), second);
        QCOMPARE(s.capcode1(), QStringLiteral("1765432"));
        QVERIFY(s.recorder.messages.empty());
    }

    // While a receiver command runs, a drop is refused and the recent tables are
    // greyed; a recent table chosen all the same opens nothing.
    void noTableOpensDuringACommand() {
        Started s;
        const QString table = s.path("dropped.tbl");
        PutTable(table, 1234321);
        s.saveAs(s.path("saved.tbl"));
        const led::Image before = s.window->image();
        bool tried = false;
        s.window->device().SetPortLister([&] {
            tried = true;
            const DropResult result = Drop(s.window.get(), {QUrl::fromLocalFile(table)});
            [&] {
                QVERIFY(!result.entered && !result.dropped);
                QVERIFY(!s.window->findChild<QAction*>("RecentFile1")->isEnabled());
            }();
            s.window->findChild<QAction*>("RecentFile1")->trigger();
            s.window->OpenRecentFile(table);
            return std::vector<std::string>{};
        });
        s.trigger("CheckFirmware1");
        QVERIFY(tried);
        QVERIFY(s.window->image() == before);
        QCOMPARE(s.window->currentFileName(), s.path("saved.tbl"));
        QCOMPARE(TfrmAir::RecentFiles(), QStringList{s.path("saved.tbl")});
        QVERIFY(s.window->findChild<QAction*>("RecentFile1")->isEnabled());
    }
};

QTEST_MAIN(DesktopFilesTest)
#include "desktop_files_test.moc"
