// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver commands: Read, Write, Verify and Check Firmware. The sequences live
// in led::Device; the window stores its fields before and shows the image after.
#include <QAction>
#include <QLabel>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "fields.h"
#include "frmair.h"
#include "portlist.h"
#include "remotedlg.h"
#include "ui_mainwindow.h"

namespace {

// Passes everything on to another feedback, found anew for each call.
class ForwardingFeedback : public led::Feedback {
  public:
    using Target = std::function<led::Feedback&()>;
    explicit ForwardingFeedback(Target target) : target_(std::move(target)) {}
    void Message(led::MessageKind kind, const std::string& text) override {
        target_().Message(kind, text);
    }
    bool AskYesNo(const std::string& text) override { return target_().AskYesNo(text); }
    void SetStatus(const std::string& text) override { target_().SetStatus(text); }
    void SetProgressMax(int maximum) override { target_().SetProgressMax(maximum); }
    void SetProgress(int position) override { target_().SetProgress(position); }
    void AdvanceProgress(int by) override { target_().AdvanceProgress(by); }
    void EnableWrite(bool enabled) override { target_().EnableWrite(enabled); }
    void Pump() override { target_().Pump(); }

  private:
    Target target_;
};

// The fields in which the receiver's bank 0 differs from the window, as the window
// labels them; empty when the data did not arrive or nothing a field holds differs.
std::string Differences(const led::Image& window, const std::vector<std::uint8_t>& bank0) {
    if (bank0.size() < led::field::kChecksummedSize) {
        return {};
    }
    // The stamp is not compared: the receiver's data under the window's stamp.
    led::Image receiver = window;
    std::copy_n(bank0.begin(), led::field::kChecksummedSize, receiver.begin());
    const led::ImageDiff diff = led::DiffImages(window, receiver);
    std::vector<std::string> names;
    for (const led::FieldDiff& field : diff.fields) {
        // The stamp is not compared; whether it matches the data says nothing more.
        if (!field.key.starts_with("stamp")) {
            names.push_back(field.label);
        }
    }
    for (const led::ByteRange& range : diff.bytes) {
        char text[40];
        std::snprintf(text, sizeof text,
                      range.first == range.last ? "byte 0x%03zX" : "bytes 0x%03zX-0x%03zX",
                      range.first, range.last);
        names.emplace_back(text);
    }
    if (names.empty()) {
        return {};
    }
    // A blank or foreign receiver differs everywhere; a box names the first few.
    constexpr std::size_t kNamed = 8;
    std::string text = "The receiver differs in: ";
    for (std::size_t n = 0; n < std::min(names.size(), kNamed); ++n) {
        text += (n == 0 ? "" : ", ") + names[n];
    }
    if (names.size() > kNamed) {
        text += ", and " + std::to_string(names.size() - kNamed) + " other differences";
    }
    return text;
}

// Verify's mismatch message with the fields that differ on the next line. The
// device hands the receiver's data over before it shows the message.
class VerifyFeedback : public ForwardingFeedback {
  public:
    VerifyFeedback(led::Feedback& shown, const led::Image& window,
                   const std::vector<std::uint8_t>& bank0)
        : ForwardingFeedback([&shown]() -> led::Feedback& { return shown; }), window_(window),
          bank0_(bank0) {}
    void Message(led::MessageKind kind, const std::string& text) override {
        const std::string mismatch = std::string(led::kVerifyError) + " Htag = ";
        const std::string detail =
            text.starts_with(mismatch) ? Differences(window_, bank0_) : std::string();
        ForwardingFeedback::Message(kind, detail.empty() ? text : text + "\n" + detail);
    }

  private:
    const led::Image& window_;
    const std::vector<std::uint8_t>& bank0_;
};

} // namespace

void TfrmAir::ConnectDeviceRules() {
    connect(ui->Read1, &QAction::triggered, this, &TfrmAir::btnReadClick);
    connect(ui->Write1, &QAction::triggered, this, &TfrmAir::Write1Click);
    connect(ui->Verify1, &QAction::triggered, this, &TfrmAir::Verify1Click);
    connect(ui->CheckFirmware1, &QAction::triggered, this, &TfrmAir::CheckFirmware1Click);
    connect(ui->RemoteReceivers1, &QAction::triggered, this, &TfrmAir::RemoteReceivers1Click);
    remoteReceivers_ = LoadRemoteReceivers();
}

std::vector<std::string> TfrmAir::ProbedPorts() const {
    std::vector<std::string> ports = led::SerialPorts();
    for (const QString& url : remoteReceivers_) {
        std::string port = url.toStdString();
        // Also named in LEDPROG_PORTS: probed once, where that list has it.
        if (std::find(ports.begin(), ports.end(), port) == ports.end()) {
            ports.push_back(std::move(port));
        }
    }
    return ports;
}

