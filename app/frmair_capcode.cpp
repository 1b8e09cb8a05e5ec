// SPDX-License-Identifier: GPL-3.0-or-later
// The capcode table: 16 fields, their ON boxes and the 8 short/long selectors.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include "capcode.h"
#include "frmair.h"
#include "serialtext.h"
#include "ui_mainwindow.h"

namespace {

std::optional<std::uint64_t> FieldNumber(const QLineEdit* field) {
    return led::CapcodeNumber(field->text().toStdString());
}

} // namespace

void TfrmAir::ConnectCapcodeRules() {
    for (std::size_t i = 0; i < capcodeEdits_.size(); ++i) {
        SetTypingLimit(capcodeEdits_[i], led::kShortDigits);
        keyUpRules_[capcodeEdits_[i]] = [this, i] { Edit1KeyUp(i); };
        exitRules_[capcodeEdits_[i]] = [this, i] { edtAddrExit(i); };
        connect(capcodeOn_[i], &QCheckBox::toggled, this, [this, i] { CheckBox1Click(i); });
    }
    for (std::size_t p = 0; p < shortLong_.size(); ++p) {
        SetItems(shortLong_[p], led::kPairItems);
        connect(shortLong_[p], &QComboBox::activated, this, [this, p] { cboSrtLng1Click(p); });
    }
}

void TfrmAir::SetTypingLimit(QLineEdit* field, int limit) {
    if (limit <= 0) {
        return;
    }
    field->setProperty("typingLimit", limit);
    field->setMaxLength(std::max(limit, static_cast<int>(field->text().size())));
}

void TfrmAir::ShowInField(QLineEdit* field, const QString& text) {
    const int limit = field->property("typingLimit").toInt();
    field->setMaxLength(std::max({limit, static_cast<int>(text.size()), 1}));
    field->setText(text);
}

bool TfrmAir::PairShowsLong(std::size_t p) const {
    return shortLong_[p]->currentIndex() == 1;
}

std::optional<std::size_t> TfrmAir::CapcodeIndex(const QObject* control) const {
    const auto found = std::find(capcodeEdits_.begin(), capcodeEdits_.end(), control);
    if (found == capcodeEdits_.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - capcodeEdits_.begin());
}

void TfrmAir::BeginCapcodeEntry(std::size_t i) {
    capcodeEntry_ = CapcodeEntry{i, led::SaveCapcodeTable(image_)};
}

// The image follows the field keystroke by keystroke, so a refusal puts back the
// capcodes as they were when the field was entered: the prefix typed so far is no
// number the technician chose.
void TfrmAir::Edit1KeyUp(std::size_t i) {
    if (!capcodeEntry_ || capcodeEntry_->field != i) {
        BeginCapcodeEntry(i); // nothing of this entry is stored yet
    }
    const std::string text = capcodeEdits_[i]->text().toStdString();
    if (const auto refused = led::CheckCapcodeText(text, i, PairShowsLong(i / 2))) {
        led::RestoreCapcodeTable(image_, capcodeEntry_->before);
        NoteEdit();
        feedback().Message(refused->kind, refused->text);
        ShowCapcodes();
        // The focus stays in the field, empty for a new entry: the stored capcode
        // left in it would fill it to its limit, and erasing it would store what
        // was left.
        QLineEdit* field = capcodeEdits_[i];
        field->clear();
        SetTypingLimit(field, field->property("typingLimit").toInt());
        return;
    }
    StoreCapcode(i);
}

// Leaving a field shows the stored capcodes again. What counts is the entry as a
// whole: one left empty (erased, or abandoned with Escape) keeps the capcodes as
// they were when the field was entered, whatever was stored on the way. A number
// that stores nothing (the gap between short and long numbers) is refused here:
// its prefixes were stored while it was typed.
void TfrmAir::edtAddrExit(std::size_t i) {
    const bool entered = capcodeEntry_ && capcodeEntry_->field == i;
    const std::optional<led::CapcodeTable> before =
        entered ? std::optional(capcodeEntry_->before) : std::nullopt;
    capcodeEntry_.reset();
    if (before) {
        const std::string text = capcodeEdits_[i]->text().toStdString();
        if (text.empty()) {
            led::RestoreCapcodeTable(image_, *before);
        } else if (const auto refused = led::CheckCapcodeEnd(text, i, PairShowsLong(i / 2))) {
            led::RestoreCapcodeTable(image_, *before);
            NoteEdit();
            feedback().Message(refused->kind, refused->text);
            ShowCapcodes();
            ReturnFocus(capcodeEdits_[i]);
            return;
        }
    }
    ShowCapcodes();
}

void TfrmAir::StoreCapcode(std::size_t i) {
    if (const auto number = FieldNumber(capcodeEdits_[i])) {
        led::StoreCapcode(image_, i, *number, PairShowsLong(i / 2));
    }
}

void TfrmAir::ShowCapcodes() {
    for (std::size_t i = 0; i < capcodeEdits_.size(); ++i) {
        updating_ = true;
        capcodeOn_[i]->setChecked(led::CapcodeOn(image_, i));
        updating_ = false;
        const led::CapcodeView view = led::ShowCapcode(image_, i);
        switch (view.kind) {
        case led::CapcodeView::Short:
            ShowInField(capcodeEdits_[i], QString::fromStdString(view.text));
            break;
        case led::CapcodeView::Unchanged:
            break;
        case led::CapcodeView::Long:
        case led::CapcodeView::Invalid:
            updating_ = true;
            shortLong_[i / 2]->setCurrentIndex(1);
            SetPairControls(i + 1, true);
            updating_ = false;
            ShowInField(capcodeEdits_[i], QString::fromStdString(view.text));
            ++i; // the second member belongs to this capcode
            break;
        }
    }
    UpdateNibbleMask();
    MarkWhatNoWindowMakes();
}

led::ShownNumbers TfrmAir::ShownNumbers() const {
    led::ShownNumbers shown;
    for (std::size_t i = 0; i < capcodeEdits_.size(); ++i) {
        shown[i] = FieldNumber(capcodeEdits_[i]);
    }
    return shown;
}

void TfrmAir::UpdateNibbleMask() {
    led::UpdateNibbleMask(image_, ShownNumbers());
}

void TfrmAir::CheckBox1Click(std::size_t i) {
    if (updating_) {
        return;
    }
    led::ClickCapcodeOn(image_, i, capcodeOn_[i]->isChecked(), PairShowsLong(i / 2),
                        ShownNumbers());
}

void TfrmAir::cboSrtLng1Click(std::size_t p) {
    if (updating_) {
        return;
    }
    const bool isLong = PairShowsLong(p);
    led::ChooseShortLong(image_, p, isLong, ShownNumbers());
    SetPairControls(2 * p + 1, isLong);
    ShowCapcodes();
    ShowSerialOutputPage(currentPage_);
}

void TfrmAir::SetPairControls(std::size_t q, bool isLong) {
    capcodeLabels_[q]->setEnabled(!isLong);
    capcodeEdits_[q]->setEnabled(!isLong);
    capcodeOn_[q]->setEnabled(!isLong);
    SetTypingLimit(capcodeEdits_[q - 1], isLong ? led::kLongDigits : led::kShortDigits);
    ShowSerialOutputPage(currentPage_);
}
