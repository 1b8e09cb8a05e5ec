// SPDX-License-Identifier: GPL-3.0-or-later
// Serial-output settings, output features and feature settings, RefreshSettings,
// and the Admin Mode lock.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "frmair.h"
#include "hexmaskedit.h"
#include "passworddlg.h"
#include "serialtext.h"
#include "settings.h"
#include "synth.h"
#include "ui_mainwindow.h"

namespace {

// Converts to one byte per character with toLatin1; the password fields are read back with
// fromLatin1, the matching conversion.
std::string Latin1(const QString& text) {
    return text.toLatin1().toStdString();
}

} // namespace

// Check boxes and selectors store into image_ as soon as they change. Text fields store only
// through exitRules_, when the field is left. QCheckBox::toggled also fires on setChecked, so
// RefreshSettings re-runs the check-box handlers for every box whose state changes.
void TfrmAir::ConnectSettingRules() {
    // The items and limits of the controls are their fields', as config/ gives them.
    SetItems(ui->ComboBox5, led::kBaudItems);
    SetItems(ui->ComboBox2, led::kParityItems);
    SetItems(ui->ComboBox3, led::kStopBitsItems);
    SetItems(ui->ComboBox4, led::kDataBitsItems);
    SetItems(ui->cboScaler, led::kPreScalerItems);
    // Shows the label of the first pre-scaler code until ShowPreScaler selects the image's own.
    ui->lblScaler->setText(QString::fromStdString(led::PreScalerLabel(led::kPreScalerCodes[0])));
    ui->edtMDly->setMaxLength(led::DecimalDigits(led::kMaxMessageDelay));
    ui->edtSLC->setMaxLength(led::DecimalDigits(led::kMaxSequentialLock));
    ui->edtORC->setMaxLength(led::DecimalDigits(led::kMaxOutOfRangeTime));
    ui->edtReadPass->setMaxLength(static_cast<int>(led::field::kReadPasswordMax));
    ui->edtOPW1->setMaxLength(static_cast<int>(led::field::kPasswordMax));
    ui->edtOPW2->setMaxLength(static_cast<int>(led::field::kPasswordMax));
    for (QLineEdit* period : edtPlsPer_) {
        period->setMaxLength(led::PeriodFieldLength());
    }
    for (auto* fields : {&edtHeader_, &edtTrailer_, &edtTimeout_}) {
        for (HexMaskEdit* edit : *fields) {
            // setEntries also clears each field to its blank template.
            edit->setEntries(static_cast<int>(led::kSerialEntries));
        }
    }
    for (HexMaskEdit* edit : edtFC_) {
        edit->setEntries(static_cast<int>(led::kFunCmdEntries));
    }

    // k is captured by value and is both the check box's position in chkCtl_ and the flag number
    // given to SetControlFlag.
    for (std::size_t k = 0; k < chkCtl_.size(); ++k) {
        connect(chkCtl_[k], &QCheckBox::toggled, this,
                [this, k] { chkCtl0Click(static_cast<int>(k)); });
    }
    connect(ui->ComboBox2, &QComboBox::activated, this, &TfrmAir::ComboBox2Click);
    // The stop-bit and data-bit selectors share one handler, which tells them apart by their Tag
    // property.
    connect(ui->ComboBox3, &QComboBox::activated, this, [this] { ComboBox3Click(ui->ComboBox3); });
    connect(ui->ComboBox4, &QComboBox::activated, this, [this] { ComboBox3Click(ui->ComboBox4); });
    connect(ui->ComboBox5, &QComboBox::activated, this, &TfrmAir::ComboBox5Click);
    connect(ui->CheckBox18, &QCheckBox::toggled, this, &TfrmAir::CheckBox18Click);
    connect(ui->chkFunPass, &QCheckBox::toggled, this, &TfrmAir::chkFunPassClick);
    exitRules_[ui->edtMDly] = [this] { edtMDlyExit(); };

    for (std::size_t j = 0; j < chkOutput_.size(); ++j) {
        connect(chkOutput_[j], &QCheckBox::toggled, this,
                [this, j] { chkOutput0Click(static_cast<int>(j)); });
    }
    connect(ui->chkPower, &QCheckBox::toggled, this, &TfrmAir::chkPowerClick);
    connect(ui->chkROE, &QCheckBox::toggled, this, &TfrmAir::chkROEClick);
    connect(ui->chkORC, &QCheckBox::toggled, this, &TfrmAir::chkORCClick);
    exitRules_[ui->edtOPW1] = [this] { edtOPW1Exit(); };
    exitRules_[ui->edtOPW2] = [this] { edtOPW2Exit(); };
    // Every period field gets the numeric filter, and its exit rule is bound to its own index j.
    for (std::size_t j = 0; j < edtPlsPer_.size(); ++j) {
        keyFilters_[edtPlsPer_[j]] = [this](QKeyEvent* event) { return edtPlsPer0KeyPress(event); };
        exitRules_[edtPlsPer_[j]] = [this, j] { edtPlsPer0Exit(static_cast<int>(j)); };
    }
    connect(ui->cboScaler, &QComboBox::activated, this, &TfrmAir::cboScalerClick);

    // Both fields share edtSLCExit, which picks the value by the field's Tag property.
    exitRules_[ui->edtSLC] = [this] { edtSLCExit(ui->edtSLC); };
    exitRules_[ui->edtORC] = [this] { edtSLCExit(ui->edtORC); };
    exitRules_[ui->edtReadPass] = [this] { edtReadPassExit(); };

    // Created once and parented to the window; AdminMode1Click reuses it on every call.
    passwordDlg_ = new TPasswordDlg1(this);
    connect(ui->AdminMode1, &QAction::triggered, this, &TfrmAir::AdminMode1Click);
    connect(passwordDlg_, &TPasswordDlg1::unlocked, this, [this] {
        // Nothing in this file hides Panel3 or CheckBox18 again once they are shown.
        ui->Panel3->show();
        ui->CheckBox18->show();
    });
    connect(passwordDlg_, &TPasswordDlg1::refused, this,
            [this] { feedback().Message(led::MessageKind::Password, "Password Error!"); });
}

