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

// A command chosen while another waits for the receiver (the wait lets the window
// handle events) is ignored: it would take the port from the one that runs, and
// Write and Verify would store the window into the image being written.

void TfrmAir::btnReadClick() {
    if (device().Busy()) {
        return;
    }
    device().Read([this] { RefreshAllFields(); });
}

void TfrmAir::Write1Click() {
    if (device().Busy()) {
        return;
    }
    StoreSerialOutputPage(currentPage_);
    device().Write();
}

void TfrmAir::Verify1Click() {
    btnWriteClick();
}

void TfrmAir::btnWriteClick() {
    if (device().Busy()) {
        return;
    }
    StoreSerialOutputPage(currentPage_);
    device().Verify();
}

void TfrmAir::CheckFirmware1Click() {
    if (device().Busy()) {
        return;
    }
    device().CheckFirmware();
}
