// SPDX-License-Identifier: GPL-3.0-or-later
#include "frmair.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QUndoStack>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <map>
#include <utility>

#include "capcode.h"
#include "fields.h"
#include "hexmaskedit.h"
#include "qtfeedback.h"
#include "serialtext.h"
#include "ui_mainwindow.h"

namespace {

constexpr int kStatusPanel0Width = 370;
constexpr int kStatusPanel1Width = 100;

bool Contains(const std::vector<QLineEdit*>& list, QObject* object) {
    return std::find(list.begin(), list.end(), object) != list.end();
}

bool IsEnterKey(const QKeyEvent* event) {
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

// The control's own enabled flag, whatever its parents say.
bool OwnEnabled(const QWidget* widget) {
    return !widget->testAttribute(Qt::WA_ForceDisabled);
}

// Every widget named prefix + something enters the table at the index its Tag gives.
template <typename T, std::size_t N>
void FillByTag(QWidget* root, const QString& prefix, std::array<T*, N>& table) {
    for (T* widget : root->findChildren<T*>()) {
        if (!widget->objectName().startsWith(prefix)) {
            continue;
        }
        bool ok = false;
        const int tag = widget->property("Tag").toInt(&ok);
        if (ok && tag >= 0 && static_cast<std::size_t>(tag) < N) {
            table[static_cast<std::size_t>(tag)] = widget;
        }
    }
    for (std::size_t i = 0; i < N; ++i) {
        Q_ASSERT_X(table[i] != nullptr, "FillByTag", qPrintable(prefix));
    }
}

} // namespace

TfrmAir::TfrmAir(QWidget* parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::frmAir>()), image_(led::BuiltInImage()) {
    ui->setupUi(this);

    // The front page hides the page stacked behind it.
    ui->grpNormal->setAutoFillBackground(true);
    ui->GroupBox1->setAutoFillBackground(true);
    ui->grpNormal->raise();
    // The serial-output page is never brought to the front: keep Tab out of it.
    for (QWidget* widget : ui->GroupBox1->findChildren<QWidget*>()) {
        if (widget->focusPolicy() & Qt::TabFocus) {
            widget->setFocusPolicy(Qt::ClickFocus);
        }
    }

    PB1 = new QProgressBar(this);
    PB1->setObjectName(QStringLiteral("PB1"));
    PB1->setRange(0, 100);
    PB1->setTextVisible(false);
    PB1->setFixedWidth(kStatusPanel0Width);
    statusPanel_ = new QLabel(QStringLiteral(" Ready"), this);
    statusPanel_->setObjectName(QStringLiteral("StatusPanel1"));
    statusPanel_->setTextFormat(Qt::PlainText);
    statusPanel_->setFixedWidth(kStatusPanel1Width);
    ui->StatusBar1->setSizeGripEnabled(false);
    ui->StatusBar1->addWidget(PB1);
    ui->StatusBar1->addWidget(statusPanel_);
    closeNote_ = new QLabel(QStringLiteral(" Closing waits until the command has ended"), this);
    closeNote_->setObjectName(QStringLiteral("CloseNote"));
    closeNote_->setTextFormat(Qt::PlainText);
    closeNote_->hide();
    portPanel_ = new QLabel(this);
    portPanel_->setObjectName(QStringLiteral("PortPanel1"));
    portPanel_->setTextFormat(Qt::PlainText);
    ui->StatusBar1->addWidget(portPanel_);
    ui->StatusBar1->addWidget(closeNote_, 1);

    windowFeedback_ = std::make_unique<QtFeedback>(this, statusPanel_, PB1, ui->Write1);
    feedback_ = windowFeedback_.get();

    FillControlTable();
    InstallFieldConventions();
    ConnectFrequencyRules();
    ConnectCapcodeRules();
    ConnectFileRules();
    ConnectSettingRules();
    ConnectDeviceRules();
    CreateEditMenu();
    NameControls();
    SetTabOrder();

    connect(ui->Exit1, &QAction::triggered, this, &QWidget::close);
    // The separator of the File menu carries its name like every other item.
    for (QAction* action : ui->File2->actions()) {
        if (action->isSeparator() && action->objectName().isEmpty()) {
            action->setObjectName(QStringLiteral("N1"));
        }
    }
    connect(ui->ComboBox1, &QComboBox::activated, this, &TfrmAir::ComboBox1Click);
    // After each control's own rule (slots run in the order they were connected):
    // the caption's "*" follows what the rule did to the image.
    for (QCheckBox* box : ui->centralwidget->findChildren<QCheckBox*>()) {
        connect(box, &QCheckBox::toggled, this, &TfrmAir::NoteEdit);
    }
    for (QComboBox* box : ui->centralwidget->findChildren<QComboBox*>()) {
        connect(box, &QComboBox::activated, this, &TfrmAir::NoteEdit);
    }

    caption_ = windowTitle();
    ShowCaption();
    FormCreate();
    StartHistory();
}

TfrmAir::~TfrmAir() {
    // The history goes first: clearing it as a child of the window would tell the
    // window of the change once the window is no longer whole.
    if (undoStack_ != nullptr) {
        undoStack_->disconnect(this);
        delete undoStack_;
        undoStack_ = nullptr;
    }
}

void TfrmAir::setFeedback(led::Feedback* feedback) {
    feedback_ = feedback != nullptr ? feedback : windowFeedback_.get();
}

void TfrmAir::FillControlTable() {
    QWidget* root = ui->centralwidget;
    FillByTag(root, QStringLiteral("Edit"), capcodeEdits_);
    FillByTag(ui->GroupBox3, QStringLiteral("CheckBox"), capcodeOn_);
    FillByTag(root, QStringLiteral("cboSrtLng"), shortLong_);
    FillByTag(ui->GroupBox3, QStringLiteral("Label"), capcodeLabels_);
    FillByTag(root, QStringLiteral("grpCap"), capGroups_);
    FillByTag(root, QStringLiteral("chkOpCmd"), chkOpCmd_);
    FillByTag(root, QStringLiteral("chkCtl"), chkCtl_);
    FillByTag(root, QStringLiteral("chkOutput"), chkOutput_);
    FillByTag(root, QStringLiteral("edtHeader"), edtHeader_);
    FillByTag(root, QStringLiteral("edtTrailer"), edtTrailer_);
    FillByTag(root, QStringLiteral("edtTimeout"), edtTimeout_);
    FillByTag(root, QStringLiteral("edtFC"), edtFC_);
    FillByTag(root, QStringLiteral("edtPlsPer"), edtPlsPer_);
}

void TfrmAir::SetItems(QComboBox* box, std::span<const std::string_view> items) {
    box->clear();
    for (const std::string_view item : items) {
        box->addItem(QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size())));
    }
}

