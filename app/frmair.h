// SPDX-License-Identifier: GPL-3.0-or-later
// The main window: one configuration page in front, the serial-output page
// behind it, the menus and the status bar. The configuration image is the truth;
// every control is a view of one of its fields.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "capcode.h"
#include "device.h"
#include "feedback.h"
#include "image.h"
#include "synth.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFileDialog;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMimeData;
class QMessageBox;
class QProgressBar;
class QUndoStack;
class HexMaskEdit;
class QtFeedback;
class TPasswordDlg1;

namespace led {
struct NumberEntry;
}

namespace Ui {
class frmAir;
}

class TfrmAir : public QMainWindow {
    Q_OBJECT

  public:
    explicit TfrmAir(QWidget* parent = nullptr);
    ~TfrmAir() override;

    led::Image& image() { return image_; }
    const led::Image& image() const { return image_; }

    // Where messages, status and progress go; the window's own boxes unless a
    // test puts a recorder in their place.
    led::Feedback& feedback() { return *feedback_; }
    TPasswordDlg1* passwordDialog() const { return passwordDlg_; }
    void setFeedback(led::Feedback* feedback);

    QString startDirectory() const { return startDirectory_; }
    QString currentFileName() const { return currentFileName_; }
    int currentCapcodePage() const { return currentPage_; }

    // Shows the whole configuration image in the window.
    void RefreshAllFields();
    // Stores the four capcode groups of the serial-output page into the image,
    // then shows the page again.
    void StoreSerialOutputPage(int page);
    void ShowSerialOutputPage(int page);
    // Shows the image's settings of both pages, then capcode page 0 of the
    // serial-output page (unstored edits there are dropped).
    void RefreshSettings();

    // Frequency band and synthesizer.
    void ShowSynthesizer();
    std::uint8_t mult() const { return mult_; }

    // Capcode table.
    void ShowCapcodes();
    void StoreCapcode(std::size_t i);
    void UpdateNibbleMask();
    void SetPairControls(std::size_t q, bool isLong);

    // Output and feature settings.
    void ShowPeriods();
    void ShowPreScaler();
    void ShowFunctionCommandPasswords();
    void ShowReadPassword();

    // Receiver commands (frmair_device.cpp).
    void btnReadClick();
    void Write1Click();
    void Verify1Click();
    // The verify routine of Verify1Click.
    void btnWriteClick();
    void CheckFirmware1Click();
    // The receiver link and its commands, made on first use; tests replace its
    // sleep and its port list through it.
    led::Device& device();
    // System > Remote Receivers: the list of receivers behind terminal servers.
    void RemoteReceivers1Click();
    // What the receiver commands probe, in order: the local serial ports (or
    // LEDPROG_PORTS), then the remote receivers not already among them.
    std::vector<std::string> ProbedPorts() const;

    // Table files (frmair_files.cpp).
    void Open2Click();
    // What Open does once the file is chosen (the fuzz target opens files this way,
    // without building a dialog for each). True when the file was taken.
    bool OpenTableFile(const QString& path);
    // True when the file was written.
    bool Save1Click();
    bool SaveAs1Click();
    // Runs a prepared Open or Save As dialog: the chosen path, or an empty text for
    // Cancel. The window runs the dialog itself; tests answer in its place.
    using FileDialogRunner = std::function<QString(QFileDialog&)>;
    void setFileDialogRunner(FileDialogRunner runner) { fileDialogRunner_ = std::move(runner); }
    // Runs a question box of the window's own (unsaved edits, a close during a
    // command): the button chosen. The window runs the box itself; tests may answer
    // in its place.
    using QuestionRunner = std::function<int(QMessageBox&)>;
    void setQuestionRunner(QuestionRunner runner) { questionRunner_ = std::move(runner); }

    // True while the image's configuration differs from what was last opened, saved,
    // read or written (the caption then shows "*").
    bool HasUnsavedEdits() const;

    // Edit > Undo and Redo (frmair_undo.cpp): each accepted change of the
    // configuration is a step; Open and Read start a new history.
    QUndoStack* undoStack() const { return undoStack_; }
    void Undo1Click();
    void Redo1Click();
    // A table named when the program starts (ledprog FILE): opened at start in place
    // of default.tbl, by Open's rules, and the file Save writes even when it could not
    // be opened. Set before the window is shown.
    void setStartFile(const QString& path) { startFile_ = path; }
    // File menu: the tables last opened or saved, newest first (kept in the
    // settings, shared by every ledprog of this user).
    static constexpr int kRecentFilesMax = 8;
    static QStringList RecentFiles();
    // A recent table chosen, or a table dropped on the window: opened as Open opens
    // the file chosen in its dialog, after the question about unsaved edits. A
    // missing file says so as Open does and leaves the list.
    void OpenRecentFile(const QString& path);
    // Whether a drop carries one table file (*.tbl) the window would open now.
    bool TakesDrop(const QMimeData* mime) const;

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // A rule run when an edit field loses the focus.
    using ExitRule = std::function<void()>;
    // A key filter: returns true when the key is consumed (dropped or handled).
    using KeyFilter = std::function<bool(QKeyEvent*)>;

