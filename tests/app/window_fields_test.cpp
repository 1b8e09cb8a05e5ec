// SPDX-License-Identifier: GPL-3.0-or-later
// The window and the field table name the same fields. Every input control of the
// window (both pages, hidden ones too) is a field of the table, found by the label
// the window gives it; every field the table says the window has a control for
// has one; and each control shows its field's value and stores what a technician
// gives it into that field. A field added to one side only fails here. Assistive
// technology hears each control by its field's label.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <map>
#include <vector>

#include "fields.h"
#include "hexmaskedit.h"
#include "window_fixture.h"
#include "windowcontrols.h"

using led::test::Choose;
using led::test::Commit;
using led::test::Fixture;
using led::test::TypeInto;
using led::window::IsInputControl;

namespace {

// Input controls that hold no field of the configuration, and why. A dialog's name
// stands for every control in it.
const std::map<QString, QString> kNotFields = {
    {"edtNull", "the focus sink: Enter and the mouse end an entry by moving the focus here"},
    {"ComboBox1", "chooses which four capcodes the serial-output page shows"},
    {"TPasswordDlg1", "the Admin Mode password dialog: its password unlocks the synthesizer "
                      "panel and is stored nowhere"},
};

// What a technician types into a field to change it, by key with its numbers as N.
const std::map<QString, QString> kTyped = {
    {"frequency", "4620125"},          {"capcode.N", "2000000"},    {"message_delay", "65000"},
    {"slot.N.header", "0D0A"},         {"slot.N.trailer", "03"},    {"slot.N.timeout", "1B40"},
    {"slot.N.function_command", "7E"}, {"fc_password.N", "Secret"}, {"output.N.period", "2.5"},
    {"sequential_lock", "200"},        {"out_of_range_time", "17"}, {"read_password", "12.34"},
};

QString KeyShape(const std::string& key) {
    QString shape;
    for (const QString& part : QString::fromStdString(key).split(QLatin1Char('.'))) {
        bool number = false;
        part.toInt(&number);
        shape += (shape.isEmpty() ? QString() : QStringLiteral(".")) +
                 (number ? QStringLiteral("N") : part);
    }
    return shape;
}

// The reason a control is no field, when it is one of kNotFields or lies in one.
QString NotAField(const QWidget* control) {
    for (const QWidget* w = control; w != nullptr; w = w->parentWidget()) {
        if (const auto found = kNotFields.find(w->objectName()); found != kNotFields.end()) {
            return found->second;
        }
    }
    return {};
}

// The label the window gives a control, as a technician reads it (and as the window
// names it for assistive technology).
QString WindowLabel(const QWidget* window, const QWidget* control) {
    return led::window::ControlLabel(control, window->findChild<QWidget*>("GroupBox1"));
}

// A masked field's entries as a list: "0D;0A", without blank entries at the end.
QString Entries(QString text) {
    text.remove(QLatin1Char(' '));
    while (text.endsWith(QLatin1Char(';'))) {
        text.chop(1);
    }
    return text;
}

// What a control shows, in the form the table shows its field.
QString Shown(const QWidget* control) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
        return button->isChecked() ? QStringLiteral("true") : QStringLiteral("false");
    }
    if (const auto* box = qobject_cast<const QComboBox*>(control)) {
        return box->currentText();
    }
    if (const auto* hex = qobject_cast<const HexMaskEdit*>(control)) {
        return Entries(hex->text());
    }
    if (const auto* edit = qobject_cast<const QLineEdit*>(control)) {
        return edit->text();
    }
    return QStringLiteral("(a %1, which this test cannot read)")
        .arg(QString::fromLatin1(control->metaObject()->className()));
}

QString FieldShown(const led::Image& image, const std::string& key, const QWidget* control) {
    for (const led::Field& field : led::ShowFields(image)) {
        if (field.key == key) {
            const QString text = QString::fromStdString(led::ValueText(field.value));
            return qobject_cast<const HexMaskEdit*>(control) ? Entries(text) : text;
        }
    }
    return QStringLiteral("(no field %1)").arg(QString::fromStdString(key));
}

