// A thumbnail click on the panel (loopback fetch, decode and scale of an 800x400 JPEG, on the GUI thread) and
// the QR code of a 100-character link (encode and render).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QBuffer>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QRandomGenerator>
#include <QStandardItemModel>
#include <QTableView>

#include "actions_panel.h"
#include "fake_service.h"
#include "qrcode.h"

namespace {

// A photo-like picture: a gradient with noise, so the JPEG is not trivially compressible.
QByteArray product_photo_jpeg() {
    QImage image(800, 400, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 800, 400);
    gradient.setColorAt(0, QColor(230, 120, 40));
    gradient.setColorAt(1, QColor(40, 90, 200));
    painter.fillRect(image.rect(), gradient);
    painter.end();
    QRandomGenerator noise(7);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int d = int(noise.bounded(32)) - 16;
            const QRgb p = line[x];
            line[x] = qRgb(qBound(0, qRed(p) + d, 255), qBound(0, qGreen(p) + d, 255),
                           qBound(0, qBlue(p) + d, 255));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return bytes;
}

void thumbnail_click(benchmark::State& state) {
    test_support::FakeService server;
    const QByteArray jpeg = product_photo_jpeg();
    server.on("/photo.jpg", test_support::Answer{200, jpeg.toStdString(), "image/jpeg"});
    auto panel = actions_test::shown_panel();
    using actions_test::text;
    actions_test::fill(*panel, {{text("京东"), text("店"), text("货"), actions_test::number(2),
                                 actions_test::number(1), text("1"), text("https://u.jd.com/x"),
                                 text(QString::fromStdString(server.url("/photo.jpg")))}});
    panel->table_view->setCurrentIndex(panel->model->index(0, 1));
    for (auto _ : state) {
        panel->open_item_pic();
        benchmark::DoNotOptimize(panel->pic_label->pixmap(Qt::ReturnByValue).cacheKey());
    }
    if (panel->pic_label->pixmap(Qt::ReturnByValue).size() != QSize(256, 256)) {
        state.SkipWithError("the thumbnail was not shown");
    }
    state.counters["jpeg_bytes"] = jpeg.size();
    state.counters["requests"] = server.requests_to("/photo.jpg").size();
}
BENCHMARK(thumbnail_click)->Unit(benchmark::kMillisecond)->UseRealTime();

void qr_code_100_characters(benchmark::State& state) {
    QByteArray link("https://s.click.taobao.com/t?e=m%3D2%26s%3D");
    while (link.size() < 100) {
        link += "x7Kq";
    }
    link.truncate(100);
    for (auto _ : state) {
        const QImage image = tablelist::qr::render(link);
        benchmark::DoNotOptimize(image.constBits());
        if (image.isNull()) {
            state.SkipWithError("no symbol");
            break;
        }
    }
}
BENCHMARK(qr_code_100_characters)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