void TfrmAir::SetGroupTextColour(QWidget* group, bool black) {
    QPalette palette = group->palette();
    // Black marks an enabled group and mid-grey (0x80 per channel) a disabled one. The palette is
    // copied, changed and set back.
    const QColor colour = black ? QColor(0x00, 0x00, 0x00) : QColor(0x80, 0x80, 0x80);
    palette.setColor(QPalette::WindowText, colour);
    group->setPalette(palette);
}

void TfrmAir::chkCtl0Click(int k) {
    const bool checked = chkCtl_[static_cast<std::size_t>(k)]->isChecked();
    led::SetControlFlag(image_, static_cast<unsigned>(k), checked);
    // Flag 5 enables or disables the parameter group, each capcode group and every direct child of
    // the parameter group. Because toggled also fires during RefreshSettings, loading an image
    // applies this too.
    if (k == 5) {
        ui->grpPara->setEnabled(checked);
        SetGroupTextColour(ui->grpPara, checked);
        for (QGroupBox* group : capGroups_) {
            group->setEnabled(checked);
            SetGroupTextColour(group, checked);
        }
        for (QWidget* control : ui->grpPara->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            control->setEnabled(checked);
        }
    }
    // Recomputed on every flag change. Example: flag 1 off and flag 5 on enables the function
    // commands; turning flag 1 on disables them whatever flag 5 is.
    const bool functionCommands = !ui->chkCtl1->isChecked() && ui->chkCtl5->isChecked();
    // edtFC_ is indexed in step with chkOpCmd_, so it needs at least as many entries.
    for (std::size_t i = 0; i < chkOpCmd_.size(); ++i) {
        chkOpCmd_[i]->setEnabled(functionCommands);
        edtFC_[i]->setEnabled(functionCommands);
    }
}

void TfrmAir::ComboBox2Click(int index) {
    // Skips -1, which activated sends when no item is chosen.
    if (index >= 0) {
        led::SetParityItem(image_, static_cast<std::size_t>(index));
    }
}

void TfrmAir::ComboBox3Click(QComboBox* sender) {
    // Tag 1 is the stop bits, tag 2 the data bits, stored as the numbers the items show.
    const int tag = sender->property("Tag").toInt();
    // The item text itself is the number stored. Example: item "2" under tag 1 calls
    // SetStopBits(2). Text that is not a whole number, or any other tag, stores nothing.
    const auto value = led::ParseWholeNumber(sender->currentText().toStdString());
    if (value && tag == 1) {
        led::SetStopBits(image_, static_cast<std::uint8_t>(*value));
    } else if (value && tag == 2) {
        led::SetDataBits(image_, static_cast<std::uint8_t>(*value));
    }
}

void TfrmAir::ComboBox5Click(int index) {
    if (index >= 0) {
        led::SetBaudItem(image_, static_cast<std::size_t>(index));
    }
}

void TfrmAir::CheckBox18Click() {
    // The LED sign listens at 19200 baud; the selector stays free for a later choice.
    const bool checked = ui->CheckBox18->isChecked();
    led::SetLedSignOutput(image_, checked);
    if (checked) {
        // setCurrentIndex does not emit activated, so ComboBox5Click is not run by this line.
        // Unchecking leaves the selector where it is.
        ui->ComboBox5->setCurrentIndex(static_cast<int>(led::kBaud19200));
    }
}

