// SPDX-License-Identifier: GPL-3.0-or-later
// The Admin Mode lock: a small modal dialog asking for the service password.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class TPasswordDlg1 : public QDialog {
    Q_OBJECT

  public:
    explicit TPasswordDlg1(QWidget* parent = nullptr);

    static constexpr const char* kServicePassword = "Mirk_Oza";

  signals:
    void unlocked();
    void refused();

  private:
    void OKBtnClick();

    QLabel* Label1;
    QLineEdit* Password;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};
