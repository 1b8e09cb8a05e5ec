// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver commands from the window: the shortcuts reach them, Read shows what
// it read, Write and Verify take what the window shows. The sequences themselves
// are tested in the link suite.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>

#include <chrono>
#include <csignal>
#include <functional>
#include <span>

#include "await_receiver.h"
#include "capcode.h"
#include "emulator.h"
#include "hexmaskedit.h"
#include "quitrequests.h"
#include "real_boxes.h"
#include "serialtext.h"
#include "synth.h"
#include "tablefile.h"
#include "window_fixture.h"
#include "window_receiver.h"

using led::test::Fixture;
namespace sim = led::sim;
using led::test::Connect;
using led::test::ReceiverHolding;

namespace {

// Copies one bank of the emulated receiver's memory into a fresh, zero-initialised Image. The copy
// runs inside WithReceiver, so the bank is read through the emulator rather than by reaching into
// the receiver directly.
led::Image BankImage(sim::Emulator& emulator, int bank) {
    return emulator.WithReceiver([bank](sim::Receiver& r) {
        led::Image image{};
        const auto data = r.Bank(bank);
        std::copy(data.begin(), data.end(), image.begin());
        return image;
    });
}

// Open, Save and Save As, and both pages, take input again.
void ExpectEditingEnabled(const Fixture& f) {
    // Each file action is checked by its object name. The name is also passed as the failure text,
    // so a failing check says which action stayed disabled.
    for (const char* action : {"Open2", "Save1", "SaveAs1"}) {
        QVERIFY2(f.get<QAction>(action)->isEnabled(), action);
    }
    QVERIFY(f.get("grpNormal")->isEnabled());
    QVERIFY(f.get("GroupBox1")->isEnabled());
}

// Local overload so tests can write Connect(f, emulator). It hands the fixture's window to
// led::test::Connect, which takes the window itself.
void Connect(Fixture& f, const sim::Emulator& emulator) {
    led::test::Connect(*f.window, emulator);
}

// Calls `then` once, the first time the device's status reads `status` while it
// waits for the receiver (and the window handles its events).
void WhenStatus(TfrmAir& window, const led::test::Recorder* recorder, const QString& status,
                std::function<void()> then) {
    // Replaces the device's sleep hook, so every pause the device asks for becomes a point where
    // the status is polled. The hook keeps a reference to the device, so the window must outlive
    // any sleep the device takes.
    led::Device& device = window.device();
    auto* shown = window.findChild<QLabel*>(QStringLiteral("StatusPanel1"));
    // The lambda is mutable because it flips done. It owns its copies of status and then, so it
    // can run long after WhenStatus has returned.
    device.SetSleep([&device, recorder, shown, status, then = std::move(then),
                     done = false](std::chrono::milliseconds ms) mutable {
        // Pauses shorter than kProbePause are replaced by waiting for the receiver's next byte on
        // the link's port, so the command keeps pace with the emulator. Longer pauses are not
        // waited at all.
        if (ms < led::Device::kProbePause) {
            led::test::AwaitReceiverByte(device.GetLink().Port());
        }
        // With a recorder, the status is its last recorded one. With nullptr, as the RealBoxes
        // tests pass, it is the text of the StatusPanel1 label.
        const QString now =
            recorder != nullptr ? QString::fromStdString(recorder->LastStatus()) : shown->text();
        // The status stays the same across many sleeps during a write; done keeps then from
        // running more than once.
        if (!done && now == status) {
            done = true;
            then();
        }
    });
}

// Exact text of the close question. Both the recorded questions and the texts of the real boxes
// are compared with it.
const QString kCloseQuestion = QStringLiteral("The command has ended. Close the window now?");

// Flattens the recorded messages into their texts, in order, dropping their kinds, so a test can
// compare them with a QStringList literal.
QStringList Messages(const Fixture& f) {
    QStringList texts;
    for (const auto& m : f.recorder.messages) {
        texts << QString::fromStdString(m.text);
    }
    return texts;
}

} // namespace

// Each slot starts an emulated receiver, connects a window to it, drives a command with its
// shortcut or action, then checks the messages, the window and the banks the emulator holds.
class DeviceCommandsTest : public QObject {
    Q_OBJECT

