// SPDX-License-Identifier: GPL-3.0-or-later
// The window on Windows (under Wine, on a virtual X server): it starts with its
// caption and its font, and its Read finds the emulated receiver on a COM port of
// the registry's list and says so in a real message box.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QMessageBox>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <QDir>

#include <algorithm>
#include <memory>

#include "device.h"
#include "frmair.h"
#include "programfont.h"

class WindowSmoke : public QObject {
    Q_OBJECT

  private slots:
    void startsWithItsCaptionAndASansSerifFont();
    void readFindsTheReceiverAndSaysSo();

  private:
    // Starts a window in an empty working folder (no default.tbl).
    std::unique_ptr<TfrmAir> Start() {
        QDir::setCurrent(dir_.path());
        auto window = std::make_unique<TfrmAir>();
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get(), 20000)) {
            qWarning("the window was not exposed");
        }
        return window;
    }
    QTemporaryDir dir_;
};

void WindowSmoke::startsWithItsCaptionAndASansSerifFont() {
    const auto window = Start();
    QCOMPARE(window->windowHandle()->title(),
             QStringLiteral("Vantorelix LED Sign(Flex) Programmer Version 2.40"));
    // Wine's default would be a serif face of the host.
    const QFontInfo font(window->font());
    const QStringList sansSerif = {QStringLiteral("Segoe UI"), QStringLiteral("Tahoma"),
                                   QStringLiteral("DejaVu Sans")};
    QVERIFY2(sansSerif.contains(font.family()), qPrintable(font.family()));
}

void WindowSmoke::readFindsTheReceiverAndSaysSo() {
    const auto window = Start();
    QString shown;
    QString title;
    // The message box is modal: look for it while the Read waits in it.
    QTimer look;
    connect(&look, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->text();
            title = box->windowTitle();
            box->button(QMessageBox::Ok)->click();
        }
    });
    look.start(50);
    window->findChild<QAction*>(QStringLiteral("Read1"))->trigger();
    look.stop();
    QCOMPARE(shown, QString::fromUtf8(led::kReadSuccess));
    QCOMPARE(title, QStringLiteral("Dodu DOZ Arar"));
    const auto labels = window->findChildren<QLabel*>();
    const bool ready = std::any_of(labels.begin(), labels.end(), [](const QLabel* label) {
        return label->text() == QStringLiteral(" Ready");
    });
    QVERIFY(ready);
}

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    SetProgramFont();
    WindowSmoke test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_smoke_test.moc"
