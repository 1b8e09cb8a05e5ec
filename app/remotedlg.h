// SPDX-License-Identifier: GPL-3.0-or-later
// System > Remote Receivers: the receivers behind terminal servers, by URL
// (rfc2217://HOST:PORT, socket://HOST:PORT), that the receiver commands probe after
// the local serial ports. The list is kept in the program's settings.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>

#include <optional>

class QLineEdit;
class QListWidget;
class QPushButton;

// The stored list, in probe order; empty when none was stored.
QStringList LoadRemoteReceivers();
void SaveRemoteReceivers(const QStringList& urls);

// Why the entry may not join the list (empty when it may): ParsePortUrl's reason
// for a bad URL, or the entry already in the list that names the same server. The
// entry at `skip` (the one being edited) is not compared with.
QString RemoteEntryRefusal(const QString& entry, const QStringList& list, int skip = -1);

class TRemoteDlg : public QDialog {
    Q_OBJECT

  public:
    explicit TRemoteDlg(const QStringList& urls, QWidget* parent = nullptr);

    // The list as the technician left it (what OK stores).
    QStringList urls() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Puts the typed entry into the list (in place of the one taken out by Edit);
    // false, with a message naming it and why, when it is refused. An empty field
    // adds nothing and is no refusal.
    bool AddBtnClick();
    void EditBtnClick();
    void RemoveBtnClick();
    void MoveSelected(int by);
    void OKBtnClick();
    void UpdateButtons();

    QListWidget* RemoteList;
    QLineEdit* UrlEdit;
    QPushButton* AddBtn;
    QPushButton* EditBtn;
    QPushButton* RemoveBtn;
    QPushButton* UpBtn;
    QPushButton* DownBtn;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    // Where the entry taken out by Edit goes back.
    std::optional<int> editedRow_;
};