  private slots:
    void readWithF3ShowsTheReceiversConfiguration() {
        // The receiver holds a configuration whose first capcode is 1357911 and switched on. The
        // window starts from its own image, without that capcode.
        led::Image config = led::StartImage();
        led::StoreCapcode(config, 0, 1357911, false);
        led::SetCapcodeOn(config, 0, true);
        sim::Emulator emulator(ReceiverHolding(config));
        emulator.Start();

        Fixture f;
        Connect(f, emulator);
        // Precondition: the window does not already show 1357911, so the later compare proves the
        // Read took it from the receiver.
        QVERIFY(f.get<QLineEdit>("Edit1")->text().toULongLong() != 1357911);
        QTest::keyClick(f.window.get(), Qt::Key_F3);

        QCOMPARE(Messages(f), QStringList{"Read Sucess!"});
        QCOMPARE(f.get<QLineEdit>("Edit1")->text().toULongLong(), 1357911ull);
        QVERIFY(led::CapcodeOn(f.window->image(), 0));
        // After the Read the status goes back to " Ready", with its leading space, as the recorder
        // stores it.
        QCOMPARE(f.recorder.LastStatus(), std::string(" Ready"));
    }

    void writeWithF4StoresTheWindowAndF9VerifiesIt() {
        led::Image config = led::StartImage();
        sim::Emulator emulator(ReceiverHolding(config));
        emulator.Start();

        Fixture f;
        Connect(f, emulator);
        // Typed on the serial-output page, not yet stored into the image.
        f.get<HexMaskEdit>("edtHeader0")->setText(QStringLiteral("41;42;"));
        QTest::keyClick(f.window.get(), Qt::Key_F4);
        // F9 is sent only after F4's command has returned, so the Verify compares against the
        // image the Write just stored.
        QTest::keyClick(f.window.get(), Qt::Key_F9);

        QCOMPARE(Messages(f), (QStringList{"Transmit Success!", "Verify Success!"}));
        QVERIFY(f.recorder.writeEnabled);
        // Both banks must receive the same image. That image is the window's image after the
        // Write, which by then carries a valid stamp and the typed header.
        for (const int bank : {0, 1}) {
            const led::Image written = BankImage(emulator, bank);
            QVERIFY(written == f.window->image());
            QVERIFY(led::HasValidStamp(written));
            QVERIFY(led::ShowSlot(written, 0).header.starts_with("41;42;"));
        }
    }

    void checkFirmwareShowsTheIdentity() {
        sim::Receiver receiver;
        // The identity set here reappears in the message built from the receiver's reply.
        receiver.SetIdentity(sim::Identity::Flex, "3.01");
        sim::Emulator emulator(std::move(receiver));
        emulator.Start();

        Fixture f;
        Connect(f, emulator);
        f.get<QAction>("CheckFirmware1")->trigger();
        QCOMPARE(Messages(f), QStringList{"Model : FLEX    Version = 3.01"});
    }

