// Tooltip, copy and thumbnail on a real panel: the effect of each kind of cell, the labels and the clipboard
// after each gesture, the thumbnail requests a click makes, and the release of replaced copy tasks.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QSignalSpy>
#include <QToolTip>
#include <QtTest>

#include "actions_panel.h"
#include "fake_service.h"
#include "refuse_threads.h"

using namespace actions_test;
using test_support::Answer;
using test_support::png_of;

namespace {

const QString sentinel = QStringLiteral("剪贴板原有内容");
const QString never_copied = QStringLiteral("暂未复制任何内容！");
const QString copied = QStringLiteral("已复制: ");
const QString copied_style = QStringLiteral("font-size: 12px; color: red;");

QColor shown_colour(const QLabel& label) {
    const QPixmap pixmap = label.pixmap(Qt::ReturnByValue);
    return pixmap.isNull() ? QColor() : pixmap.toImage().pixelColor(128, 128);
}

struct Labels {
    QString tips1, tips2, style2;
};
Labels labels_of(const QTableViewPanel& p) {
    return {p.copy_tips1->text(), p.copy_tips2->text(), p.copy_tips2->styleSheet()};
}

void hide_tooltip() {
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
}

// Starts the QR task (`qr`) or the copy task of the current row and returns its thread.
QThread* start_task(QTableViewPanel& panel, bool qr) {
    if (qr) {
        panel.thread_qrc();
        return panel.Qrc_Thread_1;
    }
    panel.thread_copy();
    return panel.Copy_Thread_1;
}

}  // namespace

class ActionsPanelTest : public QObject {
    Q_OBJECT

    test_support::FakeService server;
    QString red_url, blue_url;

    // Row 0: a product with every field. Row 1: a shop name sent as a whole number, no goods name, no market
    // price, an empty sales tip, no link and no thumbnail. Row 2: prices that came as texts. Row 3: the other
    // kinds a service may send where text belongs: true, a JSON array, a number with an exponent.
    getdata::ProductList rows() const {
        using getdata::Field;
        return {
            {text("京东"), text("旗舰店"), text("无线鼠标"), real(19.9), real(9.9), text("月销1000"),
             text("https://u.jd.com/x"), text(red_url)},
            {text("淘宝"), Field::whole("12345"), none(), none(), real(5), text(QString()), none(), none()},
            {text("拼多多"), text("小店"), text("杯子"), text("19.9元"), text("9.9元"), text("x"), none(),
             none()},
            {text("抖音"), Field::boolean(true), Field::json("[1,2]"), Field::whole("30"),
             Field::number("2.5e1"), Field::number("1e3"), none(), none()},
        };
    }

  private slots:
    void initTestCase();
    void init();
    void cell_effects_data();
    void cell_effects();
    void placeholder_row_data();
    void placeholder_row();
    void copy_waits_for_the_event_loop();
    void copy_reads_the_cell_current_when_it_runs_data();
    void copy_reads_the_cell_current_when_it_runs();
    void right_button();
    void click_fetches_each_time_data();
    void click_fetches_each_time();
    void picture_after_a_click_data();
    void picture_after_a_click();
    void replaced_task_released_after_it_ends_data();
    void replaced_task_released_after_it_ends();
    void task_whose_thread_cannot_start_data();
    void task_whose_thread_cannot_start();
};

void ActionsPanelTest::initTestCase() {
    server.on("/red.png", Answer{200, png_of(Qt::red).toStdString(), "image/png"});
    server.on("/blue.png", Answer{200, png_of(Qt::blue).toStdString(), "image/png"});
    server.on("/商品 蓝色.png", Answer{200, png_of(Qt::blue).toStdString(), "image/png"});
    server.on("/gone.png", Answer{404, "<html><body>404 Not Found</body></html>", "text/html"});
    red_url = QString::fromStdString(server.url("/red.png"));
    blue_url = QString::fromStdString(server.url("/blue.png"));
}

void ActionsPanelTest::init() {
    QApplication::clipboard()->setText(sentinel);
    hide_tooltip();
}

