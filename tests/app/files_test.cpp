// SPDX-License-Identifier: GPL-3.0-or-later
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <functional>
#include <memory>
#include <random>
#include <sys/stat.h>

#include "capcode.h"
#include "frmair.h"
#include "hexmaskedit.h"
#include "image.h"
#include "recorder.h"
#include "settings_aside.h"

using led::MessageKind;
using led::test::RecordedMessage;

namespace {

const QString kCaption = QStringLiteral("Vantorelix LED Sign(Flex) Programmer Version 2.40");

// What a file dialog was asked to be, as the window prepared it.
struct SeenDialog {
    QFileDialog::AcceptMode acceptMode;
    QFileDialog::FileMode fileMode;
    QString directory;
    QStringList filters;
    QString defaultSuffix;
    bool confirmsOverwrite;
};

// A window started in a folder of its own, optionally with files put there first,
// its messages recorded and its file dialogs answered from a script.
struct Started {
    QTemporaryDir dir;
    QString oldCwd = QDir::currentPath();
    led::test::Recorder recorder;
    QStringList answers;   // one per dialog, in order; an empty text cancels
    QStringList questions; // the window's own questions asked
    std::vector<SeenDialog> dialogs;
    std::unique_ptr<TfrmAir> window;

    explicit Started(const std::function<void(const QDir&)>& prepare = {}) {
        if (prepare) {
            prepare(QDir(dir.path()));
        }
        led::test::KeepSettingsAside();
        QDir::setCurrent(dir.path());
        window = std::make_unique<TfrmAir>();
        window->setFeedback(&recorder);
        // The window's own questions get what Escape gives.
        window->setQuestionRunner([this](QMessageBox& box) {
            questions << box.text();
            return box.standardButton(box.escapeButton());
        });
        window->setFileDialogRunner([this](QFileDialog& d) {
            dialogs.push_back({d.acceptMode(), d.fileMode(), d.directory().absolutePath(),
                               d.nameFilters(), d.defaultSuffix(),
                               !d.testOption(QFileDialog::DontConfirmOverwrite)});
            return answers.isEmpty() ? QString() : answers.takeFirst();
        });
        window->show();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }
    ~Started() {
        window.reset();
        QDir::setCurrent(oldCwd);
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // The caption as the window system shows it.
    QString caption() const { return window->windowHandle()->title(); }
    void trigger(const char* action) { window->findChild<QAction*>(action)->trigger(); }
    void openFile(const QString& path) {
        answers << path;
        trigger("Open2");
    }
    void saveAs(const QString& path) {
        answers << path;
        trigger("SaveAs1");
    }
    template <typename T = QWidget> T* get(const char* name) const {
        return window->findChild<T*>(name);
    }
};

QByteArray Slurp(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void Put(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray Bytes(const led::Image& image) {
    return QByteArray(reinterpret_cast<const char*>(image.data()), image.size());
}

led::Image ImageOf(const QByteArray& bytes) {
    led::Image image{};
    std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.constData()), image.size(),
                image.begin());
    return image;
}

// A start image whose bytes that no rule reads are random, so a lost or moved
// byte shows; its model text is this model's.
led::Image WithRandomUnusedBytes(led::Image image, unsigned seed) {
    std::mt19937 generator(seed);
    for (std::size_t o = 0x860; o < led::kImageSize; ++o) {
        image[o] = static_cast<std::uint8_t>(generator());
    }
    return image;
}

// The nibble mask and its copies: recomputed by every refresh.
bool IsNibbleMask(std::size_t o) {
    return o >= 0x082 && o < 0x0A2 && (o - 0x082) % 4 < 2;
}

} // namespace

class FilesTest : public QObject {
    Q_OBJECT

  private slots:
    void startWithoutDefaultTable() {
        Started s;
        QCOMPARE(s.caption(), kCaption);
        QCOMPARE(s.window->currentFileName(), s.window->startDirectory() + "/default.tbl");
        // Save asks nothing and creates default.tbl in the start directory.
        s.trigger("Save1");
        QCOMPARE(s.dialogs.size(), 0u);
        QVERIFY(s.recorder.messages.empty());
        const QString saved = s.window->startDirectory() + "/default.tbl";
        QCOMPARE(Slurp(saved), Bytes(s.window->image()));
        QCOMPARE(s.caption(), kCaption + " - [" + saved + "]");
    }

