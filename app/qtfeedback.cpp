// SPDX-License-Identifier: GPL-3.0-or-later
#include "qtfeedback.h"

#include <QAbstractButton>
#include <QAction>
#include <QCoreApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QSpacerItem>

#include <utility>

namespace {

// How often the window handles its events while the link waits (it stays live), and
// how often the bar shows the count (smooth to the eye, and each change repaints).
constexpr auto kRefresh = std::chrono::milliseconds(40);
constexpr auto kBarRefresh = std::chrono::milliseconds(100);

// A message box presses a button whose letter is typed alone, without Alt. A
// technician still typing when a question comes up (a D of a hex field, say) must
// not answer it: the letters take Alt.
class LettersNeedAlt : public QObject {
  public:
    explicit LettersNeedAlt(QMessageBox* box) : QObject(box), box_(box) {}

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != box_ || event->type() != QEvent::KeyPress) {
            return false;
        }
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier)) {
            return false;
        }
        for (const QAbstractButton* button : box_->buttons()) {
            const QKeySequence letter = button->shortcut();
            if (!letter.isEmpty() && letter[0].key() == key->key()) {
                return true;
            }
        }
        return false;
    }

  private:
    QMessageBox* box_;
};

} // namespace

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

void SetButtonMnemonics(QMessageBox& box) {
    const std::pair<QMessageBox::StandardButton, const char*> texts[] = {
        {QMessageBox::Save, "&Save"},
        {QMessageBox::Discard, "&Discard"},
        {QMessageBox::Cancel, "&Cancel"},
        {QMessageBox::Yes, "&Yes"},
        {QMessageBox::No, "&No"}};
    for (const auto& [which, text] : texts) {
        if (QAbstractButton* button = box.button(which)) {
            button->setText(QString::fromLatin1(text));
        }
    }
    box.installEventFilter(new LettersNeedAlt(&box));
}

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
    // Each question's Yes takes data that cannot be confirmed or overwrites the
    // receiver: Enter and Escape must not.
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    FitTitle(box);
    SetButtonMnemonics(box);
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
        position_ = progress_->value();
    }
}

void QtFeedback::SetProgress(int position) {
    position_ = position;
    ShowProgress();
}

void QtFeedback::AdvanceProgress(int by) {
    if (!progress_) {
        return;
    }
    // The link advances the bar for every byte it receives; the bar is set when the
    // window next gets to paint (Pump), or when the count reaches the end.
    position_ = qMin(progress_->maximum(), position_ + by);
    if (position_ == progress_->maximum() ||
        std::chrono::steady_clock::now() - lastShown_ >= kBarRefresh) {
        ShowProgress();
    }
}

void QtFeedback::ShowProgress() {
    if (progress_) {
        progress_->setValue(position_);
        lastShown_ = std::chrono::steady_clock::now();
    }
}

void QtFeedback::EnableWrite(bool enabled) {
    if (write_) {
        write_->setEnabled(enabled);
    }
}

void QtFeedback::Pump() {
    // The link pumps before every wait; as the receiver's bytes arrive a millisecond
    // apart, that is far more often than a window can show anything. A hundred times
    // a second keeps it live at a fraction of the work.
    const auto now = std::chrono::steady_clock::now();
    if (now - lastPump_ < kRefresh) {
        return;
    }
    lastPump_ = now;
    if (progress_ && progress_->value() != position_ && now - lastShown_ >= kBarRefresh) {
        ShowProgress();
    }
    QCoreApplication::processEvents();
}