void ActionsPanelTest::cell_effects_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("tip");     // null: no tooltip
    QTest::addColumn<QString>("copies");  // null: the double-click changes nothing
    const QString none;
    QTest::newRow("platform") << 0 << 0 << "京东"
                              << "京东";
    QTest::newRow("shop name") << 0 << 1 << "旗舰店"
                               << "旗舰店";
    QTest::newRow("goods name") << 0 << 2 << "无线鼠标"
                                << "无线鼠标";
    QTest::newRow("market price") << 0 << 3 << none << none;
    QTest::newRow("price") << 0 << 4 << none << none;
    QTest::newRow("sales tip") << 0 << 5 << "月销1000"
                               << "月销1000";
    QTest::newRow("number in a text column") << 1 << 1 << none << none;
    QTest::newRow("no data") << 1 << 2 << none << "";
    QTest::newRow("price column without data") << 1 << 3 << none << none;
    QTest::newRow("empty text") << 1 << 5 << none << "";
    QTest::newRow("market price held as text") << 2 << 3 << none << none;
    QTest::newRow("price held as text") << 2 << 4 << none << none;
    QTest::newRow("true in a text column") << 3 << 1 << none << none;
    QTest::newRow("JSON in a text column") << 3 << 2 << none << none;
    QTest::newRow("number with an exponent in a text column") << 3 << 5 << none << none;
    QTest::newRow("whole number as a market price") << 3 << 3 << none << none;
}

void ActionsPanelTest::cell_effects() {
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, tip);
    QFETCH(QString, copies);
    auto panel = shown_panel();
    fill(*panel, rows());

    QSignalSpy clicked(panel->table_view, &QAbstractItemView::clicked);
    click(*panel, row, column);
    QCOMPARE(panel->table_view->currentIndex(), panel->model->index(row, column));
    if (tip.isNull()) {
        // The click's handlers are connected directly: they have run once clicked() was emitted.
        QCOMPARE(clicked.count(), 1);
        QVERIFY(!QToolTip::isVisible());
    } else {
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), tip);
    }

    const Labels before = labels_of(*panel);
    QCOMPARE(before.tips1, never_copied);
    double_click(*panel, row, column);
    if (copies.isNull()) {
        QTRY_VERIFY(panel->Copy_Thread_1 != nullptr && panel->Copy_Thread_1->isFinished());
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::clipboard()->text(), sentinel);
        const Labels after = labels_of(*panel);
        QCOMPARE(after.tips1, before.tips1);
        QCOMPARE(after.tips2, before.tips2);
        QCOMPARE(after.style2, before.style2);
    } else {
        QTRY_COMPARE(panel->copy_tips1->text(), copied);
        QCOMPARE(QApplication::clipboard()->text(), copies);
        QCOMPARE(panel->copy_tips2->text(), copies);
        QCOMPARE(panel->copy_tips2->styleSheet(), copied_style);
    }
}

void ActionsPanelTest::placeholder_row_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("copies");
    for (int column = 0; column < 6; ++column) {
        const bool price = column == 3 || column == 4;
        QTest::newRow(qPrintable(QStringLiteral("column %1").arg(column))) << column << !price;
    }
}

void ActionsPanelTest::placeholder_row() {
    QFETCH(int, column);
    QFETCH(bool, copies);
    auto panel = shown_panel();
    const int requests = int(server.requests().size());

    QSignalSpy clicked(panel->table_view, &QAbstractItemView::clicked);
    click(*panel, 0, column);
    QCOMPARE(clicked.count(), 1);
    QVERIFY(!QToolTip::isVisible());
    QVERIFY(panel->pic_label->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(int(server.requests().size()), requests);

    double_click(*panel, 0, column);
    QTRY_VERIFY(panel->Copy_Thread_1 != nullptr && panel->Copy_Thread_1->isFinished());
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::clipboard()->text(), copies ? QString() : sentinel);
    QCOMPARE(panel->copy_tips1->text(), copies ? copied : never_copied);
    QCOMPARE(panel->copy_tips2->text(), QString());
    QCOMPARE(panel->copy_tips2->styleSheet(), copies ? copied_style : QString());
}

