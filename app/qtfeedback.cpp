#include "qtfeedback.h"

#include <QAction>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QSpacerItem>

namespace {

// A short text makes a narrow box, and a window manager then cuts its title ("Do...
// ar"): keep the box wide enough for the title and the frame's buttons.
void FitTitle(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr) {
        return;
    }
    constexpr int kFrameButtons = 140;
    const int width = box.fontMetrics().horizontalAdvance(box.windowTitle()) + kFrameButtons;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

} // namespace

QtFeedback::QtFeedback(QWidget* window, QLabel* status, QProgressBar* progress, QAction* write)
    : window_(window), status_(status), progress_(progress), write_(write) {}

void QtFeedback::Message(led::MessageKind kind, const std::string& text) {
    const bool plain = kind == led::MessageKind::Plain;
    QMessageBox box(plain ? QMessageBox::NoIcon : QMessageBox::Warning,
                    QString::fromUtf8(led::MessageTitle(kind)), QString::fromStdString(text),
                    QMessageBox::Ok, window_);
    box.setTextFormat(Qt::PlainText);
    FitTitle(box);
    box.exec();
}

bool QtFeedback::AskYesNo(const std::string& text) {
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(led::kQuestionCaption),
                    QString::fromStdString(text), QMessageBox::Yes | QMessageBox::No, window_);
    box.setTextFormat(Qt::PlainText);
    FitTitle(box);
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