void TfrmAir::chkFunPassClick() {
    led::SetFunCmdAsPassword(image_, ui->chkFunPass->isChecked());
}

void TfrmAir::FinishNumberEntry(QLineEdit* field, const led::NumberEntry& entry) {
    // Empty restores the stored value. Refused shows the notice, restores the value and returns
    // focus to the field. Accepted changes nothing on screen.
    switch (entry.result) {
    case led::NumberEntry::Empty:
        RefreshSettings();
        return;
    case led::NumberEntry::Refused:
        feedback().Message(entry.notice.kind, entry.notice.text);
        RefreshSettings();
        ReturnFocus(field);
        return;
    case led::NumberEntry::Accepted:
        return; // the text stays as typed until the next refresh
    }
}

void TfrmAir::edtMDlyExit() {
    FinishNumberEntry(ui->edtMDly,
                      led::EnterMessageDelay(image_, ui->edtMDly->text().toStdString()));
}

// Rewrites every control on the settings pages from image_, so whatever the controls showed and
// had not stored is replaced.
void TfrmAir::RefreshSettings() {
    for (std::size_t k = 0; k < chkCtl_.size(); ++k) {
        chkCtl_[k]->setChecked(led::ControlFlagOn(image_, static_cast<unsigned>(k)));
    }
    for (std::size_t j = 0; j < chkOutput_.size(); ++j) {
        chkOutput_[j]->setChecked(led::PowerUpOutputBit(image_, j));
    }
    ui->CheckBox18->setChecked(led::IsEnableOn(image_[led::field::kLedSignOutput]));
    ui->cboPolarity->setCurrentIndex(static_cast<int>(led::PolarityItem(image_)));
    // A parity code with no matching item leaves the selector's earlier choice in place; the baud
    // selector below works the same way.
    if (const auto parity = led::ParityIndex(image_[led::field::kParity])) {
        ui->ComboBox2->setCurrentIndex(static_cast<int>(*parity));
    }
    // A value outside the selector's items leaves it without a selection.
    const int stopBits = image_[led::field::kStopBits] - 1;
    // Stop bits 1 maps to item 0 and 2 to item 1. Below, data bits 7 maps to item 0 and 8 to item
    // 1. Other values, such as 0, give -1.
    ui->ComboBox3->setCurrentIndex(stopBits >= 0 && stopBits < ui->ComboBox3->count() ? stopBits
                                                                                      : -1);
    const int dataBits = image_[led::field::kDataBits] - 7;
    ui->ComboBox4->setCurrentIndex(dataBits >= 0 && dataBits < ui->ComboBox4->count() ? dataBits
                                                                                      : -1);
    if (const auto baud = led::BaudIndex(image_[led::field::kBaudCode])) {
        ui->ComboBox5->setCurrentIndex(static_cast<int>(*baud));
    }
    ui->edtSLC->setText(QString::number(image_[led::field::kSequentialLock]));
    ui->edtORC->setText(QString::number(image_[led::field::kOutOfRangeTime]));
    ui->chkORC->setChecked(led::IsEnableOn(image_[led::field::kOutOfRangeOutput]));
    ui->chkROE->setChecked(led::IsEnableOn(image_[led::field::kPowerRecvOutput]));
    ui->edtMDly->setText(QString::number(led::MessageDelay(image_)));
    ui->chkPower->setChecked(led::IsEnableOn(image_[led::field::kPowerUpOutput]));
    ui->chkFunPass->setChecked(led::IsEnableOn(image_[led::field::kFunCmdAsPassword]));
    // Periods are formatted with the pre-scaler byte in the image, not with preScalerFactor_.
    ShowPeriods();
    // Serial-output page: back to the first capcode page, shown from the image
    // without storing what the page showed before.
    currentPage_ = 0;
    ui->ComboBox1->setCurrentIndex(0);
    ShowSerialOutputPage(0);
}

void TfrmAir::chkOutput0Click(int j) {
    // Check box j sets power-up output bit j.
    led::SetPowerUpOutputBit(image_, static_cast<std::size_t>(j),
                             chkOutput_[static_cast<std::size_t>(j)]->isChecked());
}

void TfrmAir::chkPowerClick() {
    led::SetPowerUpOutput(image_, ui->chkPower->isChecked());
}

void TfrmAir::chkROEClick() {
    led::SetPowerReceivingOutput(image_, ui->chkROE->isChecked());
}

void TfrmAir::chkORCClick() {
    led::SetOutOfRangeOutput(image_, ui->chkORC->isChecked());
}