void ActionsPanelTest::copy_waits_for_the_event_loop() {
    auto panel = shown_panel();
    fill(*panel, rows());
    panel->table_view->setCurrentIndex(panel->model->index(0, 1));
    panel->thread_copy();
    // The copy is deferred: nothing has happened when the gesture's handler returns.
    QCOMPARE(QApplication::clipboard()->text(), sentinel);
    QCOMPARE(panel->copy_tips1->text(), never_copied);
    QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("旗舰店"));
    QCOMPARE(panel->copy_tips1->text(), copied);
}

void ActionsPanelTest::copy_reads_the_cell_current_when_it_runs_data() {
    QTest::addColumn<int>("row");  // -1: no current cell
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("copies");  // null: nothing changes
    QTest::newRow("no current cell") << -1 << 0 << "";
    QTest::newRow("another text cell") << 2 << 2 << "杯子";
    QTest::newRow("a price") << 0 << 4 << QString();
}

void ActionsPanelTest::copy_reads_the_cell_current_when_it_runs() {
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, copies);
    auto panel = shown_panel();
    fill(*panel, rows());
    panel->table_view->setCurrentIndex(panel->model->index(0, 1));
    panel->thread_copy();
    // Between the gesture and the delivery of the task's signal, the current cell changes.
    panel->table_view->setCurrentIndex(row < 0 ? QModelIndex() : panel->model->index(row, column));
    QTRY_VERIFY(panel->Copy_Thread_1->isFinished());
    QCoreApplication::processEvents();
    QCOMPARE(QApplication::clipboard()->text(), copies.isNull() ? sentinel : copies);
    QCOMPARE(panel->copy_tips1->text(), copies.isNull() ? never_copied : copied);
    QCOMPARE(panel->copy_tips2->text(), copies.isNull() ? QString() : copies);
}

void ActionsPanelTest::right_button() {
    auto panel = shown_panel();
    fill(*panel, rows());
    const int requests = int(server.requests().size());
    click(*panel, 0, 1, Qt::RightButton);
    // Taken for the row menu, and nothing else.
    QVERIFY(panel->menu_timer->isActive());
    QVERIFY(!QToolTip::isVisible());
    QCOMPARE(int(server.requests().size()), requests);
    QVERIFY(panel->pic_label->pixmap(Qt::ReturnByValue).isNull());

    // A right-button double-click copies all the same.
    double_click(*panel, 0, 2, Qt::RightButton);
    QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("无线鼠标"));
    QCOMPARE(panel->copy_tips2->text(), QStringLiteral("无线鼠标"));
}

void ActionsPanelTest::click_fetches_each_time_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("clicks");
    QTest::newRow("text cell once") << 1 << 1;
    QTest::newRow("price cell once") << 4 << 1;
    QTest::newRow("market price twice") << 3 << 2;
    QTest::newRow("goods name three times") << 2 << 3;
}

void ActionsPanelTest::click_fetches_each_time() {
    QFETCH(int, column);
    QFETCH(int, clicks);
    auto panel = shown_panel();
    fill(*panel, rows());
    const int requests = int(server.requests_to("/red.png").size());
    for (int i = 0; i < clicks; ++i) {
        click(*panel, 0, column);
        QTest::qWait(QApplication::doubleClickInterval() + 10);  // separate clicks, not a double-click
    }
    QCOMPARE(int(server.requests_to("/red.png").size()) - requests, clicks);
    QCOMPARE(panel->pic_label->pixmap(Qt::ReturnByValue).size(), QSize(256, 256));
    QCOMPARE(shown_colour(*panel->pic_label), QColor(Qt::red));
}

void ActionsPanelTest::picture_after_a_click_data() {
    QTest::addColumn<QString>("address");  // null: the row has no thumbnail address
    QTest::addColumn<QColor>("shown");     // invalid: the label is cleared
    const QColor red(Qt::red), cleared;
    QTest::newRow("another image") << blue_url << QColor(Qt::blue);
    QTest::newRow("space and chinese in the path")
        << QString::fromStdString(server.url("/商品 蓝色.png")) << QColor(Qt::blue);
    QTest::newRow("404 page") << QString::fromStdString(server.url("/gone.png")) << cleared;
    QTest::newRow("unreachable host")
        << QStringLiteral("http://127.0.0.1:%1/a.png").arg(test_support::closed_port()) << red;
    QTest::newRow("file address") << QStringLiteral("file:///etc/hostname") << red;
    QTest::newRow("empty address") << QString("") << red;
    QTest::newRow("absent") << QString() << red;
}