    void startWithDefaultTable() {
        led::Image file = WithRandomUnusedBytes(led::StartImage(), 1);
        led::StoreCapcode(file, 0, 1234321, false);
        Started s([&](const QDir& d) { Put(d.filePath("default.tbl"), Bytes(file)); });
        QCOMPARE(s.caption(), kCaption + " - [" + s.window->startDirectory() + "/default.tbl]");
        QCOMPARE(s.get<QLineEdit>("Edit1")->text(), QStringLiteral("1234321"));
        QCOMPARE(s.dialogs.size(), 0u);
        QVERIFY(s.recorder.messages.empty());
        for (std::size_t o = 0; o < file.size(); ++o) {
            if (!IsNibbleMask(o)) {
                QVERIFY2(s.window->image()[o] == file[o], qPrintable(QString::number(o, 16)));
            }
        }
    }

    // A default.tbl that cannot be read is reported, and the start image stays.
    void startWithAShortDefaultTable() {
        const led::Image startImage = Started().window->image();
        Started s([](const QDir& d) {
            QFile file(d.filePath("default.tbl"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(10, '\x55'));
        });
        const QString path = s.window->startDirectory() + "/default.tbl";
        QCOMPARE(s.recorder.messages,
                 (std::vector<RecordedMessage>{
                     {MessageKind::Orvel, "Open Error!\n" + path.toStdString() +
                                              ": 10 bytes; a table file holds 4100 bytes"}}));
        QCOMPARE(s.caption(), kCaption);
        QVERIFY(s.window->image() == startImage);
    }

    void aFolderNamedDefaultTableIsNoTableFile() {
        const led::Image startImage = Started().window->image();
        Started s([](const QDir& d) { d.mkdir("default.tbl"); });
        QVERIFY(s.recorder.messages.empty());
        QCOMPARE(s.caption(), kCaption);
        QVERIFY(s.window->image() == startImage);
    }

    // Anything else of that name is opened, so that one no table can be read from
    // says why at start; the start image and the caption stay.
    void aDefaultTableThatIsNoFileSaysWhy() {
        const led::Image startImage = Started().window->image();
        struct Case {
            const char* what;
            std::function<void(const QDir&)> make;
            std::string reason;
        };
        const Case cases[] = {
            {"named pipe",
             [](const QDir& d) {
                 QCOMPARE(::mkfifo(QFile::encodeName(d.filePath("default.tbl")).constData(), 0644),
                          0);
             },
             ": not a regular file"},
            {"link to a device",
             [](const QDir& d) { QVERIFY(QFile::link("/dev/zero", d.filePath("default.tbl"))); },
             ": not a regular file"},
            {"broken link",
             [](const QDir& d) {
                 QVERIFY(QFile::link(d.filePath("gone.tbl"), d.filePath("default.tbl")));
             },
             ": No such file or directory"},
        };
        for (const Case& c : cases) {
            Started s(c.make);
            const QString path = s.window->startDirectory() + "/default.tbl";
            QVERIFY2(s.recorder.messages == (std::vector<RecordedMessage>{
                                                {MessageKind::Orvel,
                                                 "Open Error!\n" + path.toStdString() + c.reason}}),
                     c.what);
            QCOMPARE(s.caption(), kCaption);
            QVERIFY2(s.window->image() == startImage, c.what);
            QCOMPARE(s.window->currentFileName(), path);
        }
    }

    void dialogsStartInTheStartDirectoryAndCancelChangesNothing() {
        Started s;
        QTemporaryDir elsewhere;
        QDir::setCurrent(elsewhere.path()); // the dialogs still start where the program did
        const led::Image before = s.window->image();
        const QString name = s.window->currentFileName();
        s.openFile(QString());
        s.saveAs(QString());
        QCOMPARE(s.dialogs.size(), 2u);
        const SeenDialog& open = s.dialogs[0];
        QCOMPARE(open.acceptMode, QFileDialog::AcceptOpen);
        QCOMPARE(open.fileMode, QFileDialog::ExistingFile);
        QCOMPARE(open.directory, s.window->startDirectory());
        QCOMPARE(open.filters, QStringList{"Text files (*.tbl)"});
        const SeenDialog& save = s.dialogs[1];
        QCOMPARE(save.acceptMode, QFileDialog::AcceptSave);
        QCOMPARE(save.directory, s.window->startDirectory());
        QCOMPARE(save.filters, QStringList{"Text files (*.tbl)"});
        QCOMPARE(save.defaultSuffix, QStringLiteral("tbl"));
        QVERIFY(save.confirmsOverwrite);

        QVERIFY(s.window->image() == before);
        QCOMPARE(s.window->currentFileName(), name);
        QCOMPARE(s.caption(), kCaption);
        QVERIFY(s.recorder.messages.empty());
        QCOMPARE(QDir(s.dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // A file the window wrote opens again without the foreign-format message and
    // saves again to the same bytes, the ones no rule reads included.
    void savedFileOpensAndSavesByteForByte() {
        Started s;
        s.saveAs(s.path("a.tbl"));
        const QByteArray original =
            Bytes(WithRandomUnusedBytes(ImageOf(Slurp(s.path("a.tbl"))), 2));
        Put(s.path("b.tbl"), original);
        s.openFile(s.path("b.tbl"));
        QVERIFY(s.window->image() == ImageOf(original));
        s.saveAs(s.path("c.tbl"));
        QCOMPARE(Slurp(s.path("c.tbl")), original);
        QVERIFY(s.recorder.messages.empty());
        QCOMPARE(s.window->currentFileName(), s.path("c.tbl"));
    }

    void foreignFileBringsOnlyCapcodesAndFrequency() {
        Started s;
        const led::Image before = s.window->image();
        led::Image foreign = WithRandomUnusedBytes(before, 3); // other settings differ too
        std::copy_n("POCSAG V1.00", 12, foreign.begin() + 0x84A);
        led::SelectBand(foreign, 0);
        led::StoreCapcode(foreign, 0, 1234321, false);
        led::SetCapcodeOn(foreign, 5, true);
        foreign[0x032] = 0x00;  // polarity invert
        foreign[0x1F3] = 42;    // sequential lock
        foreign[0x003] = 0x0C;  // baud code: not taken
        foreign[0x206] ^= 0xFF; // first header byte: not taken
        foreign[0x83C] = 'Z';   // read password: not taken
        Put(s.path("other.tbl"), Bytes(foreign));

        s.openFile(s.path("other.tbl"));
        QCOMPARE(s.recorder.messages,
                 (std::vector<RecordedMessage>{
                     {MessageKind::Plain, "The [" + s.path("other.tbl").toStdString() +
                                              "] is not correct format for Vantorelix LED sign, "
                                              "copy capcode and frequency Only !"}}));
        auto taken = [](std::size_t o) {
            return o == 0x00B || (o >= 0x00C && o <= 0x013) || o == 0x032 || o == 0x062 ||
                   o == 0x063 || (o >= 0x0A0 && o <= 0x0DF) || o == 0x1F3 || o == 0x83A;
        };
        const led::Image& now = s.window->image();
        for (std::size_t o = 0; o < now.size(); ++o) {
            if (IsNibbleMask(o) || (o >= 0x84A && o <= 0x856)) {
                continue;
            }
            QVERIFY2(now[o] == (taken(o) ? foreign[o] : before[o]),
                     qPrintable(QString::number(o, 16)));
        }
        QVERIFY(led::IsOwnModel(now));
        QCOMPARE(s.get<QLineEdit>("Edit1")->text(), QStringLiteral("1234321"));
        QCOMPARE(s.get<QComboBox>("cboDft")->currentIndex(), 0);
        QCOMPARE(s.get<QComboBox>("cboPolarity")->currentText(), QStringLiteral("Invert"));
        QCOMPARE(s.caption(), kCaption + " - [" + s.path("other.tbl") + "]");

        // Save writes a whole file of this model to the same path.
        s.trigger("Save1");
        QCOMPARE(ImageOf(Slurp(s.path("other.tbl"))), now);
        s.recorder.messages.clear();
        s.openFile(s.path("other.tbl"));
        QVERIFY(s.recorder.messages.empty());
    }

    void longerFileGivesItsHeadAndSaveKeepsItsTail() {
        Started s;
        s.saveAs(s.path("a.tbl"));
        const QByteArray head = Slurp(s.path("a.tbl"));
        const QByteArray tail("bytes of some other tool after the table", 40);
        Put(s.path("long.tbl"), head + tail);
        s.openFile(s.path("long.tbl"));
        QVERIFY(s.window->image() == ImageOf(head));
        QVERIFY(s.recorder.messages.empty());
        led::StoreCapcode(s.window->image(), 3, 1111111, false);
        s.trigger("Save1");
        QCOMPARE(Slurp(s.path("long.tbl")), Bytes(s.window->image()) + tail);
    }

    // A short file is no table: refused with its size, nothing of it is taken.
    void shortFileIsRefused() {
        Started s;
        s.saveAs(s.path("a.tbl"));
        Put(s.path("short.tbl"), QByteArray(100, '\x11'));
        const led::Image before = s.window->image();
        const QString caption = s.caption();
        s.openFile(s.path("short.tbl"));
        QCOMPARE(s.recorder.messages,
                 (std::vector<RecordedMessage>{
                     {MessageKind::Orvel, "Open Error!\n" + s.path("short.tbl").toStdString() +
                                              ": 100 bytes; a table file holds 4100 bytes"}}));
        QVERIFY(s.window->image() == before);
        QCOMPARE(s.get<QLineEdit>("Edit1")->text(), QStringLiteral("1234567"));
        QCOMPARE(s.caption(), caption);
        // Save still goes to the file the caption names, never to the refused one.
        QCOMPARE(s.window->currentFileName(), s.path("a.tbl"));
        s.trigger("Save1");
        QCOMPARE(Slurp(s.path("short.tbl")), QByteArray(100, '\x11'));
    }

    // A Save As that fails says why and changes nothing, here or on disk; the name
    // chosen stays the current one, so the next Save tries it again and never
    // falls back to the file the technician chose not to overwrite. The caption
    // names that file: the one Save writes.
    void failedSaveAsKeepsTheChosenName() {
        Started s;
        s.saveAs(s.path("a.tbl"));
        const QByteArray onDisk = Slurp(s.path("a.tbl"));
        Put(s.path("plain"), "x");
        // An edit on the serial-output page not yet stored in the image.
        s.get<HexMaskEdit>("edtHeader0")->setText(QStringLiteral("41;42;"));
        const led::Image before = s.window->image();
        const QString caption = s.caption();

        const QString target = s.path("plain") + "/x.tbl"; // its folder is a file
        const RecordedMessage refused{MessageKind::Orvel,
                                      "Save Error!\n" + target.toStdString() + ": Not a directory"};
        s.saveAs(target);
        QCOMPARE(s.recorder.messages, std::vector<RecordedMessage>{refused});
        QVERIFY(s.window->image() == before);
        QCOMPARE(caption, kCaption + " - [" + s.path("a.tbl") + "]");
        QCOMPARE(s.caption(), kCaption + " - [" + target + "]");
        QCOMPARE(s.window->currentFileName(), target);

        s.trigger("Save1");
        QCOMPARE(s.recorder.messages, (std::vector<RecordedMessage>{refused, refused}));
        QCOMPARE(Slurp(s.path("a.tbl")), onDisk);
        QCOMPARE(s.caption(), kCaption + " - [" + target + "]");
        QCOMPARE(s.dialogs.size(), std::size_t{2}); // the two Save As; Save asked nothing
    }

    // Once the chosen folder can take it, Save writes the chosen file, page included.
    void saveAfterAFailedSaveAsWritesTheChosenFile() {
        Started s;
        s.saveAs(s.path("a.tbl"));
        const QByteArray onDisk = Slurp(s.path("a.tbl"));
        s.get<HexMaskEdit>("edtHeader0")->setText(QStringLiteral("41;42;"));
        const QString target = s.path("later/x.tbl");
        s.saveAs(target);
        QCOMPARE(s.recorder.messages.size(), std::size_t{1});
        QVERIFY(s.recorder.messages[0].text.starts_with("Save Error!\n"));

        QVERIFY(QDir(s.dir.path()).mkdir("later"));
        s.trigger("Save1");
        QCOMPARE(s.recorder.messages.size(), std::size_t{1});
        QCOMPARE(s.caption(), kCaption + " - [" + target + "]");
        QCOMPARE(Slurp(s.path("a.tbl")), onDisk);
        const led::Image saved = ImageOf(Slurp(target));
        QCOMPARE(saved[0x1F6], std::uint8_t{2});
        QCOMPARE(saved[0x206], std::uint8_t{0x41});
        QCOMPARE(saved[0x207], std::uint8_t{0x42});
    }

    // However often files are opened, the caption names exactly the last one.
    void captionNamesOneFile() {
        Started s([](const QDir& d) { d.mkdir("sub[1]"); });
        s.trigger("Save1"); // default.tbl, from which the others are copied
        const QByteArray table = Slurp(s.path("default.tbl"));
        const QString names[] = {QStringLiteral("b.tbl"), QStringLiteral("sub[1]/c.tbl"),
                                 QStringLiteral("[*]d.tbl"), QStringLiteral("e.tbl")};
        for (const QString& name : names) {
            Put(s.path(name), table);
            s.openFile(s.path(name));
            QCOMPARE(s.caption(), kCaption + " - [" + s.path(name) + "]");
        }
        QVERIFY(s.recorder.messages.empty());
    }
};

QTEST_MAIN(FilesTest)
#include "files_test.moc"
