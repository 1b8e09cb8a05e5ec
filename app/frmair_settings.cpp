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
#include "settings.h"
#include "ui_mainwindow.h"

namespace {

bool IsDigitOrPoint(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.');
}

std::string Latin1(const QString& text) {
    return text.toLatin1().toStdString();
}

} // namespace

void TfrmAir::ConnectSettingRules() {
    for (std::size_t k = 0; k < chkCtl_.size(); ++k) {
        connect(chkCtl_[k], &QCheckBox::toggled, this,
                [this, k] { chkCtl0Click(static_cast<int>(k)); });
    }
    connect(ui->ComboBox2, &QComboBox::activated, this, &TfrmAir::ComboBox2Click);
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
    for (std::size_t j = 0; j < edtPlsPer_.size(); ++j) {
        keyFilters_[edtPlsPer_[j]] = [this](QKeyEvent* event) { return edtPlsPer0KeyPress(event); };
        exitRules_[edtPlsPer_[j]] = [this, j] { edtPlsPer0Exit(static_cast<int>(j)); };
    }
    connect(ui->cboScaler, &QComboBox::activated, this, &TfrmAir::cboScalerClick);

    exitRules_[ui->edtSLC] = [this] { edtSLCExit(ui->edtSLC); };
    exitRules_[ui->edtORC] = [this] { edtSLCExit(ui->edtORC); };
    exitRules_[ui->edtReadPass] = [this] { edtReadPassExit(); };

    passwordDlg_ = new TPasswordDlg1(this);
    connect(ui->AdminMode1, &QAction::triggered, this, &TfrmAir::AdminMode1Click);
    connect(passwordDlg_, &TPasswordDlg1::unlocked, this, [this] {
        ui->Panel3->show();
        ui->CheckBox18->show();
    });
    connect(passwordDlg_, &TPasswordDlg1::refused, this,
            [this] { feedback().Message(led::MessageKind::Password, "Password Error!"); });
}

void TfrmAir::SetGroupTextColour(QWidget* group, bool black) {
    QPalette palette = group->palette();
    const QColor colour = black ? QColor(0x00, 0x00, 0x00) : QColor(0x80, 0x80, 0x80);
    palette.setColor(QPalette::WindowText, colour);
    group->setPalette(palette);
}

void TfrmAir::chkCtl0Click(int k) {
    const bool checked = chkCtl_[static_cast<std::size_t>(k)]->isChecked();
    image_[led::field::ControlFlag(static_cast<unsigned>(k))] = led::SwitchByte(checked);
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
    const bool functionCommands = !ui->chkCtl1->isChecked() && ui->chkCtl5->isChecked();
    for (std::size_t i = 0; i < chkOpCmd_.size(); ++i) {
        chkOpCmd_[i]->setEnabled(functionCommands);
        edtFC_[i]->setEnabled(functionCommands);
    }
}

void TfrmAir::ComboBox2Click(int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < led::kParityLetters.size()) {
        image_[led::field::kParity] =
            static_cast<std::uint8_t>(led::kParityLetters[static_cast<std::size_t>(index)]);
    }
}

void TfrmAir::ComboBox3Click(QComboBox* sender) {
    // Tag 1 is the stop bits at 0x018, tag 2 the data bits at 0x019.
    const int tag = sender->property("Tag").toInt();
    const auto value = led::ParseWholeNumber(sender->currentText().toStdString());
    if (value && (tag == 1 || tag == 2)) {
        image_[led::field::kParity + static_cast<std::size_t>(tag)] =
            static_cast<std::uint8_t>(*value);
    }
}

void TfrmAir::ComboBox5Click(int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < led::kBaudCodes.size()) {
        image_[led::field::kBaudCode] = led::kBaudCodes[static_cast<std::size_t>(index)];
    }
}

void TfrmAir::CheckBox18Click() {
    // The LED sign listens at 19200 baud; the selector stays free for a later choice.
    if (ui->CheckBox18->isChecked()) {
        image_[led::field::kLedSignOutput] = led::EnableByte(true);
        ui->ComboBox5->setCurrentIndex(static_cast<int>(led::kBaud19200));
        image_[led::field::kBaudCode] = led::kBaudCodes[led::kBaud19200];
    } else {
        image_[led::field::kLedSignOutput] = led::EnableByte(false);
    }
}