void ActionsPanelTest::picture_after_a_click() {
    QFETCH(QString, address);
    QFETCH(QColor, shown);
    auto panel = shown_panel();
    auto table = rows();
    table[1][7] = address.isNull() ? none() : text(address);
    fill(*panel, table);
    click(*panel, 0, 0);
    QCOMPARE(shown_colour(*panel->pic_label), QColor(Qt::red));
    QTest::qWait(QApplication::doubleClickInterval() + 10);

    click(*panel, 1, 4);
    QCOMPARE(shown_colour(*panel->pic_label), shown);
}

void ActionsPanelTest::replaced_task_released_after_it_ends_data() {
    QTest::addColumn<bool>("qr");
    QTest::newRow("copy task") << false;
    QTest::newRow("qr task") << true;
}

void ActionsPanelTest::replaced_task_released_after_it_ends() {
    QFETCH(bool, qr);
    auto panel = shown_panel();
    fill(*panel, rows());
    panel->table_view->setCurrentIndex(panel->model->index(0, 0));
    int images = 0;
    panel->open_image = [&](const QString&) { return ++images, true; };
    // Replacing tasks in a tight loop replaces some whose thread still runs; destroying one of those would
    // abort the process.
    std::vector<QPointer<QThread>> tasks;
    for (int i = 0; i < 100; ++i) {
        tasks.emplace_back(start_task(*panel, qr));
    }
    const QPointer<QThread> latest = tasks.back();
    tasks.pop_back();
    QVERIFY(latest);
    QTRY_VERIFY(
        std::all_of(tasks.begin(), tasks.end(), [](const QPointer<QThread>& t) { return t.isNull(); }));
    QVERIFY(latest);
    QCOMPARE(qr ? static_cast<QThread*>(panel->Qrc_Thread_1) : panel->Copy_Thread_1, latest.data());
    if (qr) {
        QTRY_COMPARE(images, 100);  // every task delivered its signal once
        tablelist::run_end_cleanups();
    } else {
        QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("京东"));
    }
}

void ActionsPanelTest::task_whose_thread_cannot_start_data() {
    QTest::addColumn<bool>("qr");
    QTest::newRow("copy task") << false;
    QTest::newRow("qr task") << true;
}

// When the system refuses the thread, the action does not happen, silently, like any action that fails; the
// unstarted task is freed when the next one replaces it, and that one works.
void ActionsPanelTest::task_whose_thread_cannot_start() {
    QFETCH(bool, qr);
    auto panel = shown_panel();
    fill(*panel, rows());
    panel->table_view->setCurrentIndex(panel->model->index(0, 2));
    int images = 0;
    panel->open_image = [&](const QString&) { return ++images, true; };
    const Labels before = labels_of(*panel);
    QPointer<QThread> refused;
    {
        window_test::RefuseThreadCreation refusal;
        QVERIFY(refusal.ok());
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("^QThread::start: Thread creation error")));
        refused = start_task(*panel, qr);
    }
    QVERIFY(refused && !refused->isRunning() && !refused->isFinished());
    QVERIFY(test_support::deliver_posted_events());
    QCOMPARE(images, 0);
    QCOMPARE(QApplication::clipboard()->text(), sentinel);
    QCOMPARE(labels_of(*panel).tips1, before.tips1);
    QCOMPARE(labels_of(*panel).tips2, before.tips2);

    start_task(*panel, qr);
    QVERIFY(refused.isNull());
    if (qr) {
        QTRY_COMPARE(images, 1);
        tablelist::run_end_cleanups();
    } else {
        QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("无线鼠标"));
    }
}

QTEST_MAIN(ActionsPanelTest)
#include "actions_panel_test.moc"
