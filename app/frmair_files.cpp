// SPDX-License-Identifier: GPL-3.0-or-later
// Configuration table files: Open, Save, Save As and the caption that names the file.
#include <QAction>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

#include <type_traits>

#include "fields.h"
#include "frmair.h"
#include "tablefile.h"
#include "ui_mainwindow.h"
#include "windowsettings.h"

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

const QString kRecentFilesKey = QStringLiteral("RecentFiles");

// The same file, as the system compares names (case-blind on Windows), whether or
// not it still exists.
bool SameFile(const QString& a, const QString& b) {
    return QFileInfo(a) == QFileInfo(b);
}

// Drops on the window and on its fields: one table file opens (after the question
// about unsaved edits); any other file, or several, is refused and changes nothing,
// also on a field, which would otherwise take the file's name as its text. Text
// dropped on a field stays the field's business.
class TableDrops : public QObject {
  public:
    explicit TableDrops(TfrmAir* window) : QObject(window), window_(window) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDropEvent*>(event);
            if (!drag->mimeData()->hasUrls()) {
                return QObject::eventFilter(watched, event);
            }
            if (window_->TakesDrop(drag->mimeData())) {
                drag->acceptProposedAction();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (!drop->mimeData()->hasUrls()) {
                return QObject::eventFilter(watched, event);
            }
            if (!window_->TakesDrop(drop->mimeData())) {
                drop->ignore();
                return true;
            }
            drop->acceptProposedAction();
            // The drop ends first: the source waits for it, and the question about
            // unsaved edits may take a while.
            const QString path = drop->mimeData()->urls().constFirst().toLocalFile();
            QMetaObject::invokeMethod(
                window_, [window = window_, path] { window->OpenRecentFile(path); },
                Qt::QueuedConnection);
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
        }
    }

  private:
    TfrmAir* window_;
};

} // namespace

void TfrmAir::ConnectFileRules() {
    connect(ui->Open2, &QAction::triggered, this, &TfrmAir::Open2Click);
    connect(ui->Save1, &QAction::triggered, this, &TfrmAir::Save1Click);
    connect(ui->SaveAs1, &QAction::triggered, this, &TfrmAir::SaveAs1Click);
    // Another ledprog of this user may have changed the list meanwhile.
    connect(ui->File2, &QMenu::aboutToShow, this, &TfrmAir::ShowRecentFiles);
    ShowRecentFiles();

    setAcceptDrops(true);
    auto* drops = new TableDrops(this);
    installEventFilter(drops);
    for (QWidget* widget : findChildren<QWidget*>()) {
        if (widget->acceptDrops()) {
            widget->installEventFilter(drops);
        }
    }
}

QStringList TfrmAir::RecentFiles() {
    QStringList files = LoadSettingsList(kRecentFilesKey);
    files.removeAll(QString());
    if (files.size() > kRecentFilesMax) {
        files.resize(kRecentFilesMax);
    }
    return files;
}

void TfrmAir::NoteRecentFile(const QString& path) {
    const QString file = QFileInfo(path).absoluteFilePath();
    QStringList files = RecentFiles();
    files.removeIf([&](const QString& kept) { return SameFile(kept, file); });
    files.prepend(file);
    if (files.size() > kRecentFilesMax) {
        files.resize(kRecentFilesMax);
    }
    StoreSettingsList(kRecentFilesKey, files);
    ShowRecentFiles();
}

void TfrmAir::ForgetRecentFile(const QString& path) {
    QStringList files = RecentFiles();
    files.removeIf([&](const QString& kept) { return SameFile(kept, path); });
    StoreSettingsList(kRecentFilesKey, files);
    ShowRecentFiles();
}

void TfrmAir::ShowRecentFiles() {
    for (QAction* action : recentActions_) {
        ui->File2->removeAction(action);
        // The item chosen may be the one whose trigger is running now.
        action->setObjectName(QString());
        action->deleteLater();
    }
    recentActions_.clear();
    const QStringList files = RecentFiles();
    if (files.isEmpty()) {
        return;
    }
    // Between Save As... and Exit, after the menu's own separator, with one of their
    // own before Exit.
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QString path = files[i];
        QString shown = QDir::toNativeSeparators(path);
        shown.replace(QLatin1Char('&'), QStringLiteral("&&"));
        auto* action = new QAction(QStringLiteral("&%1 %2").arg(i + 1).arg(shown), this);
        action->setObjectName(QStringLiteral("RecentFile%1").arg(i + 1));
        action->setEnabled(recentFilesEnabled_);
        connect(action, &QAction::triggered, this, [this, path] { OpenRecentFile(path); });
        recentActions_ << action;
    }
    auto* separator = new QAction(this);
    separator->setSeparator(true);
    separator->setObjectName(QStringLiteral("N2"));
    recentActions_ << separator;
    ui->File2->insertActions(ui->Exit1, recentActions_);
}

bool TfrmAir::TakesDrop(const QMimeData* mime) const {
    if (commandRunning_ || mime == nullptr || mime->urls().size() != 1) {
        return false;
    }
    const QUrl url = mime->urls().constFirst();
    return url.isLocalFile() && QFileInfo(url.toLocalFile())
                                        .suffix()
                                        .compare(QLatin1String("tbl"), Qt::CaseInsensitive) == 0;
}

void TfrmAir::OpenRecentFile(const QString& path) {
    // The items are greyed while a command runs; a queued drop or a shortcut must
    // not replace the image a command is reading or writing either.
    if (commandRunning_) {
        return;
    }
    if (!EndEntry() || !MayDropEdits(QStringLiteral("opening another file"))) {
        return;
    }
    if (OpenTableFile(path)) {
        NoteRecentFile(path);
    } else if (!QFileInfo::exists(path)) {
        ForgetRecentFile(path);
    }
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
    if (OpenTableFile(path)) {
        NoteRecentFile(path);
    }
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
    NoteRecentFile(path);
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