void TfrmAir::chkFunPassClick() {
    image_[led::field::kFunCmdAsPassword] = led::EnableByte(ui->chkFunPass->isChecked());
}

std::optional<int> TfrmAir::AcceptNumber(QLineEdit* field, int maximum) {
    // Empty: the stored value is shown again. Not a number (or -1, which the
    // conversion cannot tell from one) and out of range: a message, the stored
    // value again and the focus back in the field. Nothing is stored on these paths.
    const QString text = field->text();
    if (text.isEmpty()) {
        RefreshSettings();
        return std::nullopt;
    }
    const auto value = led::ParseWholeNumber(text.toStdString());
    if (!value || *value == -1) {
        feedback().Message(led::MessageKind::Plain, "Please insert a numeric!");
    } else if (*value < 0 || *value > maximum) {
        feedback().Message(led::MessageKind::Trv, "Please insert a number between 0 and " +
                                                      std::to_string(maximum) + " !");
    } else {
        return *value;
    }
    RefreshSettings();
    ReturnFocus(field);
    return std::nullopt;
}

void TfrmAir::edtMDlyExit() {
    if (const auto value = AcceptNumber(ui->edtMDly, led::kMaxMessageDelay)) {
        led::StoreMessageDelay(image_, static_cast<std::uint16_t>(*value)); // text stays as typed
    }
}

void TfrmAir::RefreshSettings() {
    for (std::size_t k = 0; k < chkCtl_.size(); ++k) {
        chkCtl_[k]->setChecked(
            led::IsSwitchOn(image_[led::field::ControlFlag(static_cast<unsigned>(k))]));
    }
    for (std::size_t j = 0; j < 8; ++j) {
        chkOutput_[j]->setChecked(led::GetImageBits(image_, led::field::kPowerUpOutputs1to8,
                                                    static_cast<unsigned>(j), 1));
    }
    chkOutput_[8]->setChecked(
        led::GetImageBits(image_, led::field::kPowerUpOutput9, led::field::kPowerUpOutput9Bit, 1));
    ui->CheckBox18->setChecked(led::IsEnableOn(image_[led::field::kLedSignOutput]));
    ui->cboPolarity->setCurrentIndex(image_[led::field::kPolarity] == 0x00 ? 0 : 1);
    if (const auto parity = led::ParityIndex(image_[led::field::kParity])) {
        ui->ComboBox2->setCurrentIndex(static_cast<int>(*parity));
    }
    // A value outside the selector's items leaves it without a selection.
    const int stopBits = image_[led::field::kStopBits] - 1;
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
    ShowPeriods();
    // Serial-output page: back to the first capcode page, shown from the image
    // without storing what the page showed before.
    currentPage_ = 0;
    ui->ComboBox1->setCurrentIndex(0);
    ShowSerialOutputPage(0);
}

void TfrmAir::chkOutput0Click(int j) {
    const bool on = chkOutput_[static_cast<std::size_t>(j)]->isChecked();
    if (j == 8) {
        led::SetImageBits(image_, led::field::kPowerUpOutput9, led::field::kPowerUpOutput9Bit,
                          on ? 1 : 0, 1);
    } else {
        led::SetImageBits(image_, led::field::kPowerUpOutputs1to8, static_cast<unsigned>(j),
                          on ? 1 : 0, 1);
    }
}

void TfrmAir::chkPowerClick() {
    image_[led::field::kPowerUpOutput] = led::EnableByte(ui->chkPower->isChecked());
}

void TfrmAir::chkROEClick() {
    image_[led::field::kPowerRecvOutput] = led::EnableByte(ui->chkROE->isChecked());
}

void TfrmAir::chkORCClick() {
    image_[led::field::kOutOfRangeOutput] = led::EnableByte(ui->chkORC->isChecked());
}

void TfrmAir::edtOPW1Exit() {
    led::StoreFunctionPassword(image_, 1, Latin1(ui->edtOPW1->text()));
}

