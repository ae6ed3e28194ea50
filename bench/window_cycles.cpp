// Memory and threads over many search cycles against a fast loopback fake of the affiliate service.
// Prints the time of the window's first cycle, its resident memory at idle, after a warm-up and after the
// measured cycles, and the number of the process's threads before and after; exits non-zero when memory grew
// by more than 2 MB or a thread was left behind.
//   window_cycles [cycles] [products per platform]     (defaults 1000 and 20: full pages, 100 rows a cycle)
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fake_service.h"
#include "getdata/getdata.h"
#include "tablelist/tablelist.h"

namespace {

long rss_kb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').front().toLong();
        }
    }
    return -1;
}

int task_count() {
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::NoDotAndDotDot | QDir::Dirs).size());
}

std::string field_of(const std::string& body, const std::string& key) {
    const std::string marker = "\"" + key + "\":\"";
    const auto at = body.find(marker);
    if (at == std::string::npos) {
        return {};
    }
    const auto start = at + marker.size();
    return body.substr(start, body.find('"', start) - start);
}

// A fast affiliate service: the loopback fake with its recording off, as a recording fake would itself grow
// with every request and hide the window's own figure.
void serve_products(test_support::FakeService& service, int products) {
    service.set_recording(false);
    service.on("/union/search", [products](const test_support::RecordedRequest& req) {
        const std::string source = field_of(req.body, "source");
        std::string items;
        for (int i = 0; i < products; ++i) {
            const std::string id = source + std::to_string(i);
            items += std::string(i == 0 ? "" : ",") + R"({"shopName":"店铺","goodsName":"商品 )" + id +
                     R"(","marketPrice":"29.9","price":19.9,"sales_tip":"月销1000+","goodsId":")" + id +
                     R"(","goodsThumbUrl":"http://127.0.0.1:9/)" + id + R"(.jpg"})";
        }
        return test_support::Answer{200, R"({"data":[)" + items + "]}"};
    });
    service.on("/union/convert", [](const test_support::RecordedRequest& req) {
        const std::string link = "https://buy.example/" + field_of(req.body, "goodsId");
        return test_support::Answer{200, R"({"data":{"url":")" + link + R"(","short_click_url":")" + link +
                                             R"(","click_url":")" + link + R"("}})"};
    });
}

// Runs `n` cycles back to back, each started once the previous one has been shown.
void run_cycles(QTableViewPanel& panel, int n) {
    int left = n;
    QEventLoop loop;
    const auto conn = QObject::connect(panel.progress, &QProgressBar::valueChanged, &loop, [&](int value) {
        if (value != 100) {
            return;
        }
        // search_item runs right after this change; start the next cycle once it is done.
        QTimer::singleShot(0, &loop, [&] {
            if (--left == 0) {
                loop.quit();
            } else {
                panel.search_button->click();
            }
        });
    });
    panel.search_button->click();
    loop.exec();
    QObject::disconnect(conn);
}

// Lets the last cycle's threads end and the replaced workers be freed.
void settle(int expected_tasks) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 3000) {
        QApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (task_count() <= expected_tasks) {
            break;
        }
        QTest::qWait(10);
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int products = argc > 2 ? std::atoi(argv[2]) : 20;

    test_support::FakeService service;
    serve_products(service, products);
    getdata::Settings settings = getdata::build_settings();
    settings.base_url = service.base_url();
    getdata::set_default_settings(settings);

    QTableViewPanel panel(getdata::ProductList{getdata::ProductRow{}});
    panel.show();
    if (!QTest::qWaitForWindowExposed(&panel)) {
        std::fprintf(stderr, "window_cycles: the window was not shown\n");
        return 1;
    }
    QTest::qWait(200);
    const long idle = rss_kb();
    const int tasks_idle = task_count();

    // Typed as a person types it, key by key, and searched a tenth of a second after the last key: the first
    // cycle of a fresh window also pays for whatever of the HTTP layer is not ready by then.
    panel.search_text->setFocus();
    for (const QChar c : QStringLiteral("手机")) {
        QTest::sendKeyEvent(QTest::Click, panel.search_text, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    QTest::qWait(100);
    QElapsedTimer first;
    first.start();
    run_cycles(panel, 1);
    const qint64 first_ms = first.elapsed();
    const int warmup = 20;
    run_cycles(panel, warmup - 1);
    // The pool thread that loaded the HTTP library on the first keystroke is Qt's to keep for a while; it
    // belongs to no cycle.
    QThreadPool::globalInstance()->waitForDone();
    settle(tasks_idle);
    const long warm = rss_kb();

    QElapsedTimer timer;
    timer.start();
    for (int done = 0; done < cycles;) {
        const int chunk = std::min(100, cycles - done);
        run_cycles(panel, chunk);
        done += chunk;
        std::printf("  after %4d cycles: RSS %ld kB\n", done, rss_kb());
    }
    const double seconds = timer.elapsed() / 1000.0;
    settle(tasks_idle);
    const long end = rss_kb();
    const int tasks_end = task_count();

    const long growth = end - warm;
    std::printf("first cycle           %lld ms\n", static_cast<long long>(first_ms));
    std::printf("rows per cycle        %d\n", panel.model->rowCount());
    std::printf("RSS idle (shown)      %ld kB\n", idle);
    std::printf("RSS after %d warm-up  %ld kB\n", warmup, warm);
    std::printf("RSS after %d more     %ld kB  (growth %ld kB)\n", cycles, end, growth);
    std::printf("threads idle / after  %d / %d\n", tasks_idle, tasks_end);
    std::printf("cycles per second     %.1f\n", cycles / seconds);
    const bool ok = growth <= 2048 && tasks_end <= tasks_idle && panel.model->rowCount() == 5 * products;
    return ok ? 0 : 1;
}