void TfrmAir::edtOPW1Exit() {
    // Slot 1 here, slot 2 in edtOPW2Exit; each field is stored only when it is left.
    led::StoreFunctionPassword(image_, 1, Latin1(ui->edtOPW1->text()));
}

void TfrmAir::edtOPW2Exit() {
    led::StoreFunctionPassword(image_, 2, Latin1(ui->edtOPW2->text()));
}

void TfrmAir::ShowFunctionCommandPasswords() {
    ui->edtOPW1->setText(QString::fromLatin1(led::FunctionPassword(image_, 1)));
    ui->edtOPW2->setText(QString::fromLatin1(led::FunctionPassword(image_, 2)));
}

// Returns true to swallow the key. Keys with no text, Ctrl or Alt combinations, non-printing
// characters and characters NumericCharacter accepts all pass through. Any other character shows
// the notice and is dropped. A character outside Latin-1 reaches NumericCharacter as 0.
bool TfrmAir::NumericKeyFilter(QKeyEvent* event) {
    const QString typed = event->text();
    // Only characters are filtered; cursor keys, Backspace, Enter and shortcuts
    // keep their meaning.
    if (typed.isEmpty() || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) ||
        !typed.at(0).isPrint() || led::NumericCharacter(typed.at(0).toLatin1())) {
        return false;
    }
    const led::Notice refused = led::NumericKeyNotice();
    feedback().Message(refused.kind, refused.text);
    return true;
}

bool TfrmAir::edtPlsPer0KeyPress(QKeyEvent* event) {
    return NumericKeyFilter(event);
}

void TfrmAir::edtPlsPer0Exit(int j) {
    QLineEdit* field = edtPlsPer_[static_cast<std::size_t>(j)];
    // The entry is checked against the factor chosen in the pre-scaler selector, which
    // cboScalerClick keeps in preScalerFactor_.
    const auto code = static_cast<unsigned>(preScalerFactor_);
    const led::PeriodEntry entry =
        led::EnterPeriod(image_, static_cast<std::size_t>(j), field->text().toStdString(), code);
    switch (entry.result) {
    case led::PeriodEntry::Empty:
    case led::PeriodEntry::Stored:
        RefreshSettings(); // shows the stored period
        return;
    case led::PeriodEntry::NotNumber:
    case led::PeriodEntry::TooLarge: {
        // The refusal text depends on the pre-scaler code, so the notice can state the limit that
        // applies.
        const led::Notice refused = led::PeriodRefusal(code);
        feedback().Message(refused.kind, refused.text);
        RefreshSettings();
        ReturnFocus(field);
        return;
    }
    }
}

void TfrmAir::ShowPeriods() {
    for (std::size_t j = 0; j < edtPlsPer_.size(); ++j) {
        // Field j shows image_[kPulsePeriods + j], formatted with the pre-scaler byte.
        edtPlsPer_[j]->setText(QString::fromStdString(led::PeriodText(
            image_[led::field::kPulsePeriods + j], image_[led::field::kPreScaler])));
    }
}

void TfrmAir::cboScalerClick(int index) {
    // SelectPreScaler gets the new item and the previous factor, and its result becomes the factor
    // used for later period entries.
    preScalerFactor_ = static_cast<int>(
        led::SelectPreScaler(image_, index, static_cast<unsigned>(preScalerFactor_)));
    ui->lblScaler->setText(
        QString::fromStdString(led::PreScalerLabel(static_cast<unsigned>(preScalerFactor_))));
    // Redraws the whole settings page, so the periods are shown again under the new pre-scaler.
    RefreshSettings();
}

void TfrmAir::ShowPreScaler() {
    // When the image's code matches no item, the selector keeps its current item.
    if (const auto item = led::PreScalerIndex(image_[led::field::kPreScaler])) {
        ui->cboScaler->setCurrentIndex(static_cast<int>(*item));
    }
    // Always runs the selection handler, so the factor and the label follow the selector even when
    // the item did not change.
    cboScalerClick(ui->cboScaler->currentIndex());
}

void TfrmAir::edtSLCExit(QLineEdit* sender) {
    // Tag 0 is the sequential lock time, tag 1 the out-of-range time-out.
    FinishNumberEntry(sender, led::EnterFeatureNumber(image_, sender->property("Tag").toInt(),
                                                      sender->text().toStdString()));
}

void TfrmAir::edtReadPassExit() {
    led::StoreReadPassword(image_, Latin1(ui->edtReadPass->text()));
}

void TfrmAir::ShowReadPassword() {
    ui->edtReadPass->setText(QString::fromLatin1(led::ReadPassword(image_)));
}

void TfrmAir::AdminMode1Click() {
    // Modal; the outcome arrives through the unlocked and refused signals connected in
    // ConnectSettingRules.
    passwordDlg_->exec();
}
