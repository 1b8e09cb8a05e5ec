#include "qtfeedback.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>

QtFeedback::QtFeedback(QWidget* window, QLabel* status, QProgressBar* progress, QAction* write)
    : window_(window), status_(status), progress_(progress), write_(write) {}

void QtFeedback::Message(led::MessageKind kind, const std::string& text) {
    const bool plain = kind == led::MessageKind::Plain;
    QMessageBox box(plain ? QMessageBox::NoIcon : QMessageBox::Warning,
                    QString::fromUtf8(led::MessageTitle(kind)), QString::fromStdString(text),
                    QMessageBox::Ok, window_);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

bool QtFeedback::AskYesNo(const std::string& text) {
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(led::kQuestionCaption),
                    QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No, window_);
    box.setTextFormat(Qt::PlainText);
    return box.exec() == QMessageBox::Yes;
}

void QtFeedback::SetStatus(const std::string& text) {
    if (status_) {
        status_->setText(QString::fromStdString(text));
    }
}

void QtFeedback::SetProgressMax(int maximum) {
    if (progress_) {
        progress_->setMaximum(maximum);
    }
}

void QtFeedback::SetProgress(int position) {
    if (progress_) {
        progress_->setValue(position);
    }
}

void QtFeedback::AdvanceProgress(int by) {
    if (progress_) {
        progress_->setValue(qMin(progress_->maximum(), progress_->value() + by));
    }
}

void QtFeedback::EnableWrite(bool enabled) {
    if (write_) {
        write_->setEnabled(enabled);
    }
}

void QtFeedback::Pump() {
    QCoreApplication::processEvents();
}