    // The link lets the window handle events while it waits for the receiver; what a
    // technician tries meanwhile must not change the image being written.
    void nothingChangesTheImageDuringAWrite() {
        led::Image config = led::StartImage();
        // The emulator is given the paced baud rate used by every test here that acts while a
        // Write is still running.
        sim::Emulator emulator(ReceiverHolding(config), {.pacedBaud = 115200, .memoryFile = {}});
        emulator.Start();

        Fixture f;
        Connect(f, emulator);
        // Another table Open would load, were it allowed.
        led::Image other = led::StartImage();
        // Capcode 7654321 in slot 2 makes this table differ from the window's, so a load that
        // slipped through would show in the image compare.
        led::StoreCapcode(other, 2, 7654321, false);
        const QString otherPath = f.dir.filePath("other.tbl");
        {
            QFile file(otherPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(reinterpret_cast<const char*>(other.data()), other.size());
        }
        int dialogs = 0;
        // The runner counts dialogs and would answer with the other table. A count of zero later
        // shows that Ctrl+O never reached Open.
        f.window->setFileDialogRunner([&](QFileDialog&) {
            ++dialogs;
            return otherPath;
        });

        const led::Image before = f.window->image();
        led::Device& device = f.window->device();
        bool tried = false;
        // The hook acts once, at the first " Write ......" status. It checks the file actions are
        // disabled, then tries shortcuts, typing into Edit3, changing cboDft and moving over the
        // second page.
        device.SetSleep([&](std::chrono::milliseconds ms) {
            if (ms < led::Device::kProbePause) {
                led::test::AwaitReceiverByte(device.GetLink().Port());
            }
            // tried also keeps the burst of input from being replayed on later sleeps of the same
            // Write.
            if (tried || f.recorder.LastStatus() != " Write ......") {
                return;
            }
            tried = true;
            for (const char* action : {"Open2", "Save1", "SaveAs1"}) {
                QVERIFY2(!f.get<QAction>(action)->isEnabled(), action);
            }
            QTest::keyClick(f.window.get(), Qt::Key_O, Qt::ControlModifier);
            QTest::keyClick(f.window.get(), Qt::Key_S, Qt::ControlModifier);
            QTest::keyClick(f.window.get(), Qt::Key_A, Qt::ControlModifier);
            auto* capcode = f.get<QLineEdit>("Edit3");
            QTest::mouseClick(capcode, Qt::LeftButton);
            QTest::keyClicks(capcode, QStringLiteral("42"));
            auto* band = f.get<QComboBox>("cboDft");
            QTest::mouseClick(band, Qt::LeftButton);
            QTest::keyClick(band, Qt::Key_Up);
            QTest::mouseMove(f.get("GroupBox1"));
        });
        QTest::keyClick(f.window.get(), Qt::Key_F4);

        QVERIFY(tried);
        QCOMPARE(Messages(f), QStringList{"Transmit Success!"});
        QCOMPARE(dialogs, 0);
        // No default.tbl in the fixture's folder means Ctrl+S wrote nothing either.
        QVERIFY(!QFile::exists(f.dir.filePath("default.tbl")));
        // The expected image is the one from before the Write plus the stamp the Write adds; any
        // typed capcode or band change would break the equality.
        led::Image expected = before;
        led::StampImage(expected);
        QVERIFY(f.window->image() == expected);
        QVERIFY(BankImage(emulator, 0) == expected);
        QVERIFY(BankImage(emulator, 1) == expected);
        // Edit3 still shows the start image's 0000001 and cboDft keeps index 3, so the typed "42"
        // and the Up key were both dropped.
        QCOMPARE(f.get<QLineEdit>("Edit3")->text(), QStringLiteral("0000001"));
        QCOMPARE(f.get<QComboBox>("cboDft")->currentIndex(), 3);
        ExpectEditingEnabled(f);
    }

    // An entry still being typed is ended before a command; a refused one keeps the
    // command from starting.
    void refusedEntryKeepsTheCommandFromStarting() {
        Fixture f;
        int probes = 0;
        // The lister counts probes and finds no ports. Zero probes after the refusal shows the
        // Write never began looking for a receiver.
        f.window->device().SetPortLister([&probes] {
            ++probes;
            return std::vector<std::string>{};
        });
        // The frequency is only typed, not committed. F4 ends the entry first, and its refusal,
        // "Channel Spacing Error!", stops the Write.
        led::test::TypeInto(f.get<QLineEdit>("edtFreq"), QStringLiteral("4620100"));
        QTest::keyClick(f.window.get(), Qt::Key_F4);
        QCOMPARE(Messages(f), QStringList{"Channel Spacing Error!"});
        QCOMPARE(probes, 0);
        ExpectEditingEnabled(f);

        // This frequency is accepted. The Read then asks whether to discard it, and Discard lets
        // the probe go ahead: one question, one probe, then "target board is not found".
        led::test::TypeInto(f.get<QLineEdit>("edtFreq"), QStringLiteral("4620125"));
        f.answers = {QMessageBox::Discard}; // the Read would replace the new frequency
        QTest::keyClick(f.window.get(), Qt::Key_F3);
        QCOMPARE(f.questions.size(), 1);
        QCOMPARE(probes, 1);
        QCOMPARE(Messages(f),
                 (QStringList{"Channel Spacing Error!", "The target board is not found !"}));
        // The accepted frequency stays in synthesizer slot 3 of the image, because the failed Read
        // replaced nothing.
        QCOMPARE(led::ShowSynthesizer(f.window->image(), 3).frequency, std::string("4620125"));
    }

    // A pulled adapter ends the command; the window takes input again.
    void editingComesBackAfterAHangUp() {
        led::sim::Faults faults;
        // The emulated receiver drops the line on the Write command's frame, as a pulled adapter
        // would.
        faults.hangUpCommand = led::frame::kWrite;
        sim::Receiver receiver = ReceiverHolding(led::StartImage());
        receiver.FaultSettings() = faults;
        sim::Emulator emulator(std::move(receiver));
        emulator.Start();
        Fixture f;
        Connect(f, emulator);
        QTest::keyClick(f.window.get(), Qt::Key_F4);
        QVERIFY(!f.recorder.messages.empty());
        // Only the start of the last message is checked; the rest follows "Transmit Error!".
        QVERIFY(f.recorder.messages.back().text.starts_with("Transmit Error!"));
        ExpectEditingEnabled(f);
    }

    // Closing the window while Write runs keeps the window: the Write goes on to its
    // end and its messages are shown, a failure above all; then the technician is
    // asked, and only Yes closes it.
    void closeDuringAWriteWaitsForItsEnd_data() {
        // Each row gives whether the line drops, the scripted answer to the close question, and
        // how the single result message starts.
        QTest::addColumn<bool>("hangUp");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("Yes") << false << int(QMessageBox::Yes) << "Transmit Success!";
        QTest::newRow("No") << false << int(QMessageBox::No) << "Transmit Success!";
        QTest::newRow("no answer") << false << int(QMessageBox::NoButton) << "Transmit Success!";
        QTest::newRow("line dropped, then Yes")
            << true << int(QMessageBox::Yes) << "Transmit Error!";
    }
    void closeDuringAWriteWaitsForItsEnd() {
        QFETCH(bool, hangUp);
        QFETCH(int, answer);
        QFETCH(QString, message);
        sim::Receiver receiver = ReceiverHolding(led::StartImage());
        if (hangUp) {
            receiver.FaultSettings().hangUpCommand = led::frame::kWrite;
            receiver.FaultSettings().hangUpOccurrence = 2; // bank 1's second frame
        }
        sim::Emulator emulator(std::move(receiver), {.pacedBaud = 115200, .memoryFile = {}});
        emulator.Start();
        Fixture f;
        Connect(f, emulator);
        // Scripted answers are only set for real buttons, so the NoButton row leaves f.answers
        // empty.
        if (answer != QMessageBox::NoButton) {
            f.answers = {static_cast<QMessageBox::StandardButton>(answer)};
        }
        bool keptOpen = false;
        // At the first " Write ......" status the callback tries to close. keptOpen holds only if
        // close() returned false, the window is still visible, CloseNote is shown, and no message
        // has arrived yet, which shows the Write had not ended.
        WhenStatus(*f.window, &f.recorder, " Write ......", [&f, &keptOpen] {
            keptOpen = !f.window->close() && f.window->isVisible() &&
                       f.get("CloseNote")->isVisible() && f.recorder.messages.empty();
        });
        QTest::keyClick(f.window.get(), Qt::Key_F4);

        QVERIFY(keptOpen);
        // Exactly one message: the Write's result, shown before the close question. The question
        // is asked exactly once.
        QCOMPARE(f.recorder.messages.size(), std::size_t(1));
        QVERIFY(Messages(f)[0].startsWith(message));
        QCOMPARE(f.questions, QStringList{kCloseQuestion});
        QCOMPARE(f.window->isVisible(), answer != QMessageBox::Yes);
        QVERIFY(!f.get("CloseNote")->isVisible());
        // After a dropped line the banks may hold a partial write, so they are compared only when
        // the Write ran through.
        if (!hangUp) {
            QVERIFY(BankImage(emulator, 0) == f.window->image());
            QVERIFY(BankImage(emulator, 1) == f.window->image());
        }
    }

    // A termination request (a Ctrl-C in the terminal the programmer was started
    // from, SIGTERM, the terminal gone) is a close: the Write runs to its end, then
    // the close question; a third request would end the program.
    void quitRequestDuringAWriteWaitsForItsEnd_data() {
        // One row per termination signal. Each is raised in-process inside the Write.
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGHUP") << SIGHUP;
    }
    void quitRequestDuringAWriteWaitsForItsEnd() {
        QFETCH(int, signal);
        sim::Emulator emulator(ReceiverHolding(led::StartImage()),
                               {.pacedBaud = 115200, .memoryFile = {}});
        emulator.Start();
        // RealBoxes runs the window's own message boxes. w.shown records their texts in the order
        // they appeared.
        led::test::RealBoxes w;
        Connect(*w.window, emulator);
        // Constructed before F4, so it is already in place when the signal is raised inside the
        // Write. It lives to the end of the test.
        const QuitRequests requests(w.window.get());
        // The request comes while the first bank is written; the second bank is
        // written all the same, with the close's note shown.
        auto* status = w.get<QLabel>(QStringLiteral("StatusPanel1"));
        bool raised = false;
        bool noted = false;
        led::Device& device = w.window->device();
        // The signal is raised once, at the first " Write ......". From then on, any " Waiting
        // ......" status records whether CloseNote is visible, which proves the note is shown
        // while the second bank is written.
        device.SetSleep([&](std::chrono::milliseconds ms) {
            if (ms < led::Device::kProbePause) {
                led::test::AwaitReceiverByte(device.GetLink().Port());
            }
            if (!raised && status->text() == " Write ......") {
                raised = true;
                ::raise(signal);
            }
            if (status->text() == " Waiting ......") {
                noted = noted || w.get("CloseNote")->isVisible();
            }
        });
        QTest::keyClick(w.window.get(), Qt::Key_F4);
        w.reactivate();

        QVERIFY2(noted, "the close waits, and says so, while the second bank is written");
        // Exactly two boxes: the Write's result, then the close question. Nothing else appears
        // between them.
        QCOMPARE(w.shown, (QStringList{"Transmit Success!", kCloseQuestion}));
        QVERIFY(w.window->isVisible()); // Enter answers the close question No
        QVERIFY(BankImage(emulator, 0) == w.window->image());
        QVERIFY(BankImage(emulator, 1) == w.window->image());
    }

    // The same with the window's own boxes: each takes the activation from the
    // window; the close question keeps the window on Enter, which then has its
    // activation back.
    void closeDuringAWriteWithTheWindowsOwnBoxes() {
        sim::Emulator emulator(ReceiverHolding(led::StartImage()),
                               {.pacedBaud = 115200, .memoryFile = {}});
        emulator.Start();
        led::test::RealBoxes w;
        Connect(*w.window, emulator);
        bool keptOpen = false;
        // Passing nullptr makes WhenStatus read the status label, since RealBoxes records no
        // statuses.
        WhenStatus(*w.window, nullptr, " Write ......",
                   [&w, &keptOpen] { keptOpen = !w.window->close() && w.window->isVisible(); });
        QTest::keyClick(w.window.get(), Qt::Key_F4);
        w.reactivate();
        QVERIFY(keptOpen);
        QCOMPARE(w.shown, (QStringList{"Transmit Success!", kCloseQuestion}));
        // Defaults in the order the boxes appeared: Ok on the result box, No on the close
        // question.
        QCOMPARE(w.defaults,
                 (QList<QMessageBox::StandardButton>{QMessageBox::Ok, QMessageBox::No}));
        QVERIFY2(!w.windowActiveWhileUp, "each box must take the activation");
        QVERIFY(w.window->isVisible());
        QVERIFY(BankImage(emulator, 1) == w.window->image());
    }

    // Enter and Escape answer No to a question whose Yes would take data that
    // cannot be confirmed: the window keeps what it had.
    void unconfirmedDataIsNotTakenOnEnter_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Enter") << int(Qt::Key_Return);
        QTest::newRow("Escape") << int(Qt::Key_Escape);
    }
    void unconfirmedDataIsNotTakenOnEnter() {
        QFETCH(int, key);
        led::Image config = led::StartImage();
        led::StoreCapcode(config, 0, 1357911, false);
        sim::Receiver receiver = ReceiverHolding(config);
        // Bank 0's data and bank 1's stamp are both damaged, so neither bank can be confirmed and
        // the Read asks before copying.
        receiver.DamageBankData(0);
        receiver.DamageBankStamp(1);
        sim::Emulator emulator(std::move(receiver));
        emulator.Start();
        led::test::RealBoxes w;
        Connect(*w.window, emulator);
        // Each box is answered by pressing the row's key on it. Both Enter and Escape must land on
        // No.
        w.answer = [key](QMessageBox& box) { QTest::keyClick(&box, static_cast<Qt::Key>(key)); };
        const led::Image before = w.window->image();
        QTest::keyClick(w.window.get(), Qt::Key_F3);
        QCOMPARE(w.shown, QStringList{"Data Can not be confirmed ! Are you sure to copy it ?"});
        QCOMPARE(w.defaults, QList<QMessageBox::StandardButton>{QMessageBox::No});
        QVERIFY(w.window->image() == before);
        // Edit1 keeps the start image's 1234567 instead of the 1357911 the receiver held.
        QCOMPARE(w.get<QLineEdit>("Edit1")->text(), QStringLiteral("1234567"));
    }