struct Control {
    QWidget* widget = nullptr;
    int page = 0; // of the serial-output page, where the control's field depends on it
    std::string key;
};

QString Describe(const Control& c) {
    return QStringLiteral("%1 (field %2)")
        .arg(c.widget->objectName(), QString::fromStdString(c.key));
}

} // namespace

class WindowFieldsTest : public QObject {
    Q_OBJECT

  private:
    // Every input control of the window with its field, on each page of the
    // serial-output page; fails for a control without a field and a field without
    // a control.
    static std::vector<Control> ControlsWithTheirFields(Fixture& f) {
        std::map<QString, led::Field> byLabel;
        for (const led::Field& field : led::ShowFields(f.window->image())) {
            byLabel.emplace(QString::fromStdString(field.label), field);
        }
        std::vector<Control> controls;
        std::map<std::string, const QWidget*> found;
        auto* pages = f.get<QComboBox>("ComboBox1");
        for (int page = 0; page < pages->count(); ++page) {
            Choose(pages, page);
            for (QWidget* widget : f.window->findChildren<QWidget*>()) {
                if (!IsInputControl(widget) || !NotAField(widget).isEmpty()) {
                    continue;
                }
                const QString label = WindowLabel(f.window.get(), widget);
                if (label.isEmpty()) {
                    QTest::qFail(
                        qPrintable(QStringLiteral("control %1 has no caption: give the label "
                                                  "beside it the control as its buddy (or the "
                                                  "control a \"caption\" property), or list it "
                                                  "in "
                                                  "kNotFields with the reason it holds no field")
                                       .arg(widget->objectName())),
                        __FILE__, __LINE__);
                    return {};
                }
                const auto field = byLabel.find(label);
                if (field == byLabel.end() || !field->second.control) {
                    const QString why =
                        field == byLabel.end()
                            ? QStringLiteral("no field is labelled so")
                            : QStringLiteral("the field labelled so has no control");
                    const QString message =
                        QStringLiteral("control %1, labelled \"%2\", has no field in the table "
                                       "(config/fields_*.cpp): %3")
                            .arg(widget->objectName(), label, why);
                    QTest::qFail(qPrintable(message), __FILE__, __LINE__);
                    return {};
                }
                const std::string& key = field->second.key;
                if (const auto other = found.find(key); other != found.end()) {
                    if (other->second != widget) {
                        QTest::qFail(
                            qPrintable(QStringLiteral("controls %1 and %2 both show "
                                                      "field %3 (\"%4\")")
                                           .arg(other->second->objectName(), widget->objectName(),
                                                QString::fromStdString(key), label)),
                            __FILE__, __LINE__);
                        return {};
                    }
                    continue;
                }
                found[key] = widget;
                controls.push_back({widget, page, key});
            }
        }
        for (const auto& [label, field] : byLabel) {
            if (field.control && !found.contains(field.key)) {
                QTest::qFail(qPrintable(QStringLiteral("field %1 (\"%2\") has no control in the "
                                                       "window (app/mainwindow.ui)")
                                            .arg(QString::fromStdString(field.key), label)),
                             __FILE__, __LINE__);
                return {};
            }
        }
        return controls;
    }

    // The window showing `image`, with the control's page of the serial-output page.
    static void ShowImage(Fixture& f, const led::Image& image, const Control& c) {
        f.window->image() = image;
        f.window->RefreshAllFields();
        Choose(f.get<QComboBox>("ComboBox1"), c.page);
    }

