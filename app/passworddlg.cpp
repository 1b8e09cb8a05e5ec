// SPDX-License-Identifier: GPL-3.0-or-later
#include "passworddlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TPasswordDlg1::TPasswordDlg1(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TPasswordDlg1"));
    setWindowTitle(QStringLiteral("Password Dialog"));
    setModal(true);

    Label1 = new QLabel(QStringLiteral("Enter password:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Password = new QLineEdit(this);
    Password->setObjectName(QStringLiteral("Password"));
    Password->setEchoMode(QLineEdit::Password);
    Password->setStyleSheet(QStringLiteral("lineedit-password-character: 42;")); // "*"
    Password->setMinimumWidth(220);
    Label1->setBuddy(Password); // the field's name for assistive technology
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true); // Enter
    CancelBtn = new QPushButton(QStringLiteral("Cancel"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn")); // Escape rejects the dialog

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label1);
    layout->addWidget(Password);
    layout->addLayout(buttons);
    // The size is fixed at what the layout asks for, so the dialog cannot be resized.
    setFixedSize(sizeHint());

    connect(OKBtn, &QPushButton::clicked, this, &TPasswordDlg1::OKBtnClick);
    // Cancel and Escape emit neither signal, so the caller sees only a rejected dialog.
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// Both outcomes close the dialog with accept(), so a caller learns the result only from unlocked()
// or refused(), never from exec()'s return.
void TPasswordDlg1::OKBtnClick() {
    // Exact, case-sensitive comparison of the whole text; a correct text stays in
    // the field for the next opening.
    if (Password->text() == QLatin1String(kServicePassword)) {
        emit unlocked();
    } else {
        emit refused();
        // A wrong text is cleared so the next opening starts with an empty field.
        Password->clear();
    }
    accept();
}