    // Verify's mismatch names, on the line after the system's text, the fields in
    // which the receiver differs from the window.
    void verifyNamesWhatDiffers_data() {
        // edit names the change made after the Write. detail is the expected second line of the
        // Verify message; an empty detail means Verify must succeed.
        QTest::addColumn<QString>("edit");
        QTest::addColumn<QString>("detail");
        QTest::newRow("capcode") << "capcode"
                                 << "The receiver differs in: Capcode #3";
        QTest::newRow("ON box") << "on"
                                << "The receiver differs in: Capcode #3 ON, Nibble Mask";
        QTest::newRow("frequency") << "frequency"
                                   << "The receiver differs in: Freq., PLLN";
        QTest::newRow("ten capcodes")
            << "many"
            << "The receiver differs in: Capcode #3, Capcode #4, Capcode #5, Capcode #6, "
               "Capcode #7, Capcode #8, Capcode #9, Capcode #10, and 2 other differences";
        QTest::newRow("nothing") << ""
                                 << "";
    }
    void verifyNamesWhatDiffers() {
        QFETCH(QString, edit);
        QFETCH(QString, detail);
        sim::Emulator emulator(ReceiverHolding(led::StartImage()));
        emulator.Start();
        Fixture f;
        Connect(f, emulator);
        // Written first: the window's stamp then matches what the receiver holds.
        QTest::keyClick(f.window.get(), Qt::Key_F4);
        QCOMPARE(Messages(f), QStringList{"Transmit Success!"});
        // Only the Write's success was recorded; clearing it leaves exactly the Verify's message
        // to check.
        f.recorder.messages.clear();
        if (edit == "capcode") {
            led::test::TypeInto(f.get<QLineEdit>("Edit3"), QStringLiteral("1765432"));
        } else if (edit == "on") {
            f.get<QCheckBox>("CheckBox3")->click();
        } else if (edit == "many") {
            // Slots 2 to 11 get capcodes 1002 to 1011, which Verify names as Capcode #3 to #12:
            // ten differences. The message names the first eight and counts the remaining two as
            // "and 2 other differences".
            for (std::size_t i = 2; i < 12; ++i) {
                led::StoreCapcode(f.window->image(), i, 1000 + i, false);
            }
            // The capcodes went straight into the image, so the fields are refreshed from it;
            // otherwise the window would show, and store back, the old values.
            f.window->RefreshAllFields();
        } else if (edit == "frequency") {
            led::test::TypeInto(f.get<QLineEdit>("edtFreq"), QStringLiteral("4620125"));
        }
        QTest::keyClick(f.window.get(), Qt::Key_F9);
        QCOMPARE(f.recorder.messages.size(), std::size_t(1));
        const QString text = Messages(f)[0];
        if (detail.isEmpty()) {
            QCOMPARE(text, QStringLiteral("Verify Success!"));
        } else {
            QVERIFY2(text.startsWith("Verify Error! Htag = "), qPrintable(text));
            // section('\n', 1) takes everything after the first line, which holds the system's
            // text and the Htag.
            QCOMPARE(text.section('\n', 1), detail);
        }
    }

