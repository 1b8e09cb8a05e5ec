// SPDX-License-Identifier: GPL-3.0-or-later
#include "remotedlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cctype>
#include <string>

#include "feedback.h"
#include "porturl.h"
#include "qtfeedback.h"
#include "windowsettings.h"

namespace {

// The settings key of the list, read and written through LoadSettingsList and StoreSettingsList in
// the order the dialog shows.
const QString kSettingsKey = QStringLiteral("RemoteReceivers");

// Host names are not case-sensitive; the parsed port number has no leading zeros.
std::string ServerKey(const led::RemotePort& port) {
    std::string key = led::ServerName(port);
    // The whole key is lowered, so 'Sign1' and 'sign1' name one server.
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return key;
}

} // namespace

QStringList LoadRemoteReceivers() {
    return LoadSettingsList(kSettingsKey);
}

void SaveRemoteReceivers(const QStringList& urls) {
    StoreSettingsList(kSettingsKey, urls);
}

// Returns an empty string when entry may go into list, otherwise the reason. skip is the row being
// changed, left out of the comparison so an entry is not refused for matching its own old text; -1
// compares every row.
QString RemoteEntryRefusal(const QString& entry, const QStringList& list, int skip) {
    std::string why;
    const auto port = led::ParsePortUrl(entry.toStdString(), &why);
    if (!port) {
        // A URL that does not parse is refused with the parser's own reason.
        return QString::fromStdString(why);
    }
    // Two entries for one server (whatever the scheme) would probe the same TCP port
    // twice.
    for (int i = 0; i < list.size(); ++i) {
        if (i == skip) {
            continue;
        }
        // Rows that do not parse are passed over, not refused.
        const auto other = led::ParsePortUrl(list[i].toStdString());
        if (other && ServerKey(*other) == ServerKey(*port)) {
            return QStringLiteral("already in the list as %1 (the same server, %2)")
                .arg(list[i], QString::fromStdString(led::ServerName(*other)));
        }
    }
    return {};
}

