// Configuration table files: Open, Save, Save As and the caption that names the file.
#include <QAction>

#include "frmair.h"
#include "ui_mainwindow.h"

void TfrmAir::ConnectFileRules() {
    connect(ui->Open2, &QAction::triggered, this, &TfrmAir::Open2Click);
    connect(ui->Save1, &QAction::triggered, this, &TfrmAir::Save1Click);
    connect(ui->SaveAs1, &QAction::triggered, this, &TfrmAir::SaveAs1Click);
}

void TfrmAir::Open2Click() {}

void TfrmAir::Save1Click() {}

void TfrmAir::SaveAs1Click() {}