    // A table no window would make (a file of zeros or of 0xFF, taken as another
    // model's; a capcode record below the short capcodes; a PLLN word no frequency
    // gives): Open says so after its own message, the fields it concerns are marked,
    // and Write asks before it sends anything. No (the default) sends nothing.
    void aTableNoWindowWouldMakeIsWrittenOnlyWhenAsked_data() {
        // problem is one expected line of the list, checked only when non-empty. marked is the
        // field that must carry the noWindowMakes property; an empty marked means no problems at
        // all.
        QTest::addColumn<QByteArray>("table");
        QTest::addColumn<bool>("foreign");
        QTest::addColumn<QString>("problem"); // a line of the list; empty for none
        QTest::addColumn<QString>("marked");  // the field marked
        QTest::addColumn<bool>("yes");
        const auto bytes = [](const led::Image& image) {
            return QByteArray(reinterpret_cast<const char*>(image.data()), image.size());
        };
        const QString belowShort =
            "the word 0x000000 lies below the short capcodes (0x008000 is 0000000)";
        // The all-zero file gets a No row and a Yes row, so both answers to the Write question are
        // tested.
        for (const bool yes : {false, true}) {
            const QByteArray answer = yes ? ", Yes" : ", No";
            QTest::newRow("zeros" + answer)
                << QByteArray(led::kImageSize, '\0') << true
                << "Capcode #1, Capcode #2, Capcode #3, Capcode #4, Capcode #5, Capcode #6, "
                   "Capcode #7, Capcode #8, Capcode #9, Capcode #10, Capcode #11, Capcode #12, "
                   "Capcode #13, Capcode #14, Capcode #15, Capcode #16: " +
                       belowShort
                << "Edit16" << yes;
        }
        // The 0xFF file lists no specific line to check, but still marks Edit1, so it counts as
        // having problems.
        QTest::newRow("0xFF") << QByteArray(led::kImageSize, '\xFF') << true << ""
                              << "Edit1" << false;
        led::Image record = led::StartImage();
        // A zero capcode word in record 3 is reported as Capcode #4, the list counting from one.
        led::WriteRecord(record, 3, {0x000000, false});
        QTest::newRow("capcode record below the short ones")
            << bytes(record) << false << "Capcode #4: " + belowShort << "Edit4" << false;
        led::Image plln = led::StartImage();
        // One byte of an otherwise valid start image is changed; the row's expected text names the
        // PLLN mismatch it causes.
        plln[0x13] = 0x01;
        QTest::newRow("PLLN word no frequency gives")
            << bytes(plln) << false
            << "PLLN: 0044D801 does not follow from frequency 4620000 (the window stores 0044D800)"
            << "edtFreq" << false;
        // Control row: a capcode the window could store itself gives no message, no mark and no
        // question, and Write goes straight through.
        led::Image clean = led::StartImage();
        led::StoreCapcode(clean, 2, 1765432, false);
        QTest::newRow("a table the window makes") << bytes(clean) << false << ""
                                                  << "" << false;
    }
    void aTableNoWindowWouldMakeIsWrittenOnlyWhenAsked() {
        QFETCH(QByteArray, table);
        QFETCH(bool, foreign);
        QFETCH(QString, problem);
        QFETCH(QString, marked);
        QFETCH(bool, yes);
        // The receiver holds a stamped start image, so comparing the banks with held shows whether
        // anything was written.
        led::Image held = led::StartImage();
        led::StampImage(held);
        sim::Emulator emulator(ReceiverHolding(held));
        emulator.Start();
        Fixture f;
        Connect(f, emulator);
        int probes = 0;
        // The lister returns the emulator's port and counts probes. Zero probes after No shows the
        // Write stopped before looking for the receiver.
        f.window->device().SetPortLister([&probes, port = emulator.PortPath()] {
            ++probes;
            return std::vector<std::string>{port};
        });
        const QString path = f.dir.filePath("table.tbl");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(table);
        }

