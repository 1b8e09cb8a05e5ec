// SPDX-License-Identifier: GPL-3.0-or-later
// Edit > Undo and Redo. A step is the whole configuration before and after one
// accepted change: putting an image back and showing it again cannot miss a field
// that a rule changed along with the one typed (a band resets the frequency, a
// pair copies its outputs).
#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QUndoStack>

#include <algorithm>

#include "fields.h"
#include "frmair.h"
#include "ui_mainwindow.h"

namespace {

bool SameConfiguration(const led::Image& a, const led::Image& b) {
    return std::equal(a.begin(), a.begin() + led::field::kChecksummedSize, b.begin());
}

class ImageStep : public QUndoCommand {
  public:
    using Show = std::function<void(const led::Image&)>;
    ImageStep(const QString& text, const led::Image& before, const led::Image& after, Show show)
        : QUndoCommand(text), before_(before), after_(after), show_(std::move(show)) {}
    void undo() override { show_(before_); }
    void redo() override {
        // Pushed once the change is already in the window.
        if (done_) {
            show_(after_);
        }
        done_ = true;
    }

  private:
    led::Image before_;
    led::Image after_;
    Show show_;
    bool done_ = false;
};

// A label's "&" is no mnemonic.
QString MenuText(const QString& text) {
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

void TfrmAir::CreateEditMenu() {
    undoStack_ = new QUndoStack(this);
    stepBase_ = image_;
    auto* menu = new QMenu(QStringLiteral("&Edit"), this);
    // "Edit1" and on are the capcode fields.
    menu->setObjectName(QStringLiteral("EditMenu"));
    menuBar()->insertMenu(ui->Pager1->menuAction(), menu);
    // The window owns them, so its shortcut rule finds them.
    undo1_ = new QAction(QStringLiteral("&Undo"), this);
    undo1_->setObjectName(QStringLiteral("Undo1"));
    undo1_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    redo1_ = new QAction(QStringLiteral("&Redo"), this);
    redo1_->setObjectName(QStringLiteral("Redo1"));
    redo1_->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    menu->addAction(undo1_);
    menu->addAction(redo1_);
    connect(undo1_, &QAction::triggered, this, &TfrmAir::Undo1Click);
    connect(redo1_, &QAction::triggered, this, &TfrmAir::Redo1Click);
    connect(undoStack_, &QUndoStack::indexChanged, this, &TfrmAir::UpdateUndoActions);
    UpdateUndoActions();
}

void TfrmAir::UpdateUndoActions() {
    const bool idle = !commandRunning_;
    undo1_->setEnabled(idle && undoStack_->canUndo());
    undo1_->setText(undoStack_->canUndo()
                        ? QStringLiteral("&Undo ") + MenuText(undoStack_->undoText())
                        : QStringLiteral("&Undo"));
    redo1_->setEnabled(idle && undoStack_->canRedo());
    redo1_->setText(undoStack_->canRedo()
                        ? QStringLiteral("&Redo ") + MenuText(undoStack_->redoText())
                        : QStringLiteral("&Redo"));
}

void TfrmAir::RecordStep() {
    // A capcode is stored keystroke by keystroke: the entry is one step, taken when
    // the field is left.
    if (undoStack_ == nullptr || historyPaused_ ||
        (capcodeEntry_ && capcodeEdits_[capcodeEntry_->field]->hasFocus())) {
        return;
    }
    if (SameConfiguration(stepBase_, image_)) {
        stepBase_ = image_; // the bank stamp is no step
        return;
    }
    std::string label = led::ChangedFieldLabel(stepBase_, image_);
    if (label.empty()) {
        label = "Change";
    }
    const led::Image before = stepBase_;
    stepBase_ = image_;
    undoStack_->push(new ImageStep(QString::fromStdString(label), before, image_,
                                   [this](const led::Image& image) { ShowStep(image); }));
}

void TfrmAir::StartHistory() {
    stepBase_ = image_;
    if (undoStack_ != nullptr) {
        undoStack_->clear();
        UpdateUndoActions();
    }
}

void TfrmAir::ShowStep(const led::Image& image) {
    // The configuration only: the bank stamp stays the receiver's.
    std::copy_n(image.begin(), led::field::kChecksummedSize, image_.begin());
    RefreshAllFields();
    stepBase_ = image_;
    setWindowModified(HasUnsavedEdits());
}

void TfrmAir::Undo1Click() {
    StepHistory(true);
}

void TfrmAir::Redo1Click() {
    StepHistory(false);
}

void TfrmAir::StepHistory(bool back) {
    // Greyed while a receiver command runs; a shortcut must not change the image
    // being written either.
    if (commandRunning_ || device().Busy()) {
        return;
    }
    // The entry in progress and the serial-output page's texts become a step first,
    // as Save keeps them; a refused entry goes no further (the technician has its
    // message and the field back).
    if (!EndEntry()) {
        return;
    }
    StoreSerialOutputPage(currentPage_);
    NoteEdit();
    if (back) {
        undoStack_->undo();
    } else {
        undoStack_->redo();
    }
}