void TfrmAir::RemoteReceivers1Click() {
    // The menu item is greyed while a command runs; a shortcut or a queued trigger
    // must not change the list a probe is reading either.
    if (commandRunning_ || device().Busy()) {
        return;
    }
    TRemoteDlg dialog(remoteReceivers_, this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    remoteReceivers_ = dialog.urls();
    SaveRemoteReceivers(remoteReceivers_);
}

led::Device& TfrmAir::device() {
    if (!device_) {
        // The device keeps one feedback for its whole life; this one passes everything
        // on to whatever the window's feedback is at the moment (a test may swap it).
        deviceFeedback_ =
            std::make_unique<ForwardingFeedback>([this]() -> led::Feedback& { return feedback(); });
        device_ = std::make_unique<led::Device>(*deviceFeedback_, image_);
        device_->SetPortLister([this] {
            // A new probe: the port of the last one no longer holds.
            probed_ = true;
            portPanel_->clear();
            return ProbedPorts();
        });
    }
    return *device_;
}

// The link lets the window handle events while it waits for the receiver. A
// command chosen meanwhile is ignored (it would take the port from the one that
// runs), and Open, Save, Save As and the fields are blocked: they would change the
// image being written or replaced.
void TfrmAir::RunDeviceCommand(const std::function<void()>& command, bool replacesImage) {
    if (commandRunning_ || device().Busy()) {
        return;
    }
    // What the command uses is what the window shows: an entry still being typed is
    // ended now. If its rule refused it, the technician has the message and the
    // field back; the command does not start.
    if (!EndEntry()) {
        return;
    }
    if (replacesImage && !MayDropEdits(QStringLiteral("reading the receiver"))) {
        return;
    }
    {
        struct Unblock {
            TfrmAir& window;
            ~Unblock() {
                window.commandRunning_ = false;
                window.SetEditingEnabled(true);
            }
        } unblock{*this};
        commandRunning_ = true;
        probed_ = false;
        SetEditingEnabled(false);
        command();
    }
    // The port as listed (a remote receiver's URL as the technician typed it). A
    // command that ended before probing leaves the last one shown.
    if (probed_ && !device().FoundPort().empty()) {
        portPanel_->setText(QStringLiteral(" Receiver on ") +
                            QString::fromStdString(device().FoundPort()));
    }
    CloseAfterCommand();
}

void TfrmAir::SetEditingEnabled(bool enabled) {
    for (QAction* action : {ui->Open2, ui->Save1, ui->SaveAs1, ui->RemoteReceivers1}) {
        action->setEnabled(enabled);
    }
    UpdateUndoActions();
    recentFilesEnabled_ = enabled;
    for (QAction* action : recentActions_) {
        action->setEnabled(enabled);
    }
    // The pages keep their own controls' states; a disabled page greys them all and
    // takes no input, while the window keeps painting and the status bar moves.
    ui->grpNormal->setEnabled(enabled);
    ui->GroupBox1->setEnabled(enabled);
}

void TfrmAir::btnReadClick() {
    RunDeviceCommand(
        [this] {
            const led::Image before = image_;
            const bool read = device().Read([this] { RefreshAllFields(); });
            // The receiver's configuration has a history of its own.
            if (read || !std::equal(image_.begin(), image_.begin() + led::field::kChecksummedSize,
                                    before.begin())) {
                StartHistory();
            }
            if (read) {
                MarkKept();
            }
        },
        true);
}

void TfrmAir::Write1Click() {
    RunDeviceCommand([this] {
        StoreSerialOutputPage(currentPage_);
        // A table no window would make (a file of zeros, another model's data with
        // capcodes nobody typed) goes to a receiver only when the technician says so,
        // before anything is sent: the companion refuses it without --force.
        if (const std::string problems = ListedProblems(); !problems.empty()) {
            const bool anyway = feedback().AskYesNo(
                "The configuration holds what no window would make:" + problems +
                "\nWrite it to the receiver all the same?");
            if (!anyway) {
                NoteEdit();
                return;
            }
        }
        const bool written = device().Write();
        if (written) {
            MarkKept(); // the receiver holds what the window shows
        } else {
            NoteEdit();
        }
    });
}

void TfrmAir::Verify1Click() {
    btnWriteClick();
}

void TfrmAir::btnWriteClick() {
    RunDeviceCommand([this] {
        StoreSerialOutputPage(currentPage_);
        NoteEdit();
        std::vector<std::uint8_t> bank0;
        led::Feedback& shown = feedback();
        VerifyFeedback verifying(shown, image_, bank0);
        feedback_ = &verifying;
        struct Restore {
            led::Feedback*& feedback;
            led::Feedback& shown;
            ~Restore() { feedback = &shown; }
        } restore{feedback_, shown};
        device().Verify(&bank0);
    });
}

void TfrmAir::CheckFirmware1Click() {
    RunDeviceCommand([this] { device().CheckFirmware(); });
}
