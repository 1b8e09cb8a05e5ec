// SPDX-License-Identifier: GPL-3.0-or-later
// System > Remote Receivers through the real window and the real dialog: the list
// kept across a restart, bad and duplicate entries refused with a message box, the
// probe order (local ports, then the remote list), the menu item greyed during a
// command, and the status bar naming the port that answered.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "await_receiver.h"
#include "emulator.h"
#include "fieldmap.h"
#include "image.h"
#include "portinfo.h"
#include "portlist.h"
#include "remotedlg.h"
#include "ser2net.h"
#include "window_fixture.h"

using led::test::Fixture;
namespace sim = led::sim;

namespace {

// Runs the dialog that System > Remote Receivers opens: `script` gets it once it is
// up and ends it (OK or Cancel). Every message box meanwhile is answered with
// Enter and its text kept.
struct DialogRun {
    QStringList boxes;
    bool opened = false;

    void Run(TfrmAir& window, const std::function<void(TRemoteDlg&)>& script) {
        QTimer boxAnswerer;
        boxAnswerer.setInterval(5);
        QObject::connect(&boxAnswerer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box != nullptr && box->isVisible()) {
                boxes << box->text();
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        boxAnswerer.start();
        QTimer dialogDriver;
        dialogDriver.setInterval(5);
        QObject::connect(&dialogDriver, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<TRemoteDlg*>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible()) {
                return;
            }
            dialogDriver.stop();
            opened = true;
            script(*dialog);
            // A script that left the dialog open would hang the test.
            if (dialog->isVisible()) {
                dialog->reject();
            }
        });
        dialogDriver.start();
        window.findChild<QAction*>(QStringLiteral("RemoteReceivers1"))->trigger();
    }
};

template <typename T> T* In(TRemoteDlg& dialog, const char* name) {
    return led::test::Control<T>(&dialog, QString::fromLatin1(name));
}

void Type(TRemoteDlg& dialog, const QString& text) {
    auto* field = In<QLineEdit>(dialog, "UrlEdit");
    field->clear();
    QTest::keyClicks(field, text);
}

void Click(TRemoteDlg& dialog, const char* button) {
    QTest::mouseClick(In<QPushButton>(dialog, button), Qt::LeftButton);
}

QStringList Listed(TRemoteDlg& dialog) {
    QStringList list;
    auto* widget = In<QListWidget>(dialog, "RemoteList");
    for (int i = 0; i < widget->count(); ++i) {
        list << widget->item(i)->text();
    }
    return list;
}

// The list as the window's dialog shows it.
QStringList ShownList(TfrmAir& window) {
    QStringList list;
    DialogRun run;
    run.Run(window, [&](TRemoteDlg& dialog) {
        list = Listed(dialog);
        Click(dialog, "CancelBtn");
    });
    return list;
}

// Replaces the list through the dialog: every entry removed, the new ones added.
void Store(TfrmAir& window, const QStringList& urls) {
    DialogRun run;
    run.Run(window, [&](TRemoteDlg& dialog) {
        auto* list = In<QListWidget>(dialog, "RemoteList");
        while (list->count() > 0) {
            list->setCurrentRow(0);
            Click(dialog, "RemoveBtn");
        }
        for (const QString& url : urls) {
            Type(dialog, url);
            Click(dialog, "AddBtn");
        }
        Click(dialog, "OKBtn");
    });
    QVERIFY(run.boxes.isEmpty());
}

QStringList StoredList() {
    return QSettings(QStringLiteral("ledprog"), QStringLiteral("ledprog"))
        .value(QStringLiteral("RemoteReceivers"))
        .toStringList();
}

// Sets LEDPROG_PORTS for the test's life.
struct PortsVariable {
    explicit PortsVariable(const QByteArray& value) { qputenv(led::kPortsVariable, value); }
    ~PortsVariable() { qunsetenv(led::kPortsVariable); }
};

// The names the device checks before it probes each, in order; each is refused as
// absent, so nothing is opened or connected.
std::vector<std::string> ProbeOrder(Fixture& f) {
    std::vector<std::string> checked;
    f.window->device().SetPortChecker([&checked](const std::string& name) {
        checked.push_back(name);
        return led::PortCheck{led::PortAccess::Absent, 0, {}, "no such device"};
    });
    f.get<QAction>("Read1")->trigger();
    return checked;
}

} // namespace

class RemoteReceiversTest : public QObject {
    Q_OBJECT

    // The settings live here, never in the user's.
    QTemporaryDir settingsDir;

