// SPDX-License-Identifier: GPL-3.0-or-later
// The receiver commands: Read, Write, Verify and Check Firmware. The sequences live
// in led::Device; the window stores its fields before and shows the image after.
#include <QAction>

#include "frmair.h"
#include "ui_mainwindow.h"

namespace {

// The device keeps one feedback for its whole life; this one passes everything on
// to whatever the window's feedback is at the moment (a test may swap it).
class WindowFeedback : public led::Feedback {
  public:
    explicit WindowFeedback(TfrmAir& window) : window_(window) {}
    void Message(led::MessageKind kind, const std::string& text) override {
        window_.feedback().Message(kind, text);
    }
    bool AskYesNo(const std::string& text) override { return window_.feedback().AskYesNo(text); }
    void SetStatus(const std::string& text) override { window_.feedback().SetStatus(text); }
    void SetProgressMax(int maximum) override { window_.feedback().SetProgressMax(maximum); }
    void SetProgress(int position) override { window_.feedback().SetProgress(position); }
    void AdvanceProgress(int by) override { window_.feedback().AdvanceProgress(by); }
    void EnableWrite(bool enabled) override { window_.feedback().EnableWrite(enabled); }
    void Pump() override { window_.feedback().Pump(); }

  private:
    TfrmAir& window_;
};

} // namespace

void TfrmAir::ConnectDeviceRules() {
    connect(ui->Read1, &QAction::triggered, this, &TfrmAir::btnReadClick);
    connect(ui->Write1, &QAction::triggered, this, &TfrmAir::Write1Click);
    connect(ui->Verify1, &QAction::triggered, this, &TfrmAir::Verify1Click);
    connect(ui->CheckFirmware1, &QAction::triggered, this, &TfrmAir::CheckFirmware1Click);
}

led::Device& TfrmAir::device() {
    if (!device_) {
        deviceFeedback_ = std::make_unique<WindowFeedback>(*this);
        device_ = std::make_unique<led::Device>(*deviceFeedback_, image_);
    }
    return *device_;
}

// The link lets the window handle events while it waits for the receiver. A
// command chosen meanwhile is ignored (it would take the port from the one that
// runs), and Open, Save, Save As and the fields are blocked: they would change the
// image being written or replaced.
void TfrmAir::RunDeviceCommand(const std::function<void()>& command) {
    if (commandRunning_ || device().Busy()) {
        return;
    }
    // What the command uses is what the window shows: an entry still being typed is
    // ended now. If its rule refused it, the technician has the message and the
    // field back; the command does not start.
    const unsigned refusedBefore = refusedEntries_;
    FocusNull();
    if (refusedEntries_ != refusedBefore) {
        return;
    }
    struct Unblock {
        TfrmAir& window;
        ~Unblock() {
            window.commandRunning_ = false;
            window.SetEditingEnabled(true);
        }
    } unblock{*this};
    commandRunning_ = true;
    SetEditingEnabled(false);
    command();
}

void TfrmAir::SetEditingEnabled(bool enabled) {
    for (QAction* action : {ui->Open2, ui->Save1, ui->SaveAs1}) {
        action->setEnabled(enabled);
    }
    // The pages keep their own controls' states; a disabled page greys them all and
    // takes no input, while the window keeps painting and the status bar moves.
    ui->grpNormal->setEnabled(enabled);
    ui->GroupBox1->setEnabled(enabled);
}

void TfrmAir::btnReadClick() {
    RunDeviceCommand([this] { device().Read([this] { RefreshAllFields(); }); });
}

void TfrmAir::Write1Click() {
    RunDeviceCommand([this] {
        StoreSerialOutputPage(currentPage_);
        device().Write();
    });
}

void TfrmAir::Verify1Click() {
    btnWriteClick();
}

void TfrmAir::btnWriteClick() {
    RunDeviceCommand([this] {
        StoreSerialOutputPage(currentPage_);
        device().Verify();
    });
}

void TfrmAir::CheckFirmware1Click() {
    RunDeviceCommand([this] { device().CheckFirmware(); });
}