    // Gives the control another value as a technician would; false when this test
    // does not know how.
    static bool Change(Fixture& f, const Control& c) {
        QWidget* w = c.widget;
        // A hidden control still holds its field; reached, it works as any other.
        for (QWidget* shown = w; shown != f.window.get(); shown = shown->parentWidget()) {
            shown->setVisible(true);
        }
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            button->click();
        } else if (auto* box = qobject_cast<QComboBox*>(w)) {
            Choose(box, (box->currentIndex() + 1) % box->count());
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            const auto typed = kTyped.find(KeyShape(c.key));
            if (typed == kTyped.end()) {
                return false;
            }
            if (auto* hex = qobject_cast<HexMaskEdit*>(edit)) {
                hex->setFocus(Qt::MouseFocusReason);
                hex->setCursorPosition(0);
                QTest::keyClicks(hex, typed->second);
            } else {
                TypeInto(edit, typed->second);
            }
            Commit(edit);
        } else {
            return false;
        }
        // What the window does before it saves, writes or verifies.
        f.window->StoreSerialOutputPage(f.window->currentCapcodePage());
        return true;
    }

  private slots:
    void everyControlIsAFieldAndEveryFieldHasItsControl() {
        Fixture f;
        ControlsWithTheirFields(f);
    }

    void theExceptionsNameControlsOfTheWindow() {
        Fixture f;
        for (const auto& [name, reason] : kNotFields) {
            QVERIFY2(f.window->findChild<QWidget*>(name) != nullptr,
                     qPrintable(QStringLiteral("kNotFields names %1, which the window does not "
                                               "have")
                                    .arg(name)));
        }
    }

    // A screen reader names each control as the table labels its field, on every
    // page of the serial-output page; its description is the control's tip.
    void eachControlIsNamedByItsFieldsLabel() {
        Fixture f;
        const std::vector<Control> controls = ControlsWithTheirFields(f);
        if (QTest::currentTestFailed()) {
            return;
        }
        std::map<std::string, QString> labels;
        for (const led::Field& field : led::ShowFields(f.window->image())) {
            labels[field.key] = QString::fromStdString(field.label);
        }
        // A table no window makes marks fields with a tip that follows the image (a
        // capcode record of zeros lies in the gap below the short capcodes).
        f.window->image() = led::Image{};
        f.window->RefreshAllFields();
        QVERIFY(!f.get("Edit1")->toolTip().isEmpty());
        for (const Control& c : controls) {
            Choose(f.get<QComboBox>("ComboBox1"), c.page);
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(c.widget);
            QVERIFY2(accessible != nullptr, qPrintable(Describe(c)));
            // Qt gives a selector's value as its name on Linux (a screen reader there
            // takes its name from the label it is labelled by), its accessible name
            // elsewhere.
            const bool selector = qobject_cast<QComboBox*>(c.widget) != nullptr;
            QCOMPARE(selector ? c.widget->accessibleName() : accessible->text(QAccessible::Name),
                     labels[c.key]);
            QCOMPARE(accessible->text(QAccessible::Description), c.widget->toolTip());
        }
    }

    void eachControlShowsAndStoresItsField() {
        Fixture f;
        const std::vector<Control> controls = ControlsWithTheirFields(f);
        if (QTest::currentTestFailed()) {
            return;
        }
        const led::Image start = f.window->image();
        for (const Control& c : controls) {
            ShowImage(f, start, c);
            const QString before = FieldShown(f.window->image(), c.key, c.widget);
            QVERIFY2(Shown(c.widget) == before,
                     qPrintable(QStringLiteral("%1 shows \"%2\", the table \"%3\"")
                                    .arg(Describe(c), Shown(c.widget), before)));
            QVERIFY2(Change(f, c),
                     qPrintable(QStringLiteral("%1: this test does not know how to change it "
                                               "(a text to type goes into kTyped)")
                                    .arg(Describe(c))));
            if (!f.recorder.messages.empty()) {
                QFAIL(qPrintable(QStringLiteral("%1 refused its new value: %2")
                                     .arg(Describe(c), QString::fromStdString(
                                                           f.recorder.messages.front().text))));
            }
            const QString after = FieldShown(f.window->image(), c.key, c.widget);
            QVERIFY2(after != before,
                     qPrintable(QStringLiteral("%1 stores nothing into its field: it shows \"%2\", "
                                               "the table still \"%3\"")
                                    .arg(Describe(c), Shown(c.widget), after)));
            QVERIFY2(Shown(c.widget) == after,
                     qPrintable(QStringLiteral("%1 shows \"%2\" but stores \"%3\"")
                                    .arg(Describe(c), Shown(c.widget), after)));
        }
    }
};

QTEST_MAIN(WindowFieldsTest)
#include "window_fields_test.moc"