// The rows start as urls, in the order given, and urls() reads them back in the order shown.
TRemoteDlg::TRemoteDlg(const QStringList& urls, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TRemoteDlg"));
    setWindowTitle(QStringLiteral("Remote Receivers"));
    setModal(true);

    auto* intro = new QLabel(QStringLiteral("Receivers behind a terminal server, probed after the "
                                            "local serial ports, in this order:"),
                             this);
    intro->setObjectName(QStringLiteral("Label1"));
    intro->setWordWrap(true);
    RemoteList = new QListWidget(this);
    RemoteList->setObjectName(QStringLiteral("RemoteList"));
    RemoteList->addItems(urls);
    // The list's name for assistive technology: a list takes no name from its label.
    intro->setBuddy(RemoteList);
    RemoteList->setAccessibleName(intro->text());
    auto* urlLabel = new QLabel(QStringLiteral("URL:"), this);
    urlLabel->setObjectName(QStringLiteral("Label2"));
    UrlEdit = new QLineEdit(this);
    UrlEdit->setObjectName(QStringLiteral("UrlEdit"));
    UrlEdit->setPlaceholderText(QStringLiteral("rfc2217://HOST:PORT or socket://HOST:PORT"));
    UrlEdit->setMinimumWidth(300);
    urlLabel->setBuddy(UrlEdit);

    // No button but OK is auto-default, so Enter with the focus on Remove, say, does not press it.
    const auto button = [this](const QString& text, const char* name) {
        auto* pushButton = new QPushButton(text, this);
        pushButton->setObjectName(QString::fromLatin1(name));
        pushButton->setAutoDefault(false);
        return pushButton;
    };
    AddBtn = button(QStringLiteral("Add"), "AddBtn");
    EditBtn = button(QStringLiteral("Edit"), "EditBtn");
    RemoveBtn = button(QStringLiteral("Remove"), "RemoveBtn");
    UpBtn = button(QStringLiteral("Move Up"), "UpBtn");
    DownBtn = button(QStringLiteral("Move Down"), "DownBtn");
    OKBtn = button(QStringLiteral("OK"), "OKBtn");
    OKBtn->setDefault(true);                                   // Enter
    CancelBtn = button(QStringLiteral("Cancel"), "CancelBtn"); // Escape rejects the dialog

    auto* side = new QVBoxLayout;
    // Add sits beside the URL field instead, as it acts on what is typed there.
    for (QPushButton* b : {EditBtn, RemoveBtn, UpBtn, DownBtn}) {
        side->addWidget(b);
    }
    side->addStretch();
    auto* entry = new QHBoxLayout;
    entry->addWidget(urlLabel);
    entry->addWidget(UrlEdit, 1);
    entry->addWidget(AddBtn);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* grid = new QGridLayout(this);
    grid->addWidget(intro, 0, 0, 1, 2);
    grid->addWidget(RemoteList, 1, 0);
    grid->addLayout(side, 1, 1);
    grid->addLayout(entry, 2, 0, 1, 2);
    grid->addLayout(buttons, 3, 0, 1, 2);

    connect(AddBtn, &QPushButton::clicked, this, [this] { AddBtnClick(); });
    // Lets Enter in the field add the entry, as eventFilter below does.
    UrlEdit->installEventFilter(this);
    connect(EditBtn, &QPushButton::clicked, this, &TRemoteDlg::EditBtnClick);
    connect(RemoteList, &QListWidget::itemDoubleClicked, this, &TRemoteDlg::EditBtnClick);
    connect(RemoveBtn, &QPushButton::clicked, this, &TRemoteDlg::RemoveBtnClick);
    connect(UpBtn, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
    connect(DownBtn, &QPushButton::clicked, this, [this] { MoveSelected(1); });
    connect(OKBtn, &QPushButton::clicked, this, &TRemoteDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    // Each change of the current row enables or disables the buttons that need one.
    connect(RemoteList, &QListWidget::currentRowChanged, this, &TRemoteDlg::UpdateButtons);
    UpdateButtons();
    // Typing starts in the field: the list would take the keys as a search.
    UrlEdit->setFocus();
}

bool TRemoteDlg::eventFilter(QObject* watched, QEvent* event) {
    // Enter in the field adds what was typed, as Add does, and the dialog stays
    // open: the field passes Enter on, and the dialog's OK would take it as well.
    // With nothing typed Enter is OK's.
    if (watched == UrlEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            !UrlEdit->text().trimmed().isEmpty()) {
            AddBtnClick();
            // Consumed, so OK does not also see this Enter and close the dialog.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QStringList TRemoteDlg::urls() const {
    QStringList list;
    for (int i = 0; i < RemoteList->count(); ++i) {
        list << RemoteList->item(i)->text();
    }
    return list;
}

// Returns false only when the entry was refused. An empty field returns true, so OK then accepts
// the list as it stands.
bool TRemoteDlg::AddBtnClick() {
    const QString entry = UrlEdit->text().trimmed();
    if (entry.isEmpty()) {
        return true;
    }
    // While a row is being changed, it is skipped in the duplicate test.
    const QString why = RemoteEntryRefusal(entry, urls(), editedRow_.value_or(-1));
    if (!why.isEmpty()) {
        QMessageBox box(
            QMessageBox::Warning, QString::fromUtf8(led::MessageTitle(led::MessageKind::Plain)),
            QStringLiteral("%1 cannot be added:\n%2").arg(entry, why), QMessageBox::Ok, this);
        box.setTextFormat(Qt::PlainText);
        FitTitle(box);
        box.exec();
        // The entry stays in the field to be mended.
        UrlEdit->setFocus();
        return false;
    }
    // Changing replaces the row's text in place and keeps it current. Adding appends and makes the
    // new row current.
    if (editedRow_) {
        RemoteList->item(*editedRow_)->setText(entry);
        RemoteList->setCurrentRow(*editedRow_);
    } else {
        RemoteList->addItem(entry);
        RemoteList->setCurrentRow(RemoteList->count() - 1);
    }
    // After an add or a change the dialog is back in Add mode, with the field empty.
    editedRow_.reset();
    UrlEdit->clear();
    UpdateButtons();
    return true;
}

void TRemoteDlg::EditBtnClick() {
    const int row = RemoteList->currentRow();
    if (row < 0) {
        return;
    }
    // The row is remembered, and the next Add, now labelled Change, replaces it instead of
    // appending.
    editedRow_ = row;
    UrlEdit->setText(RemoteList->item(row)->text());
    UrlEdit->setFocus();
    UpdateButtons();
}

void TRemoteDlg::RemoveBtnClick() {
    const int row = RemoteList->currentRow();
    if (row < 0) {
        return;
    }
    // takeItem only detaches the row from the list, so delete frees it.
    delete RemoteList->takeItem(row);
    // What the field holds is added as a new entry now.
    editedRow_.reset();
    UpdateButtons();
}

// by is -1 for up and 1 for down. A move past either end is ignored: row 0 by -1 gives to -1 and
// returns.
void TRemoteDlg::MoveSelected(int by) {
    const int row = RemoteList->currentRow();
    const int to = row + by;
    if (row < 0 || to < 0 || to >= RemoteList->count()) {
        return;
    }
    RemoteList->insertItem(to, RemoteList->takeItem(row));
    RemoteList->setCurrentRow(to);
    // The row being changed follows its item. Editing row 2 and moving it down makes editedRow_ 3.
    // Editing row 3 and moving row 2 down, which swaps them, makes it 2.
    if (editedRow_ == row) {
        editedRow_ = to;
    } else if (editedRow_ == to) {
        editedRow_ = row;
    }
    UpdateButtons();
}

void TRemoteDlg::OKBtnClick() {
    // An entry typed but not yet added is what the technician wants kept.
    if (AddBtnClick()) {
        accept();
    }
}

void TRemoteDlg::UpdateButtons() {
    const int row = RemoteList->currentRow();
    EditBtn->setEnabled(row >= 0);
    RemoveBtn->setEnabled(row >= 0);
    // Up needs a row above and Down one below, so both are off at the list's ends.
    UpBtn->setEnabled(row > 0);
    DownBtn->setEnabled(row >= 0 && row + 1 < RemoteList->count());
    // The Add button shows Change while a row is being edited.
    AddBtn->setText(editedRow_ ? QStringLiteral("Change") : QStringLiteral("Add"));
}