        // Opening succeeds even for these tables; the problems are reported and marked rather than
        // refused.
        QVERIFY(f.window->OpenTableFile(path));
        const bool problems = !marked.isEmpty();
        QStringList shown = Messages(f);
        // A foreign file's message comes first. Once it is taken off, what remains is at most the
        // one problems message.
        if (foreign) {
            QVERIFY(!shown.isEmpty());
            QCOMPARE(shown.takeFirst(),
                     QString::fromStdString(led::ForeignFileText(path.toStdString())));
        }
        // Problems are keyed on marked, not problem, because the 0xFF row marks Edit1 without
        // listing a line to check.
        QCOMPARE(shown.size(), problems ? 1 : 0);
        if (problems) {
            QCOMPARE(f.recorder.messages.back().kind, led::MessageKind::Orvel);
            const QStringList lines = shown[0].split('\n');
            QCOMPARE(lines.first(), "The [" + path + "] holds what no window would make:");
            QCOMPARE(lines.last(),
                     QStringLiteral("Write asks before it sends this to a receiver."));
            if (!problem.isEmpty()) {
                QVERIFY2(lines.contains("  " + problem), qPrintable(shown[0]));
            }
            QVERIFY(f.get(marked)->property("noWindowMakes").toBool());
            QVERIFY(f.get(marked)->toolTip().startsWith("No window stores this:\n"));
        }
        // No other line edit may be marked. Edit1 and edtFreq are left out, and for foreign files
        // no field is checked at all.
        for (QLineEdit* field : f.window->findChildren<QLineEdit*>()) {
            if (field->objectName() != marked && field->objectName() != "Edit1" &&
                field->objectName() != "edtFreq" && !foreign) {
                QVERIFY2(!field->property("noWindowMakes").toBool(),
                         qPrintable(field->objectName()));
            }
        }
        f.recorder.messages.clear();
        // The single answer given to the Write question. It is only consumed when a question is
        // asked.
        f.recorder.answers = {yes};