  private slots:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(settingsDir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    }

    void init() {
        QSettings(QStringLiteral("ledprog"), QStringLiteral("ledprog")).clear();
        qunsetenv(led::kPortsVariable);
    }

    void listSurvivesARestartInItsOrder() {
        {
            Fixture f;
            QVERIFY(ShownList(*f.window).isEmpty());
            DialogRun run;
            run.Run(*f.window, [](TRemoteDlg& dialog) {
                // Typing goes to the field at once.
                QVERIFY(In<QLineEdit>(dialog, "UrlEdit")->hasFocus());
                Type(dialog, QStringLiteral("rfc2217://sign1:2000"));
                Click(dialog, "AddBtn");
                Type(dialog, QStringLiteral("socket://[fe80::1]:4001"));
                Click(dialog, "AddBtn");
                Type(dialog, QStringLiteral("rfc2217://Sign3.Example:02000"));
                Click(dialog, "AddBtn");
                // The first moved below the second, the third taken out.
                In<QListWidget>(dialog, "RemoteList")->setCurrentRow(0);
                Click(dialog, "DownBtn");
                In<QListWidget>(dialog, "RemoteList")->setCurrentRow(2);
                Click(dialog, "RemoveBtn");
                // Typed and left in the field: OK keeps it too.
                Type(dialog, QStringLiteral("socket://10.1.2.3:7000"));
                Click(dialog, "OKBtn");
            });
            QVERIFY(run.opened);
            QVERIFY(run.boxes.isEmpty());
        }
        const QStringList expected = {"socket://[fe80::1]:4001", "rfc2217://sign1:2000",
                                      "socket://10.1.2.3:7000"};
        QCOMPARE(StoredList(), expected);
        Fixture again;
        QCOMPARE(ShownList(*again.window), expected);

        // Edit changes the entry in its place; Cancel then keeps nothing of it.
        DialogRun edit;
        edit.Run(*again.window, [](TRemoteDlg& dialog) {
            In<QListWidget>(dialog, "RemoteList")->setCurrentRow(1);
            Click(dialog, "EditBtn");
            QCOMPARE(In<QLineEdit>(dialog, "UrlEdit")->text(),
                     QStringLiteral("rfc2217://sign1:2000"));
            Type(dialog, QStringLiteral("rfc2217://sign1:2001"));
            Click(dialog, "AddBtn");
            QCOMPARE(Listed(dialog), (QStringList{"socket://[fe80::1]:4001", "rfc2217://sign1:2001",
                                                  "socket://10.1.2.3:7000"}));
            Click(dialog, "CancelBtn");
        });
        QCOMPARE(StoredList(), expected);
        QCOMPARE(ShownList(*again.window), expected);
    }

    // Enter in the field adds what it holds and keeps the dialog open; Enter with
    // nothing typed is OK.
    void enterAddsTheTypedEntryAndThenKeepsTheList() {
        Fixture f;
        DialogRun run;
        bool stayedOpen = false;
        QStringList listed;
        run.Run(*f.window, [&](TRemoteDlg& dialog) {
            auto* field = In<QLineEdit>(dialog, "UrlEdit");
            Type(dialog, QStringLiteral("rfc2217://sign1:2000"));
            QTest::keyClick(field, Qt::Key_Return);
            Type(dialog, QStringLiteral("socket://sign2:4001"));
            QTest::keyClick(field, Qt::Key_Enter);
            stayedOpen = dialog.isVisible();
            listed = Listed(dialog);
            QVERIFY(field->text().isEmpty());
            QTest::keyClick(field, Qt::Key_Return);
        });
        QVERIFY(run.boxes.isEmpty());
        QVERIFY(stayedOpen);
        const QStringList expected = {"rfc2217://sign1:2000", "socket://sign2:4001"};
        QCOMPARE(listed, expected);
        QCOMPARE(StoredList(), expected);
    }