void TfrmAir::InstallFieldConventions() {
    // Fields that empty themselves on entry: the user always types a whole new value.
    clearOnEnter_.assign(capcodeEdits_.begin(), capcodeEdits_.end());
    clearOnEnter_.insert(clearOnEnter_.end(),
                         {ui->edtFreq, ui->edtMDly, ui->edtSLC, ui->edtORC, ui->edtReadPass});
    clearOnEnter_.insert(clearOnEnter_.end(), edtPlsPer_.begin(), edtPlsPer_.end());
    // Fields where Escape abandons the entry: each of them keeps its stored value when
    // left empty (the read password would store an empty one).
    escapeAbandons_ = clearOnEnter_;
    std::erase(escapeAbandons_, ui->edtReadPass);
    // Fields where Enter ends the entry by handing the focus to edtNull.
    enterCommits_.assign(capcodeEdits_.begin(), capcodeEdits_.end());
    enterCommits_.insert(enterCommits_.end(), {ui->edtFreq, ui->edtMDly, ui->edtOPW1, ui->edtOPW2,
                                               ui->edtSLC, ui->edtORC, ui->edtReadPass});
    enterCommits_.insert(enterCommits_.end(), edtPlsPer_.begin(), edtPlsPer_.end());

    for (QLineEdit* edit : ui->centralwidget->findChildren<QLineEdit*>()) {
        edit->installEventFilter(this);
    }
    for (auto* fields : {&edtHeader_, &edtTrailer_, &edtTimeout_, &edtFC_}) {
        for (HexMaskEdit* edit : *fields) {
            connect(edit, &HexMaskEdit::enterPressed, this, &TfrmAir::FocusNull);
        }
    }
    // A selector takes the wheel only when it has the focus: a wheel turned to scroll
    // past it must not change a band or a pair nobody chose. Nor does the wheel give
    // it the focus.
    for (QComboBox* box : ui->centralwidget->findChildren<QComboBox*>()) {
        if (box->focusPolicy() == Qt::WheelFocus) {
            box->setFocusPolicy(Qt::StrongFocus);
        }
        box->installEventFilter(this);
    }
    // Moving the mouse over the window's own surface ends an entry too.
    for (QWidget* surface : std::initializer_list<QWidget*>{ui->centralwidget, ui->GroupBox1}) {
        surface->setMouseTracking(true);
        surface->installEventFilter(this);
    }
}

