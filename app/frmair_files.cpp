// SPDX-License-Identifier: GPL-3.0-or-later
// Configuration table files: Open, Save, Save As and the caption that names the file.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileDialog>

#include <type_traits>

#include "fields.h"
#include "frmair.h"
#include "tablefile.h"
#include "ui_mainwindow.h"

namespace {

// The system's own form of the name: bytes as the file system takes them on
// Linux, UTF-16 on Windows (where a byte string would pass a code page).
std::filesystem::path NativePath(const QString& path) {
    if constexpr (std::is_same_v<std::filesystem::path::value_type, wchar_t>) {
        return std::filesystem::path(path.toStdWString());
    } else {
        return std::filesystem::path(QFile::encodeName(path).toStdString());
    }
}

} // namespace

void TfrmAir::ConnectFileRules() {
    connect(ui->Open2, &QAction::triggered, this, &TfrmAir::Open2Click);
    connect(ui->Save1, &QAction::triggered, this, &TfrmAir::Save1Click);
    connect(ui->SaveAs1, &QAction::triggered, this, &TfrmAir::SaveAs1Click);
}

QString TfrmAir::ChooseTableFile(bool save) {
    QFileDialog dialog(this);
    dialog.setObjectName(save ? QStringLiteral("SaveDialog1") : QStringLiteral("OpenDialog1"));
    dialog.setDirectory(startDirectory_);
    dialog.setNameFilter(QStringLiteral("Text files (*.tbl)"));
    if (save) {
        // A save dialog asks before it overwrites unless told not to.
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QStringLiteral("tbl"));
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    if (fileDialogRunner_) {
        return fileDialogRunner_(dialog);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return {};
    }
    return dialog.selectedFiles().constFirst();
}

// A refused Open leaves the current file name as it was: Save must never write
// the window into a file that was just refused.
void TfrmAir::Open2Click() {
    // The entry in progress is part of the configuration the technician may keep.
    if (!autoOpen_ && (!EndEntry() || !MayDropEdits(QStringLiteral("opening another file")))) {
        return;
    }
    const QString path = autoOpen_ ? currentFileName_ : ChooseTableFile(false);
    if (path.isEmpty()) {
        return; // cancelled: nothing changes
    }
    OpenTableFile(path);
}

bool TfrmAir::OpenTableFile(const QString& path) {
    const led::TableRead read = led::ReadTableFile(NativePath(path));
    if (!read.ok) {
        feedback().Message(led::MessageKind::Orvel,
                           std::string(led::kOpenError) + "\n" + read.reason);
        return false;
    }
    currentFileName_ = path;
    if (led::IsOwnModel(read.data)) {
        image_ = read.data;
    } else {
        feedback().Message(led::MessageKind::Plain,
                           led::ForeignFileText(QDir::toNativeSeparators(path).toStdString()));
        led::CopyCapcodeAndFrequency(image_, read.data);
    }
    RefreshAllFields();
    StartHistory(); // another table's steps are not this one's
    MarkKept();
    UpdateCaption();
    // What the window now holds that none of its rules would make: Write asks
    // before it sends such a table (the companion refuses it without --force).
    if (const std::string problems = ListedProblems(); !problems.empty()) {
        feedback().Message(led::MessageKind::Orvel,
                           "The [" + QDir::toNativeSeparators(path).toStdString() +
                               "] holds what no window would make:" + problems +
                               "\nWrite asks before it sends this to a receiver.");
    }
    return true;
}

bool TfrmAir::Save1Click() {
    autoOpen_ = true;
    const bool saved = SaveAs1Click();
    autoOpen_ = false;
    return saved;
}

bool TfrmAir::SaveAs1Click() {
    // The file holds what the window shows: an entry still being typed is ended
    // first, and a refused one saves nothing (the technician has the message and the
    // field back).
    if (!EndEntry()) {
        return false;
    }
    const QString path = autoOpen_ ? currentFileName_ : ChooseTableFile(true);
    if (path.isEmpty()) {
        return false; // cancelled: nothing changes
    }
    // The chosen name is the current one even if it cannot be written: the next
    // Save tries it again instead of the file the technician chose not to overwrite;
    // the caption names it, as the file Save writes.
    currentFileName_ = path;
    // The serial-output page goes into the image first so the file holds what the
    // window shows; a failed save puts the image back as it was.
    const led::Image before = image_;
    StoreSerialOutputPage(currentPage_);
    const led::TableWrite written = led::WriteTableFile(NativePath(path), image_);
    if (!written.ok) {
        image_ = before;
        UpdateCaption();
        feedback().Message(led::MessageKind::Orvel,
                           std::string(led::kSaveError) + "\n" + written.reason);
        return false;
    }
    MarkKept();
    UpdateCaption();
    return true;
}

void TfrmAir::UpdateCaption() {
    const qsizetype bracket = caption_.indexOf(QLatin1Char('['));
    if (bracket < 0) {
        caption_ += QStringLiteral(" - [") + currentFileName_ + QLatin1Char(']');
    } else {
        caption_ = caption_.left(bracket + 1) + currentFileName_ + QLatin1Char(']');
    }
    ShowCaption();
}

void TfrmAir::ShowCaption() {
    // "[*]" in a window title is Qt's modified-marker; doubled it shows as itself.
    QString shown = caption_;
    shown.replace(QStringLiteral("[*]"), QStringLiteral("[*][*]"));
    setWindowTitle(shown + QStringLiteral("[*]"));
}
