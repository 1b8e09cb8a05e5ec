// The receiver commands: Read, Write, Verify and Check Firmware.
#include <QAction>

#include "frmair.h"
#include "ui_mainwindow.h"

void TfrmAir::ConnectDeviceRules() {
    connect(ui->Read1, &QAction::triggered, this, &TfrmAir::btnReadClick);
    connect(ui->Write1, &QAction::triggered, this, &TfrmAir::Write1Click);
    connect(ui->Verify1, &QAction::triggered, this, &TfrmAir::Verify1Click);
    connect(ui->CheckFirmware1, &QAction::triggered, this, &TfrmAir::CheckFirmware1Click);
}

void TfrmAir::btnReadClick() {}

void TfrmAir::Write1Click() {}

void TfrmAir::Verify1Click() {}

void TfrmAir::CheckFirmware1Click() {}