void TfrmAir::edtOPW2Exit() {
    led::StoreFunctionPassword(image_, 2, Latin1(ui->edtOPW2->text()));
}

void TfrmAir::ShowFunctionCommandPasswords() {
    ui->edtOPW1->setText(QString::fromLatin1(led::FunctionPassword(image_, 1)));
    ui->edtOPW2->setText(QString::fromLatin1(led::FunctionPassword(image_, 2)));
}

bool TfrmAir::NumericKeyFilter(QKeyEvent* event) {
    const QString typed = event->text();
    // Only characters are filtered; cursor keys, Backspace, Enter and shortcuts
    // keep their meaning.
    if (typed.isEmpty() || (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) ||
        !typed.at(0).isPrint() || IsDigitOrPoint(typed.at(0))) {
        return false;
    }
    feedback().Message(led::MessageKind::Trv, "Please insert a numeric !");
    return true;
}

bool TfrmAir::edtPlsPer0KeyPress(QKeyEvent* event) {
    return NumericKeyFilter(event);
}

void TfrmAir::edtPlsPer0Exit(int j) {
    QLineEdit* field = edtPlsPer_[static_cast<std::size_t>(j)];
    const auto code = static_cast<unsigned>(preScalerFactor_);
    const led::PeriodEntry entry = led::ParsePeriod(field->text().toStdString(), code);
    switch (entry.result) {
    case led::PeriodEntry::Empty:
        RefreshSettings();
        return;
    case led::PeriodEntry::NotNumber:
    case led::PeriodEntry::TooLarge:
        // "." or "1.2.3" is no period either: the same message says what is wanted.
        feedback().Message(led::MessageKind::Trv,
                           "Please insert a number between 0 and " + led::MaxPeriodText(code));
        RefreshSettings();
        ReturnFocus(field);
        return;
    case led::PeriodEntry::Stored:
        image_[led::field::kPulsePeriods + static_cast<std::size_t>(j)] = entry.count;
        RefreshSettings();
        return;
    }
}

void TfrmAir::ShowPeriods() {
    for (std::size_t j = 0; j < edtPlsPer_.size(); ++j) {
        edtPlsPer_[j]->setText(QString::fromStdString(led::PeriodText(
            image_[led::field::kPulsePeriods + j], image_[led::field::kPreScaler])));
    }
}

void TfrmAir::cboScalerClick(int index) {
    const unsigned old = image_[led::field::kPreScaler];
    if (index >= 0 && static_cast<std::size_t>(index) < led::kPreScalerCodes.size()) {
        preScalerFactor_ = led::kPreScalerCodes[static_cast<std::size_t>(index)];
    }
    image_[led::field::kPreScaler] = static_cast<std::uint8_t>(preScalerFactor_);
    ui->lblScaler->setText(QStringLiteral("Max.=%1 sec")
                               .arg(QString::fromStdString(
                                   led::MaxPeriodText(static_cast<unsigned>(preScalerFactor_)))));
    led::ConvertPeriods(image_, old, static_cast<unsigned>(preScalerFactor_));
    RefreshSettings();
}

void TfrmAir::ShowPreScaler() {
    if (const auto item = led::PreScalerIndex(image_[led::field::kPreScaler])) {
        ui->cboScaler->setCurrentIndex(static_cast<int>(*item));
    }
    cboScalerClick(ui->cboScaler->currentIndex());
}

void TfrmAir::edtSLCExit(QLineEdit* sender) {
    if (const auto value = AcceptNumber(sender, 255)) {
        // Tag 0 is the sequential lock time, tag 1 the out-of-range time-out.
        const std::size_t at = sender->property("Tag").toInt() == 0 ? led::field::kSequentialLock
                                                                    : led::field::kOutOfRangeTime;
        image_[at] = static_cast<std::uint8_t>(*value); // text stays as typed
    }
}

void TfrmAir::edtReadPassExit() {
    led::StoreReadPassword(image_, Latin1(ui->edtReadPass->text()));
}

void TfrmAir::ShowReadPassword() {
    ui->edtReadPass->setText(QString::fromLatin1(led::ReadPassword(image_)));
}

void TfrmAir::AdminMode1Click() {
    passwordDlg_->exec();
}