    // Each entry is refused, by Add and by OK, with a box naming it and why; the
    // dialog stays open with the entry in the field, and nothing is stored.
    void badOrDuplicateEntryIsRefusedAndNothingStored() {
        const QStringList kept = {"rfc2217://sign1:2000", "socket://[::1]:4001"};
        const std::pair<QString, QString> cases[] = {
            {"rfc2217://sign2", "no port after the host (HOST:PORT)"},
            {"telnet://sign2:23", "unknown scheme \"telnet\" (rfc2217:// or socket://)"},
            {"socket://sign2:70000", "the port \"70000\" is not a number from 1 to 65535"},
            {"/dev/ttyUSB0", "not a URL (rfc2217://HOST:PORT or socket://HOST:PORT)"},
            {"rfc2217://sign1:2000", "already in the list as rfc2217://sign1:2000 (the same "
                                     "server, sign1:2000)"},
            {"socket://SIGN1:02000", "already in the list as rfc2217://sign1:2000 (the same "
                                     "server, sign1:2000)"},
            {"rfc2217://[::1]:4001", "already in the list as socket://[::1]:4001 (the same "
                                     "server, [::1]:4001)"},
        };
        Fixture f;
        Store(*f.window, kept);
        for (const auto& [entry, why] : cases) {
            for (const char* button : {"AddBtn", "OKBtn"}) {
                DialogRun run;
                bool stayedOpen = false;
                QStringList listed;
                QString field;
                run.Run(*f.window, [&](TRemoteDlg& dialog) {
                    Type(dialog, entry);
                    Click(dialog, button);
                    stayedOpen = dialog.isVisible();
                    listed = Listed(dialog);
                    field = In<QLineEdit>(dialog, "UrlEdit")->text();
                    Click(dialog, "OKBtn"); // refused again: still nothing stored
                    Click(dialog, "CancelBtn");
                });
                const QString message = entry + " cannot be added:\n" + why;
                QCOMPARE(run.boxes, (QStringList{message, message}));
                QVERIFY2(stayedOpen, qPrintable(entry));
                QCOMPARE(listed, kept);
                QCOMPARE(field, entry);
                QCOMPARE(StoredList(), kept);
            }
        }
        QCOMPARE(ShownList(*f.window), kept);
    }

    // The local ports (LEDPROG_PORTS replaces the system's list) first, then the
    // remote list, each entry as typed; one also in LEDPROG_PORTS is probed once.
    void probeTakesLocalPortsThenRemoteReceivers() {
        const PortsVariable ports("/dev/ttyLocal1;socket://localhost:9;/dev/ttyLocal2");
        Fixture f;
        Store(*f.window,
              {"rfc2217://LocalHost:0001", "socket://localhost:9", "socket://127.0.0.1:2"});
        f.window->device().SetSleep([](std::chrono::milliseconds) {});
        const std::vector<std::string> expected = {"/dev/ttyLocal1", "socket://localhost:9",
                                                   "/dev/ttyLocal2", "rfc2217://LocalHost:0001",
                                                   "socket://127.0.0.1:2"};
        QCOMPARE(ProbeOrder(f), expected);
        QCOMPARE(f.recorder.messages.size(), std::size_t{1});
        QVERIFY(f.recorder.messages[0].text.starts_with("The target board is not found !"));

        // A list changed in the dialog is the next probe's.
        Store(*f.window, {"rfc2217://127.0.0.1:3"});
        QCOMPARE(ProbeOrder(f),
                 (std::vector<std::string>{"/dev/ttyLocal1", "socket://localhost:9",
                                           "/dev/ttyLocal2", "rfc2217://127.0.0.1:3"}));
    }

    // While a command waits for the receiver the list cannot change under its probe.
    void menuItemGreyedWhileACommandRuns() {
        const PortsVariable ports("/dev/ttyLocal1");
        Fixture f;
        Store(*f.window, {"rfc2217://127.0.0.1:1"});
        auto* item = f.get<QAction>("RemoteReceivers1");
        QVERIFY(item->isEnabled());
        bool greyed = false;
        int opened = 0;
        QTimer watcher;
        watcher.setInterval(5);
        QObject::connect(&watcher, &QTimer::timeout, [&] {
            if (auto* dialog = qobject_cast<TRemoteDlg*>(QApplication::activeModalWidget())) {
                ++opened;
                dialog->reject();
            }
        });
        watcher.start();
        f.window->device().SetPortChecker([&](const std::string&) {
            greyed = !item->isEnabled();
            // A dialog it opened would be up, and counted, before it returned.
            item->trigger();
            return led::PortCheck{led::PortAccess::Absent, 0, {}, "no such device"};
        });
        f.get<QAction>("Read1")->trigger();
        QVERIFY(greyed);
        QCOMPARE(opened, 0);
        QVERIFY(item->isEnabled());
        QCOMPARE(StoredList(), QStringList{"rfc2217://127.0.0.1:1"});
    }