void TfrmAir::FocusNull() {
    if (QWidget* left = focusWidget(); left != nullptr && left != ui->edtNull) {
        leftForNull_ = left;
    }
    ui->edtNull->setFocus(Qt::OtherFocusReason);
}

bool TfrmAir::EndEntry() {
    const unsigned refusedBefore = refusedEntries_;
    const unsigned exitsBefore = exitsRun_;
    QWidget* entry = focusWidget();
    FocusNull();
    // A window that is not active gets no focus events (closed from the task bar
    // while another program has the focus): the rule of the field left runs here.
    // Whether the window is active now says nothing: a refusal's message box has
    // taken the activation from it, and the rule must not run (and refuse) twice.
    if (exitsRun_ == exitsBefore && entry != nullptr && entry != ui->edtNull) {
        RunExitRule(entry);
    }
    return refusedEntries_ == refusedBefore;
}

void TfrmAir::RunExitRule(QObject* field) {
    if (auto rule = exitRules_.find(field); rule != exitRules_.end()) {
        ++exitsRun_;
        rule->second();
        NoteEdit();
    }
}

void TfrmAir::ReturnFocus(QLineEdit* field) {
    ++refusedEntries_;
    focusReturnedTo_ = field;
    field->setFocus(Qt::OtherFocusReason);
}

void TfrmAir::CaptureLayout() {
    designedSize_ = size();
    layout_.clear();
    for (QWidget* widget : ui->centralwidget->findChildren<QWidget*>()) {
        const QString name = widget->objectName();
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || widget->isWindow()) {
            continue; // the toolkit's own inner parts scale with their owner
        }
        layout_.push_back({widget, widget->geometry(), widget->font().pointSizeF()});
    }
}

void TfrmAir::FormCreate() {
    PB1->setValue(0);
    startDirectory_ = QDir::currentPath();
    CaptureLayout();
    if (const QScreen* screen = this->screen()) {
        QRect frame(QPoint(), designedSize_);
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
        // Without a window manager (a bare X server) the maximized state alone
        // changes nothing: fill the screen ourselves as well.
        setGeometry(screen->availableGeometry());
    }
    setWindowState(windowState() | Qt::WindowMaximized);
    led::ApplyStartupValues(image_);
}

void TfrmAir::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TfrmAir::FormShow() {
    PB1->setValue(0);
    RefreshAllFields();
    StartHistory();
    MarkKept();
    // A table named at start is opened whatever it is, so that a missing or unreadable
    // one says why; it stays the file Save writes, as default.tbl does.
    const bool named = !startFile_.isEmpty();
    currentFileName_ = named ? QFileInfo(startFile_).absoluteFilePath()
                             : startDirectory_ + QStringLiteral("/default.tbl");
    // Anything of that name but a folder is opened, so that one no table can be read
    // from (a pipe, a device, a broken link) says why; a folder is no table's place.
    const QFileInfo defaultTable(currentFileName_);
    if (named || (!defaultTable.isDir() && (defaultTable.exists() || defaultTable.isSymLink()))) {
        autoOpen_ = true;
        Open2Click();
        autoOpen_ = false;
    }
}

void TfrmAir::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    FormResize();
}

void TfrmAir::FormResize() {
    if (designedSize_.isEmpty()) {
        return;
    }
    ui->grpNormal->hide();
    ui->GroupBox1->hide();
    const double xs = static_cast<double>(width()) / designedSize_.width();
    const double ys = static_cast<double>(height()) / designedSize_.height();
    const double fs = std::min(xs, ys);
    auto scaled = [](double v, double s) { return static_cast<int>(std::trunc(v * s)); };
    for (const LayoutEntry& entry : layout_) {
        if (!entry.widget) {
            continue;
        }
        const QRect& g = entry.geometry;
        entry.widget->setGeometry(scaled(g.x(), xs), scaled(g.y(), ys), scaled(g.width(), xs),
                                  scaled(g.height(), ys));
        // A control without a point-sized font keeps its font.
        const int size = scaled(entry.fontSize, fs);
        if (entry.fontSize <= 0 || size <= 0) {
            continue;
        }
        QFont font = entry.widget->font();
        font.setPointSize(size);
        entry.widget->setFont(font);
    }
    ui->GroupBox1->show();
    ui->grpNormal->show();
}