    struct LayoutEntry {
        QPointer<QWidget> widget;
        QRect geometry;
        qreal fontSize;
    };

    QString ChooseTableFile(bool save);
    // The recent tables: a table opened or saved goes to the top of the list; a
    // missing one leaves it. The File menu shows the list again.
    void NoteRecentFile(const QString& path);
    void ForgetRecentFile(const QString& path);
    void ShowRecentFiles();
    // The caption names the current file (the one Save writes).
    void UpdateCaption();
    // Shows caption_ with Qt's modified-marker.
    void ShowCaption();
    int RunQuestion(QMessageBox& box);
    // The configuration now in the image is what the technician has kept (opened,
    // saved, read or written).
    void MarkKept();
    // A control may have changed the image: the caption's "*" follows.
    void NoteEdit();
    // Before the window's configuration is replaced or dropped (`doing` says by
    // what): with unsaved edits, asks Save / Discard / Cancel. True to go on.
    bool MayDropEdits(const QString& doing);
    // Ends the entry in progress, whose field's rule stores or refuses it. False
    // when the rule refused it (the technician has the message and the field back).
    bool EndEntry();
    // The rule of a field left, when it has one.
    void RunExitRule(QObject* field);

    void CreateEditMenu();
    void UpdateUndoActions();
    // The change since the last step becomes a step, named by the field it was made
    // in; no change, no step.
    void RecordStep();
    // The configuration now in the window is where the history begins.
    void StartHistory();
    // Shows a configuration of the history.
    void ShowStep(const led::Image& image);
    void StepHistory(bool back);

    // Keyboard and assistive technology (frmair_keyboard.cpp). Every input control
    // is named by its label (again when the serial-output page shows other capcodes).
    void NameControls();
    // Tab follows the layout of the front page; the focus holder is out of the chain.
    void SetTabOrder();
    // Tab or Shift+Tab in the focus holder: the control after (or before) the one
    // whose entry it ended.
    bool TabFromNull(QKeyEvent* event);

    void FormCreate();
    void FormShow();
    void FormResize();
    void FillControlTable();
    void CaptureLayout();
    void InstallFieldConventions();
    void ConnectFrequencyRules();
    void ConnectCapcodeRules();
    void ConnectFileRules();
    void ConnectSettingRules();
    void ConnectDeviceRules();
    // Runs a receiver command: the entry in progress is ended first (a refused one
    // keeps the command from starting), and while the command waits for the
    // receiver nothing that could change the image takes input.
    // With replacesImage, unsaved edits are asked about first. A close asked for
    // meanwhile waits for the command's end, and is asked about then.
    void RunDeviceCommand(const std::function<void()>& command, bool replacesImage = false);
    void CloseAfterCommand();
    void SetEditingEnabled(bool enabled);
    void FocusNull();
    // A rule that refused an entry puts the focus back into the field for a new one.
    void ReturnFocus(QLineEdit* field);

    void ComboBox1Click(int index);
    void GroupBox1MouseMove();

    void cboDftClick(int index);
    void edtFreqExit();
    bool edtFreqKeyPress(QKeyEvent* event);
    void cboPolarityClick(int index);

    void Edit1KeyUp(std::size_t i);
    void edtAddrExit(std::size_t i);
    // A capcode field entered: what a refused entry puts back.
    void BeginCapcodeEntry(std::size_t i);
    // The capcode field index of a control, or nothing.
    std::optional<std::size_t> CapcodeIndex(const QObject* control) const;
    void CheckBox1Click(std::size_t i);
    void cboSrtLng1Click(std::size_t p);
    bool PairShowsLong(std::size_t p) const;
    // The numbers the capcode fields show.
    led::ShownNumbers ShownNumbers() const;

    void chkCtl0Click(int k);
    void ComboBox2Click(int index);
    void ComboBox3Click(QComboBox* sender);
    void ComboBox5Click(int index);
    void CheckBox18Click();
    void chkFunPassClick();
    void edtMDlyExit();
    // The numeric fields' ways out that show the stored values again: an empty
    // entry, and a refused one, which also says why and hands the field back.
    void FinishNumberEntry(QLineEdit* field, const led::NumberEntry& entry);
    void chkOutput0Click(int j);
    void chkPowerClick();
    void chkROEClick();
    void chkORCClick();
    void edtOPW1Exit();
    void edtOPW2Exit();
    bool edtPlsPer0KeyPress(QKeyEvent* event);
    void edtPlsPer0Exit(int j);
    void cboScalerClick(int index);
    void edtSLCExit(QLineEdit* sender);
    void edtReadPassExit();
    void AdminMode1Click();
    // Drops characters other than digits and "." with the "TRV" numeric message.
    bool NumericKeyFilter(QKeyEvent* event);
    void SetGroupTextColour(QWidget* group, bool black);

