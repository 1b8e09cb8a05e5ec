// SPDX-License-Identifier: GPL-3.0-or-later
// Frequency band, receive frequency, synthesizer panel and polarity.
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <string_view>
#include <vector>

#include "frmair.h"
#include "ui_mainwindow.h"

// Band items are added in the order of led::kBands, so a selector index is also an index into
// kBands, which cboDftClick relies on. The read password field is given the same numeric key
// filter as the frequency field.
void TfrmAir::ConnectFrequencyRules() {
    std::vector<std::string_view> bands;
    for (const led::Band& band : led::kBands) {
        bands.push_back(band.caption);
    }
    SetItems(ui->cboDft, bands);
    SetItems(ui->cboPolarity, led::kPolarityItems);
    // Neither shows a choice until the first refresh shows the image's.
    ui->cboDft->setCurrentIndex(-1);
    ui->cboPolarity->setCurrentIndex(-1);
    SetTypingLimit(ui->edtFreq, led::FrequencyFieldLength());
    // QComboBox::activated is emitted only when the user picks an item, not by setCurrentIndex, so
    // a refresh that shows the image's choice stores nothing back.
    connect(ui->cboDft, &QComboBox::activated, this, &TfrmAir::cboDftClick);
    connect(ui->cboPolarity, &QComboBox::activated, this, &TfrmAir::cboPolarityClick);
    exitRules_[ui->edtFreq] = [this] { edtFreqExit(); };
    keyFilters_[ui->edtFreq] = [this](QKeyEvent* event) { return edtFreqKeyPress(event); };
    keyFilters_[ui->edtReadPass] = [this](QKeyEvent* event) { return edtFreqKeyPress(event); };
}

void TfrmAir::ShowSynthesizer() {
    // Each label is rebuilt from image_ and mult_, so ShowSynthesizer must run again after either
    // of them changes.
    const led::SynthesizerView view = led::ShowSynthesizer(image_, mult_);
    // The panel's labels are kept current even while the panel is hidden.
    ui->lblPLLR->setText(QString::fromStdString(view.pllr));
    ui->lblPLLN->setText(QString::fromStdString(view.plln));
    ui->lblMULT->setText(QString::fromStdString(view.mult));
    ui->lblCHANNEL->setText(QString::fromStdString(view.channel));
    // Kept for edtFreqExit, which passes it to EnterFrequency to check the typed value.
    channelStep_ = view.step;
    // Odd data can give more digits than a technician types; show them all.
    ShowInField(ui->edtFreq, QString::fromStdString(view.frequency));
    MarkWhatNoWindowMakes();
}

void TfrmAir::cboDftClick(int index) {
    // Rejects -1 and any index past the last band, so SelectBand only ever gets a valid band.
    if (index < 0 || static_cast<std::size_t>(index) >= led::kBands.size()) {
        return;
    }
    // The returned multiplier replaces mult_ before the panel is redrawn, so the frequency shown
    // and the next entry both use the new band.
    mult_ = led::SelectBand(image_, static_cast<std::size_t>(index));
    ShowSynthesizer();
}

void TfrmAir::edtFreqExit() {
    const led::FrequencyEntry entry =
        led::EnterFrequency(image_, ui->cboDft->currentText().toStdString(), mult_, channelStep_,
                            ui->edtFreq->text().toStdString());
    // Empty and Stored redraw from the image. NotInteger and NoChannelStep show a message and then
    // the stored value. OutOfBand and OffRaster keep the typed text and return focus so the
    // technician can correct it.
    switch (entry.result) {
    case led::FrequencyResult::Empty:
    case led::FrequencyResult::Stored:
        ShowSynthesizer();
        break;
    case led::FrequencyResult::NotInteger:
    case led::FrequencyResult::NoChannelStep:
        feedback().Message(entry.kind, entry.message);
        ShowSynthesizer(); // the stored value again
        break;
    case led::FrequencyResult::OutOfBand:
    case led::FrequencyResult::OffRaster:
        feedback().Message(entry.kind, entry.message);
        ReturnFocus(ui->edtFreq);
        break;
    }
}

bool TfrmAir::edtFreqKeyPress(QKeyEvent* event) {
    return NumericKeyFilter(event);
}

void TfrmAir::cboPolarityClick(int index) {
    // Item 0 stores 0; any other index, including -1, stores 1.
    led::SetPolarity(image_, index == 0 ? 0 : 1);
}