    // The status bar names the port on which the last command found the receiver,
    // as listed; a probe that finds none takes the name away.
    void statusBarNamesThePortThatAnswered() {
        sim::Receiver receiver;
        led::Image config = led::StartImage();
        led::StampImage(config);
        receiver.LoadImage(std::span<const std::uint8_t, sim::kBankSize>(config));
        sim::Emulator emulator(std::move(receiver));
        emulator.Start();
        std::optional<PortsVariable> ports;
        ports.emplace(QByteArray("/dev/ttyLocal1;") + emulator.PortPath().c_str());
        Fixture f;
        Store(*f.window, {"rfc2217://127.0.0.1:1"});
        led::Device& device = f.window->device();
        device.SetSleep([&device](std::chrono::milliseconds ms) {
            if (ms < led::Device::kProbePause) {
                led::test::AwaitReceiverByte(device.GetLink().Port());
            }
        });
        auto* panel = f.get<QLabel>("PortPanel1");
        QVERIFY(panel->text().isEmpty());
        f.window->findChild<QAction*>(QStringLiteral("CheckFirmware1"))->trigger();
        QCOMPARE(f.recorder.messages.size(), std::size_t{1});
        QCOMPARE(panel->text(), " Receiver on " + QString::fromStdString(emulator.PortPath()));

        emulator.Stop();
        ports.reset();
        const PortsVariable none("/dev/ttyLocal1");
        device.SetPortChecker([](const std::string&) {
            return led::PortCheck{led::PortAccess::Absent, 0, {}, "no such device"};
        });
        f.window->findChild<QAction*>(QStringLiteral("CheckFirmware1"))->trigger();
        QVERIFY(panel->text().isEmpty());
    }

    // The whole way: a receiver behind Debian's ser2net, in the window's list only,
    // read into the window and written back with a change, through the real link.
    void readsAndWritesAReceiverBehindATerminalServer() {
        sim::Receiver receiver;
        led::Image config = led::StartImage();
        led::StampImage(config);
        receiver.LoadImage(std::span<const std::uint8_t, sim::kBankSize>(config));
        sim::Emulator emulator(std::move(receiver));
        emulator.Start();
        led::test::Ser2net server(emulator.PortPath());
        const PortsVariable none("/dev/ttyLocal1");
        Fixture f;
        const std::string url = server.Url(led::test::Served::Rfc2217V4);
        Store(*f.window, {QString::fromStdString(url)});
        led::Device& device = f.window->device();
        device.SetSleep([&device](std::chrono::milliseconds ms) {
            if (ms < led::Device::kProbePause) {
                led::test::AwaitReceiverByte(device.GetLink().Port());
            }
        });
        f.window->findChild<QAction*>(QStringLiteral("Read1"))->trigger();
        QVERIFY(!f.recorder.messages.empty());
        QCOMPARE(QString::fromStdString(f.recorder.messages.front().text),
                 QStringLiteral("Read Sucess!"));
        QCOMPARE(f.get<QLabel>("PortPanel1")->text(),
                 " Receiver on " + QString::fromStdString(url));
        // The window holds the data of the receiver's bank 0 (its stamp is made anew
        // at each Write).
        emulator.WithReceiver([&](sim::Receiver& r) {
            const auto held = r.Bank(0);
            const auto data = held.first(4094);
            const auto differs = std::mismatch(data.begin(), data.end(), f.window->image().begin());
            QVERIFY2(differs.first == data.end(),
                     qPrintable(QStringLiteral("the window differs from the receiver at offset %1")
                                    .arg(differs.first - data.begin())));
        });

        f.window->activateWindow(); // the dialog had it
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        auto* lock = f.get<QLineEdit>("edtSLC");
        // 0xFF, which telnet doubles on the way, as it does the erased bytes
        led::test::TypeInto(lock, QStringLiteral("255"));
        led::test::Commit(lock);
        f.recorder.messages.clear();
        f.window->findChild<QAction*>(QStringLiteral("Write1"))->trigger();
        QVERIFY(!f.recorder.messages.empty());
        QCOMPARE(QString::fromStdString(f.recorder.messages.back().text),
                 QStringLiteral("Transmit Success!"));
        QCOMPARE(f.window->image()[led::field::kSequentialLock], std::uint8_t{0xFF});
        emulator.WithReceiver([&](sim::Receiver& r) {
            for (int bank = 0; bank < 2; ++bank) {
                QVERIFY(std::equal(f.window->image().begin(), f.window->image().begin() + 4094,
                                   r.Bank(bank).begin()));
            }
        });
    }
};

QTEST_MAIN(RemoteReceiversTest)
#include "remote_test.moc"
