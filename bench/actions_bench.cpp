// A thumbnail click on the panel (loopback fetch, decode and scale of an 800x400 JPEG, on the GUI thread),
// the QR code of a 100-character link (encode and render), and the start-up look for image directories that
// killed runs left behind, in a temporary directory of N other entries.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

#include "actions_panel.h"
#include "fake_service.h"
#include "photo.h"
#include "qrcode.h"

namespace {

// Called once before the timed loop, so painting and JPEG encoding stay out of the measurement.
// The buffer writes straight into `bytes`.
QByteArray product_photo_jpeg() {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    bench::product_photo(800, 400).save(&buffer, "JPEG");
    return bytes;
}

void thumbnail_click(benchmark::State& state) {
    test_support::FakeService server;
    const QByteArray jpeg = product_photo_jpeg();
    server.on("/photo.jpg", test_support::Answer{200, jpeg.toStdString(), "image/jpeg"});
    auto panel = actions_test::shown_panel();
    using actions_test::text;
    actions_test::fill(*panel, {{text("京东"), text("店"), text("货"), actions_test::real(2),
                                 actions_test::real(1), text("1"), text("https://u.jd.com/x"),
                                 text(QString::fromStdString(server.url("/photo.jpg")))}});
    // Row 0 is the only row; it is made current before timing starts, so the loop measures the
    // click alone.
    panel->table_view->setCurrentIndex(panel->model->index(0, 1));
    for (auto _ : state) {
        panel->open_item_pic();
        benchmark::DoNotOptimize(panel->pic_label->pixmap(Qt::ReturnByValue).cacheKey());
    }
    // Checked once, after the loop, so it covers the last click's picture and costs the timing
    // nothing. The 800x400 photo has to end up as a 256x256 pixmap.
    if (panel->pic_label->pixmap(Qt::ReturnByValue).size() != QSize(256, 256)) {
        state.SkipWithError("the thumbnail was not shown");
    }
    state.counters["jpeg_bytes"] = jpeg.size();
    // A total over the run, not a rate: comparing it with the iteration count tells whether each
    // click really fetched the picture.
    state.counters["requests"] = server.requests_to("/photo.jpg").size();
}
// Wall time, because the click also waits for the loopback server, which this thread's CPU time
// would leave out.
BENCHMARK(thumbnail_click)->Unit(benchmark::kMillisecond)->UseRealTime();

void qr_code_100_characters(benchmark::State& state) {
    QByteArray link("https://s.click.taobao.com/t?e=m%3D2%26s%3D");
    // The prefix has 43 characters; fifteen rounds of four bring it to 103, and truncate cuts that
    // to exactly 100.
    while (link.size() < 100) {
        link += "x7Kq";
    }
    link.truncate(100);
    for (auto _ : state) {
        const QImage image = tablelist::qr::render(link);
        benchmark::DoNotOptimize(image.constBits());
        if (image.isNull()) {
            state.SkipWithError("no symbol");
            // SkipWithError only marks the run as failed; the loop has to be left explicitly.
            break;
        }
    }
}
BENCHMARK(qr_code_100_characters)->Unit(benchmark::kMillisecond);

// Both places looked at hold N unrelated entries (half directories, half files) and one directory of a
// running program, which stays.
void stale_qr_dir_scan(benchmark::State& state) {
    QTemporaryDir temp;
    QTemporaryDir runtime;
    // Mode 0700, which the XDG specification demands of a runtime directory.
    QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    for (const QTemporaryDir* dir : {&temp, &runtime}) {
        for (int i = 0; i < int(state.range(0)); ++i) {
            const QString name = dir->filePath(QStringLiteral("entry-%1").arg(i));
            if (i % 2 == 0) {
                QDir().mkdir(name);
            } else {
                // The temporary QFile closes at the end of the statement and leaves an empty file
                // behind.
                QFile(name).open(QIODevice::WriteOnly);
            }
        }
        // The parent process is alive during the run, so its id marks a directory still in use. As
        // it stays, every iteration scans the same entries.
        QDir().mkdir(dir->filePath(QStringLiteral("mihuotong-qr-%1-aB3dE9").arg(::getppid())));
    }
    // Saved so that the changed environment does not outlast this benchmark.
    const QByteArray old_tmpdir = qgetenv("TMPDIR"), old_runtime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    for (auto _ : state) {
        tablelist::qr::remove_stale_dirs();
    }
    qputenv("TMPDIR", old_tmpdir);
    qputenv("XDG_RUNTIME_DIR", old_runtime);
    if (!QFileInfo::exists(temp.filePath(QStringLiteral("mihuotong-qr-%1-aB3dE9").arg(::getppid())))) {
        state.SkipWithError("a running program's directory was removed");
    }
}
// With 0, each place holds just the running program's directory, which gives the base cost of a
// scan.
BENCHMARK(stale_qr_dir_scan)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication, whose constructor picks the platform plugin; offscreen
    // needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Built first because widgets and pixmaps need it; it also takes Qt's own options out of argv
    // before the benchmark library parses the rest.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