        QTest::keyClick(f.window.get(), Qt::Key_F4);
        QCOMPARE(f.recorder.questions.size(), std::size_t(problems ? 1 : 0));
        if (problems) {
            const QStringList lines = QString::fromStdString(f.recorder.questions[0]).split('\n');
            QCOMPARE(lines.first(),
                     QStringLiteral("The configuration holds what no window would make:"));
            QCOMPARE(lines.last(), QStringLiteral("Write it to the receiver all the same?"));
            if (!problem.isEmpty()) {
                QVERIFY(lines.contains("  " + problem));
            }
        }
        // Only a No to a real question blocks the Write. No answer and no question both lead to a
        // normal Write of the window's image.
        if (problems && !yes) {
            QCOMPARE(probes, 0);
            QVERIFY(Messages(f).isEmpty());
            QVERIFY(BankImage(emulator, 0) == held);
            QVERIFY(BankImage(emulator, 1) == held);
        } else {
            QCOMPARE(Messages(f), QStringList{"Transmit Success!"});
            QVERIFY(BankImage(emulator, 0) == f.window->image());
            QVERIFY(BankImage(emulator, 1) == f.window->image());
        }
        ExpectEditingEnabled(f);
    }

    // The same with the window's own boxes: Open's two messages, then the question,
    // captioned "Version", whose Enter answers No.
    void aTableNoWindowWouldMakeWithTheWindowsOwnBoxes() {
        led::Image held = led::StartImage();
        led::StampImage(held);
        sim::Emulator emulator(ReceiverHolding(held));
        emulator.Start();
        led::test::RealBoxes w;
        Connect(*w.window, emulator);
        QStringList titles;
        // Every box is answered with Enter and its title recorded, so the three captions can be
        // compared in order.
        w.answer = [&titles](QMessageBox& box) {
            titles << box.windowTitle();
            QTest::keyClick(&box, Qt::Key_Return);
        };
        const QString path = w.dir.filePath("zeros.tbl");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(led::kImageSize, '\0'));
        }
        QVERIFY(w.window->OpenTableFile(path));
        w.reactivate();
        QCOMPARE(w.shown.size(), 2);
        QVERIFY(w.shown[1].startsWith("The [" + path + "] holds what no window would make:"));
        QCOMPARE(w.get<QLineEdit>("Edit1")->text(), QStringLiteral("4294934528"));
        QVERIFY(w.get("Edit1")->property("noWindowMakes").toBool());

        // The Write question's Enter gives its default, No, so both banks must still hold the
        // stamped start image.
        QTest::keyClick(w.window.get(), Qt::Key_F4);
        w.reactivate();
        QCOMPARE(w.shown.size(), 3);
        QVERIFY(w.shown[2].startsWith("The configuration holds what no window would make:"));
        QCOMPARE(titles, (QStringList{"Dodu DOZ Arar", "Orvel", "Version"}));
        QCOMPARE(w.defaults.last(), QMessageBox::No);
        QVERIFY2(!w.windowActiveWhileUp, "each box must take the activation");
        QVERIFY(BankImage(emulator, 0) == held);
        QVERIFY(BankImage(emulator, 1) == held);

        // A capcode typed in its place is no longer marked.
        auto* field = w.get<QLineEdit>("Edit1");
        // Typing alone is not enough; Commit stores the entry, and only then are the mark and its
        // tooltip cleared.
        led::test::TypeInto(field, QStringLiteral("1234567"));
        led::test::Commit(field);
        QVERIFY(!field->property("noWindowMakes").toBool());
        QVERIFY(field->toolTip().isEmpty());
    }

    void failedReadLeavesTheWindowAlone() {
        Fixture f;
        // With no ports and a sleep that does nothing, the failed probe ends at once without real
        // waiting.
        f.window->device().SetPortLister([] { return std::vector<std::string>{}; });
        f.window->device().SetSleep([](std::chrono::milliseconds) {});
        const led::Image before = f.window->image();
        const QString shown = f.get<QLineEdit>("Edit1")->text();
        f.get<QAction>("Read1")->trigger();
        QCOMPARE(Messages(f), QStringList{"The target board is not found !"});
        QVERIFY(f.window->image() == before);
        QCOMPARE(f.get<QLineEdit>("Edit1")->text(), shown);
        // The statuses are exactly " Error" then " Ready": the failure is shown first, then the
        // window returns to ready.
        QCOMPARE(f.recorder.statuses, (std::vector<std::string>{" Error", " Ready"}));
        ExpectEditingEnabled(f);
    }
};

// QTEST_MAIN builds the application and runs each private slot. Each _data slot supplies rows to
// the test slot of the same name.
QTEST_MAIN(DeviceCommandsTest)
#include "device_test.moc"