    // Marks the capcode fields and the frequency field whose shown value no window
    // could have stored (a record below the short capcodes, a divider no band
    // gives): tinted, with what is wrong as their tip.
    void MarkWhatNoWindowMakes();
    // What the image holds that no window would make, one line each and indented,
    // fields named as the window labels them; fields with the same fault share a
    // line, and a long list is cut. Empty when there is nothing.
    std::string ListedProblems() const;

    // Shows a text in a field whose typing limit may be shorter than the text
    // (a long capcode left in a field that is Short again): the limit applies to
    // what the user types, never cuts what the program shows.
    static void ShowInField(QLineEdit* field, const QString& text);
    static void SetTypingLimit(QLineEdit* field, int limit);
    // A selector's items are its field's, as config/ lists them.
    static void SetItems(QComboBox* box, std::span<const std::string_view> items);

    std::unique_ptr<Ui::frmAir> ui;
    std::unique_ptr<QtFeedback> windowFeedback_;
    // Forwards to feedback(), so the receiver commands follow a feedback set later.
    std::unique_ptr<led::Feedback> deviceFeedback_;
    std::unique_ptr<led::Device> device_;
    FileDialogRunner fileDialogRunner_;
    QuestionRunner questionRunner_;
    TPasswordDlg1* passwordDlg_ = nullptr;
    led::Feedback* feedback_ = nullptr;
    QLabel* statusPanel_ = nullptr;
    QLabel* closeNote_ = nullptr; // says that a close waits for the command's end
    QLabel* portPanel_ = nullptr; // the port on which the last command found the receiver
    QProgressBar* PB1 = nullptr;

    led::Image image_;
    QString startDirectory_;
    QString currentFileName_;
    QString startFile_;              // ledprog FILE, or empty for default.tbl
    QList<QAction*> recentActions_;  // the File menu's recent tables and their separator
    bool recentFilesEnabled_ = true; // false while a receiver command runs
    QString caption_;                // the caption without Qt's modified-marker
    // The configuration as last opened, saved, read or written.
    led::Image kept_{};
    QUndoStack* undoStack_ = nullptr;
    QAction* undo1_ = nullptr;
    QAction* redo1_ = nullptr;
    // The configuration after the last step: the next step starts here.
    led::Image stepBase_{};
    bool historyPaused_ = false; // set while the fields are filled from the image
    bool autoOpen_ = false;
    std::uint8_t mult_ = led::kStartMult;
    std::uint32_t channelStep_ = 0;
    bool updating_ = false;   // set while capcode controls are filled from the image
    int preScalerFactor_ = 1; // tenths of a second per period unit
    bool shown_ = false;
    bool commandRunning_ = false;    // a receiver command waits for the receiver
    bool probed_ = false;            // the running command has listed the ports to probe
    QStringList remoteReceivers_;    // as stored by the Remote Receivers dialog
    bool closeAfterCommand_ = false; // the window was asked to close meanwhile
    int currentPage_ = 0;
    // The field a rule has handed the focus back to, until it has the focus again.
    // After a message box the focus often arrives only when the window is active
    // again, with the activation's reason; it is still an entry.
    QPointer<QLineEdit> focusReturnedTo_;
    // Counts refused entries, so a command can tell that ending an entry failed.
    unsigned refusedEntries_ = 0;
    // Counts the exit rules run, so ending an entry can tell whether the field's rule
    // has run.
    unsigned exitsRun_ = 0;
    // The capcode entry in progress: its field, and the capcode table as it was when
    // the field was entered, which a refused entry puts back.
    struct CapcodeEntry {
        std::size_t field = 0;
        led::CapcodeTable before;
    };
    std::optional<CapcodeEntry> capcodeEntry_;

    QSize designedSize_;
    std::vector<LayoutEntry> layout_;

    // Control table: related controls reached by their Tag.
    std::array<QLineEdit*, 16> capcodeEdits_{};
    std::array<QCheckBox*, 16> capcodeOn_{};
    std::array<QComboBox*, 8> shortLong_{};
    std::array<QLabel*, 16> capcodeLabels_{};
    std::array<QGroupBox*, 4> capGroups_{};
    std::array<QCheckBox*, 4> chkOpCmd_{};
    std::array<QCheckBox*, 6> chkCtl_{};
    std::array<QCheckBox*, 9> chkOutput_{};
    std::array<HexMaskEdit*, 4> edtHeader_{};
    std::array<HexMaskEdit*, 4> edtTrailer_{};
    std::array<HexMaskEdit*, 4> edtTimeout_{};
    std::array<HexMaskEdit*, 4> edtFC_{};
    std::array<QLineEdit*, 9> edtPlsPer_{};

    // The control whose entry the focus holder ended: Tab goes on from there.
    QPointer<QWidget> leftForNull_;
    std::vector<QLineEdit*> clearOnEnter_;
    std::vector<QLineEdit*> enterCommits_;
    std::vector<QLineEdit*> escapeAbandons_;
    std::map<QObject*, ExitRule> exitRules_;
    std::map<QObject*, KeyFilter> keyFilters_;
    std::map<QObject*, std::function<void()>> keyUpRules_;
};
