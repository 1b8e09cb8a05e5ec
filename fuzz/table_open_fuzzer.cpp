// SPDX-License-Identifier: GPL-3.0-or-later
// A table file of any content opened in the real window (offscreen), then shown
// in every way the window and the companion show an image: the refresh of every
// field, each capcode page of the serial-output page, and the companion's field
// table and difference. The input is the file.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "fields.h"
#include "frmair.h"
#include "recorder.h"
#include "scripted_port.h"
#include "tablefile.h"

namespace {

struct World {
    std::unique_ptr<QApplication> app;
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<TfrmAir> window;
    led::test::Recorder recorder;
    QString baseline; // a start table, opened first so that every input meets the same image
    QString input;
};
World* world = nullptr;

void Put(const QString& path, const char* data, qsizetype size) {
    QFile file(path);
    led::fuzz::Require(file.open(QIODevice::WriteOnly | QIODevice::Truncate),
                       "the input is written");
    led::fuzz::Require(file.write(data, size) == size, "the input is written whole");
}

void Open(const QString& path) {
    world->window->OpenTableFile(path);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    world = new World;
    world->app = std::make_unique<QApplication>(*argc, *argv);
    // The window opens default.tbl from where it starts: an empty folder. The
    // fuzzer's own folders are relative to where it was started, so it goes back.
    world->dir = std::make_unique<QTemporaryDir>();
    const QString started = QDir::currentPath();
    QDir::setCurrent(world->dir->path());
    world->window = std::make_unique<TfrmAir>();
    world->window->setFeedback(&world->recorder);
    // Open and Save As ask no one.
    world->window->setFileDialogRunner([](QFileDialog&) { return QString(); });
    world->window->show();
    QDir::setCurrent(started);
    world->baseline = world->dir->filePath("baseline.tbl");
    world->input = world->dir->filePath("input.tbl");
    led::Image start = led::StartImage();
    led::StampImage(start);
    Put(world->baseline, reinterpret_cast<const char*>(start.data()),
        static_cast<qsizetype>(start.size()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TfrmAir& window = *world->window;
    Open(world->baseline);
    Put(world->input, reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Open(world->input);

    // Showing is a fixed point: once shown, showing again changes nothing.
    const led::Image shown = window.image();
    window.RefreshAllFields();
    led::fuzz::Require(window.image() == shown, "a second refresh leaves the image");

    // Each capcode page of the serial-output page, as the technician picks them.
    auto* pages = window.findChild<QComboBox*>(QStringLiteral("ComboBox1"));
    for (int page : {1, 2, 3, 0}) {
        pages->setCurrentIndex(page);
        emit pages->activated(page);
    }
    // The companion's view of the same image.
    const auto fields = led::ShowFields(window.image());
    led::fuzz::Require(!fields.empty(), "the field table is never empty");
    for (const auto& field : fields) {
        (void)led::ValueText(field.value);
    }
    (void)led::DiffImages(shown, window.image());
    QCoreApplication::processEvents();
    world->recorder.messages.clear();
    return 0;
}