int TfrmAir::RunQuestion(QMessageBox& box) {
    box.setTextFormat(Qt::PlainText);
    FitTitle(box);
    SetButtonMnemonics(box);
    if (questionRunner_) {
        return questionRunner_(box);
    }
    box.exec();
    // The button clicked, or the escape button for Escape or the frame's close button.
    return box.standardButton(box.clickedButton());
}

bool TfrmAir::HasUnsavedEdits() const {
    return !std::equal(image_.begin(), image_.begin() + led::field::kChecksummedSize,
                       kept_.begin());
}

void TfrmAir::MarkKept() {
    RecordStep(); // the serial-output page Save and Write store is a change too
    kept_ = image_;
    setWindowModified(false);
}

void TfrmAir::NoteEdit() {
    RecordStep();
    setWindowModified(HasUnsavedEdits());
}

bool TfrmAir::MayDropEdits(const QString& doing) {
    if (!HasUnsavedEdits()) {
        return true;
    }
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(led::kAppTitle),
                    QStringLiteral("The configuration has changed since it was last opened, "
                                   "saved, read or written.\nSave it to %1 before %2?")
                        .arg(QDir::toNativeSeparators(currentFileName_), doing),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
    box.setObjectName(QStringLiteral("UnsavedEdits"));
    box.setDefaultButton(QMessageBox::Save);
    box.setEscapeButton(QMessageBox::Cancel);
    switch (RunQuestion(box)) {
    case QMessageBox::Save:
        return Save1Click(); // a failed Save has said why; nothing is dropped
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

void TfrmAir::closeEvent(QCloseEvent* event) {
    if (commandRunning_) {
        // The command's messages (a failure above all) must be seen, and the receiver
        // must not be left half written by a program that quits: the command ends
        // first, then the technician is asked.
        event->ignore();
        closeAfterCommand_ = true;
        closeNote_->show();
        return;
    }
    if (!EndEntry() || !MayDropEdits(QStringLiteral("closing"))) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TfrmAir::CloseAfterCommand() {
    if (!closeAfterCommand_) {
        return;
    }
    closeAfterCommand_ = false;
    closeNote_->hide();
    QMessageBox box(QMessageBox::Question, QString::fromUtf8(led::kAppTitle),
                    QStringLiteral("The command has ended. Close the window now?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(QStringLiteral("CloseAfterCommand"));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    if (RunQuestion(box) == QMessageBox::Yes) {
        close();
    }
}

bool TfrmAir::eventFilter(QObject* watched, QEvent* event) {
    if (commandRunning_) {
        // The pages are disabled while a receiver command runs; no key or mouse rule
        // may reach the image even if an event gets through.
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return true;
        case QEvent::MouseMove:
            return QMainWindow::eventFilter(watched, event);
        default:
            break;
        }
    }
    switch (event->type()) {
    case QEvent::FocusIn: {
        // Focus coming back with the window (after a message box shown while typing,
        // or from another program) is not an entry; focus a rule handed back is one,
        // whenever it arrives.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        const bool returned = focusReturnedTo_ != nullptr && watched == focusReturnedTo_;
        focusReturnedTo_ = nullptr;
        const bool entered =
            returned || (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason);
        if (entered && Contains(clearOnEnter_, watched)) {
            auto* field = static_cast<QLineEdit*>(watched);
            field->clear();
            SetTypingLimit(field, field->property("typingLimit").toInt());
        }
        if (const auto i = CapcodeIndex(watched); entered && i) {
            BeginCapcodeEntry(*i);
        }
        break;
    }
    case QEvent::FocusOut: {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason) {
            break;
        }
        RunExitRule(watched);
        break;
    }
    case QEvent::Wheel:
        if (auto* control = qobject_cast<QWidget*>(watched); control && !control->hasFocus()) {
            return true;
        }
        break;
    case QEvent::ShortcutOverride: {
        // Menu shortcuts win over the edit fields' own keys (Ctrl+A is Save As here,
        // not select-all).
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        for (QAction* action : findChildren<QAction*>()) {
            if (action->shortcuts().contains(pressed)) {
                event->ignore();
                return true;
            }
        }
        break;
    }
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (auto filter = keyFilters_.find(watched);
            filter != keyFilters_.end() && filter->second(key)) {
            return true;
        }
        if (key->key() == Qt::Key_Escape && Contains(escapeAbandons_, watched)) {
            // Left empty, the field's rule keeps (or puts back) the stored value.
            static_cast<QLineEdit*>(watched)->clear();
            FocusNull();
            return true;
        }
        if (IsEnterKey(key) && Contains(enterCommits_, watched)) {
            FocusNull();
            return true;
        }
        break;
    }
    case QEvent::KeyRelease:
        if (auto rule = keyUpRules_.find(watched); rule != keyUpRules_.end()) {
            rule->second();
            NoteEdit();
        }
        break;
    case QEvent::MouseMove:
        if (watched == ui->GroupBox1) {
            GroupBox1MouseMove();
            NoteEdit();
        } else if (watched == ui->centralwidget) {
            FocusNull();
        }
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmAir::RefreshAllFields() {
    // Filling the fields runs their rules; what they store is no technician's step.
    const bool paused = std::exchange(historyPaused_, true);
    struct Resume {
        bool& paused;
        bool was;
        ~Resume() { paused = was; }
    } resume{historyPaused_, paused};
    // The capcodes an entry would put back belong to the configuration shown before.
    capcodeEntry_.reset();
    // Band and MULT; an index outside the table leaves MULT and shows no band.
    const std::size_t band = image_[led::field::kBandIndex];
    if (band < led::kBands.size()) {
        ui->cboDft->setCurrentIndex(static_cast<int>(band));
        mult_ = led::kBands[band].mult;
    } else {
        ui->cboDft->setCurrentIndex(-1);
    }
    ShowCapcodes();
    for (std::size_t p = 0; p < shortLong_.size(); ++p) {
        shortLong_[p]->setCurrentIndex(led::PairLong(image_, p) ? 1 : 0);
    }
    cboSrtLng1Click(0);
    // The other pairs' controls follow their selectors too; otherwise a pair that a
    // file or a receiver switched Short would keep its second field disabled, and
    // one switched Long by its bit alone would keep it enabled.
    for (std::size_t p = 1; p < shortLong_.size(); ++p) {
        SetPairControls(2 * p + 1, PairShowsLong(p));
    }
    ShowSynthesizer();
    ShowFunctionCommandPasswords();
    RefreshSettings();
    ShowReadPassword();
    ShowPreScaler();
    UpdateNibbleMask();
}

std::string TfrmAir::ListedProblems() const {
    std::map<std::string, std::string> labels;
    for (const led::Field& field : led::ShowFields(image_)) {
        labels[field.key] = field.label;
    }
    // Each fault once, in the order first found, with the fields that have it.
    std::vector<std::pair<std::string, std::vector<std::string>>> faults;
    for (const std::string& problem : led::TableProblems(image_)) {
        const std::size_t colon = problem.find(": ");
        std::string key = colon == std::string::npos ? std::string() : problem.substr(0, colon);
        const std::string fault = colon == std::string::npos ? problem : problem.substr(colon + 2);
        if (const auto label = labels.find(key); label != labels.end()) {
            key = label->second;
        }
        auto same = std::find_if(faults.begin(), faults.end(),
                                 [&fault](const auto& f) { return f.first == fault; });
        if (same == faults.end()) {
            faults.push_back({fault, {}});
            same = std::prev(faults.end());
        }
        same->second.push_back(key);
    }
    // A box keeps its buttons on the screen.
    constexpr std::size_t kShown = 10;
    std::string text;
    for (std::size_t i = 0; i < faults.size() && i < kShown; ++i) {
        std::string fields;
        for (const std::string& key : faults[i].second) {
            fields += (fields.empty() ? "" : ", ") + key;
        }
        text += "\n  " + (fields.empty() ? "" : fields + ": ") + faults[i].first;
    }
    if (faults.size() > kShown) {
        text += "\n  and " + std::to_string(faults.size() - kShown) + " other faults";
    }
    return text;
}

void TfrmAir::MarkWhatNoWindowMakes() {
    std::map<QLineEdit*, QStringList> notes;
    for (const std::string& problem : led::TableProblems(image_)) {
        const std::string key = problem.substr(0, problem.find(':'));
        if (key == "band" || key == "frequency" || key == "pllr" || key == "plln") {
            notes[ui->edtFreq] << QString::fromStdString(problem);
        } else if (key.starts_with("capcode.") &&
                   key.find_first_not_of("0123456789", 8) == std::string::npos) {
            const std::size_t n = std::stoul(key.substr(8));
            if (n >= 1 && n <= capcodeEdits_.size()) {
                notes[capcodeEdits_[n - 1]]
                    << QString::fromStdString(problem.substr(problem.find(':') + 2));
            }
        }
    }
    std::vector<QLineEdit*> fields(capcodeEdits_.begin(), capcodeEdits_.end());
    fields.push_back(ui->edtFreq);
    for (QLineEdit* field : fields) {
        const auto note = notes.find(field);
        const bool marked = note != notes.end();
        field->setToolTip(marked ? QStringLiteral("No window stores this:\n") +
                                       note->second.join(QLatin1Char('\n'))
                                 : QString());
        // A tint that shows also when the field is empty (no frequency to show); an
        // empty palette gives the field its parent's again.
        QPalette palette;
        if (marked) {
            palette = field->palette();
            palette.setColor(QPalette::Base, QColor(255, 205, 205));
        }
        field->setPalette(palette);
        field->setProperty("noWindowMakes", marked);
    }
}

void TfrmAir::ComboBox1Click(int index) {
    StoreSerialOutputPage(currentPage_);
    currentPage_ = std::clamp(index, 0, 3);
    ShowSerialOutputPage(currentPage_);
}

void TfrmAir::GroupBox1MouseMove() {
    StoreSerialOutputPage(currentPage_);
}

void TfrmAir::StoreSerialOutputPage(int page) {
    std::array<led::SlotTexts, 4> groups;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        groups[i].header = edtHeader_[i]->text().toStdString();
        groups[i].trailer = edtTrailer_[i]->text().toStdString();
        groups[i].timeout = edtTimeout_[i]->text().toStdString();
        groups[i].functionCommand = edtFC_[i]->text().toStdString();
        groups[i].intFunCmd = chkOpCmd_[i]->isChecked();
    }
    std::array<bool, 8> pairLong{};
    for (std::size_t p = 0; p < shortLong_.size(); ++p) {
        pairLong[p] = PairShowsLong(p);
    }
    led::StoreSerialOutputPage(image_, static_cast<std::size_t>(page), groups, pairLong);
    ShowSerialOutputPage(page);
}

void TfrmAir::ShowSerialOutputPage(int page) {
    for (std::size_t i = 0; i < capGroups_.size(); ++i) {
        const std::size_t slot = 4 * static_cast<std::size_t>(page) + i;
        capGroups_[i]->setTitle(QStringLiteral("Capcode #%1 ( Hex Only )").arg(slot + 1));
    }
    for (std::size_t i = 0; i < capGroups_.size(); ++i) {
        const std::size_t slot = 4 * static_cast<std::size_t>(page) + i;
        // The second capcode of a long pair has its ON box disabled; its group is
        // then a copy of the first's and is not shown.
        const bool shown = OwnEnabled(capcodeOn_[slot]);
        const led::SlotTexts texts = led::ShowSlot(image_, slot);
        capGroups_[i]->setVisible(shown);
        edtHeader_[i]->setText(QString::fromStdString(texts.header));
        edtHeader_[i]->setEnabled(shown);
        edtTrailer_[i]->setText(QString::fromStdString(texts.trailer));
        edtTrailer_[i]->setEnabled(shown);
        edtTimeout_[i]->setText(QString::fromStdString(texts.timeout));
        edtTimeout_[i]->setEnabled(shown);
        edtFC_[i]->setText(QString::fromStdString(texts.functionCommand));
        edtFC_[i]->setEnabled(shown);
        chkOpCmd_[i]->setChecked(texts.intFunCmd);
        chkOpCmd_[i]->setEnabled(shown);
    }
    NameControls(); // the groups show other capcodes
}
