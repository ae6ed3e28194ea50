// Search cycles with the real workers and the real client, against a loopback fake of the affiliate service
// that records what it was asked and answers each platform with a scripted number of products and delay. Each
// platform's search answer waits at the fake's gate named after the platform while a test holds it.
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fake_service.h"
#include "getdata/getdata.h"
#include "refuse_threads.h"
#include "search_test_util.h"
#include "tablelist/tablelist.h"
#include "widgets.h"

namespace {

using test_support::column_texts;
using test_support::double_click;

const std::vector<std::string> all_sources{"jd", "pdd", "taobao", "vip", "douyin"};

std::string link_key(const std::string& source) {
    if (source == "taobao") {
        return "short_click_url";
    }
    return source == "douyin" ? "click_url" : "url";
}

// What the fake answers: per platform, how many products a search finds and how long the search answer waits.
class Script {
  public:
    void set(const std::string& source, int products, int delay_ms = 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        plan_[source] = {products, delay_ms};
    }
    void set_all(int products, int delay_ms = 0) {
        for (const std::string& s : all_sources) {
            set(s, products, delay_ms);
        }
    }
    std::pair<int, int> get(const std::string& source) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = plan_.find(source);
        return it == plan_.end() ? std::pair<int, int>{0, 0} : it->second;
    }

  private:
    mutable std::mutex mutex_;
    std::map<std::string, std::pair<int, int>> plan_;
};

QJsonObject body_of(const test_support::RecordedRequest& r) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object();
}

// A search answer: goods named "<source>-p<page>-<i>", prices falling with i.
test_support::Answer search_answer(const Script& script, const test_support::RecordedRequest& r) {
    const QJsonObject req = body_of(r);
    const std::string source = req.value("source").toString().toStdString();
    const auto [products, delay_ms] = script.get(source);
    QJsonArray items;
    for (int i = 0; i < products; ++i) {
        const QString name = QStringLiteral("%1-p%2-%3")
                                 .arg(QString::fromStdString(source))
                                 .arg(req.value("page").toInt())
                                 .arg(i);
        items.append(QJsonObject{{"shopName", "店"},
                                 {"goodsName", name},
                                 {"marketPrice", 30.5 - i},
                                 {"price", 20.5 - i},
                                 {"sales_tip", "100+"},
                                 {"goodsId", name},
                                 {"goodsThumbUrl", "http://127.0.0.1:9/" + name + ".png"}});
    }
    test_support::Answer a;
    a.body = QJsonDocument(QJsonObject{{"data", items}}).toJson(QJsonDocument::Compact).toStdString();
    a.delay = std::chrono::milliseconds(delay_ms);
    a.gate = source;
    return a;
}

test_support::Answer convert_answer(const test_support::RecordedRequest& r) {
    const QJsonObject req = body_of(r);
    const std::string source = req.value("source").toString().toStdString();
    const QString link = QStringLiteral("https://buy.example/") + req.value("goodsId").toString();
    test_support::Answer a;
    a.body =
        QJsonDocument(QJsonObject{{"data", QJsonObject{{QString::fromStdString(link_key(source)), link}}}})
            .toJson(QJsonDocument::Compact)
            .toStdString();
    return a;
}

void type_keyword(QLineEdit* box, const QString& keyword) {
    box->clear();
    box->setFocus();
    for (const QChar c : keyword) {
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

bool idle(const QTableViewPanel& p) {
    return p.search_button->isEnabled() && p.search_button_more->isEnabled() &&
           tablelist::progress_value == 0 && tablelist::list_all_thr.empty();
}

// The five platform workers that the panel holds have returned.
bool workers_returned(const QTableViewPanel& p) {
    for (const QThread* worker :
         std::initializer_list<const QThread*>{p.Search_Thread_jd, p.Search_Thread_pdd, p.Search_Thread_tb,
                                               p.Search_Thread_vip, p.Search_Thread_douyin}) {
        if (worker == nullptr || !worker->isFinished()) {
            return false;
        }
    }
    return true;
}

QList<int> spied_values(const QSignalSpy& spy) {
    QList<int> out;
    for (const QList<QVariant>& args : spy) {
        out << args.at(0).toInt();
    }
    return out;
}

}  // namespace

class SearchCycleTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void page_numbers_data();
    void page_numbers();
    void progress_sequence_data();
    void progress_sequence();
    void rows_from_service_data();
    void rows_from_service();
    void slow_platform_reports_last_data();
    void slow_platform_reports_last();
    void one_cycle_per_start_data();
    void one_cycle_per_start();
    void panel_destroyed_while_workers_run();
    void every_platform_failed_data();
    void every_platform_failed();
    void some_platforms_failed_data();
    void some_platforms_failed();
    void worker_threads_cannot_start();

  private:
    // Searches that reached the fake since the last call.
    std::vector<test_support::RecordedRequest> new_searches();
    void wait_idle();
    // Every platform's search answer waits at the fake from hold_all() until release_all().
    void hold_all();
    void release_all();

    std::unique_ptr<test_support::FakeService> fake_;
    Script script_;
    std::unique_ptr<QTableViewPanel> panel_;
    std::size_t seen_searches_ = 0;
};

void SearchCycleTest::initTestCase() {
    fake_ = std::make_unique<test_support::FakeService>();
    fake_->on("/union/search",
              [this](const test_support::RecordedRequest& r) { return search_answer(script_, r); });
    fake_->on("/union/convert", &convert_answer);
    getdata::Settings s = getdata::build_settings();
    s.base_url = fake_->base_url();
    getdata::set_default_settings(s);
}

void SearchCycleTest::init() {
    tablelist::reset_state();
    script_.set_all(1);
    panel_ = std::make_unique<QTableViewPanel>(getdata::ProductList{getdata::ProductRow{}});
    seen_searches_ = fake_->requests_to("/union/search").size();
}

void SearchCycleTest::cleanup() {
    // A test that failed while holding answers must not leave its workers waiting.
    release_all();
    if (panel_) {
        wait_idle();
    }
    panel_.reset();
}

std::vector<test_support::RecordedRequest> SearchCycleTest::new_searches() {
    auto all = fake_->requests_to("/union/search");
    std::vector<test_support::RecordedRequest> fresh(all.begin() + long(seen_searches_), all.end());
    seen_searches_ = all.size();
    return fresh;
}

void SearchCycleTest::wait_idle() {
    QTRY_VERIFY_WITH_TIMEOUT(idle(*panel_), 15000);
}

void SearchCycleTest::hold_all() {
    for (const std::string& source : all_sources) {
        fake_->hold(source);
    }
}

void SearchCycleTest::release_all() {
    for (const std::string& source : all_sources) {
        fake_->release(source);
    }
}

void SearchCycleTest::page_numbers_data() {
    QTest::addColumn<QStringList>("actions");  // "S:keyword" for Search, "C:keyword" for Continue
    QTest::addColumn<QList<int>>("pages");     // page asked in each cycle
    QTest::newRow("search continue continue search")
        << QStringList{"S:手机", "C:手机", "C:手机", "S:手机"} << QList<int>{1, 2, 3, 1};
    QTest::newRow("continue first") << QStringList{"C:耳机"} << QList<int>{2};
    QTest::newRow("new keyword at the next page")
        << QStringList{"S:手机", "C:手机", "C:耳机"} << QList<int>{1, 2, 3};
    QTest::newRow("blank keyword searched as typed") << QStringList{"S:  ", "C: 手机 "} << QList<int>{1, 2};
}

// Every cycle asks each platform once, for the page and keyword of that cycle, 20 products a page.
void SearchCycleTest::page_numbers() {
    QFETCH(QStringList, actions);
    QFETCH(QList<int>, pages);
    for (int i = 0; i < actions.size(); ++i) {
        const QString keyword = actions[i].mid(2);
        type_keyword(panel_->search_text, keyword);
        QCOMPARE(panel_->search_text->text(), keyword);
        (actions[i].startsWith('S') ? panel_->search_button : panel_->search_button_more)->click();
        QVERIFY(!panel_->search_button->isEnabled());
        wait_idle();
        const auto searches = new_searches();
        QCOMPARE(int(searches.size()), 5);
        std::vector<std::string> sources;
        for (const auto& r : searches) {
            const QJsonObject body = body_of(r);
            QCOMPARE(body.value("page").toInt(), pages[i]);
            QCOMPARE(body.value("pageSize").toInt(), 20);
            QCOMPARE(body.value("keyword").toString(), keyword);
            sources.push_back(body.value("source").toString().toStdString());
        }
        std::sort(sources.begin(), sources.end());
        QCOMPARE(sources, (std::vector<std::string>{"douyin", "jd", "pdd", "taobao", "vip"}));
        QCOMPARE(tablelist::pagecount, (long long)pages[i]);
    }
}

void SearchCycleTest::progress_sequence_data() {
    QTest::addColumn<bool>("use_continue");
    QTest::addColumn<QList<int>>("bar");  // at the start, then after each report
    QTest::newRow("search") << false << QList<int>{20, 20, 40, 60, 80, 100};
    QTest::newRow("continue") << true << QList<int>{25, 20, 40, 60, 80, 100};
}

void SearchCycleTest::progress_sequence() {
    QFETCH(bool, use_continue);
    QFETCH(QList<int>, bar);
    // Every answer is held, so the recorder below is connected before any report is sent, and then let go
    // one at a time, each once the report before it was recorded: two reports emitted at once could have
    // their queued calls to the panel and to the recorder interleaved, and the recorder would read the bar
    // one report late.
    hold_all();
    type_keyword(panel_->search_text, QStringLiteral("键盘"));
    (use_continue ? panel_->search_button_more : panel_->search_button)->click();
    QList<int> seen{panel_->progress->value()};
    // Connected after the panel's own connection, so each record sees the bar as data_all_get left it.
    auto record = [&] { seen << panel_->progress->value(); };
    connect(panel_->Search_Thread_jd, &Search_Thread_jd::signal_jd, this, record);
    connect(panel_->Search_Thread_pdd, &Search_Thread_pdd::signal_pdd, this, record);
    connect(panel_->Search_Thread_tb, &Search_Thread_tb::signal_tb, this, record);
    connect(panel_->Search_Thread_vip, &Search_Thread_vip::signal_vip, this, record);
    connect(panel_->Search_Thread_douyin, &Search_Thread_douyin::signal_douyin, this, record);
    for (const std::string& source : all_sources) {
        const int reports = seen.size();
        fake_->release(source);
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), reports + 1, 5000);
    }
    wait_idle();
    QCOMPARE(seen.size(), 6);
    QCOMPARE(seen, bar);
    QCOMPARE(panel_->progress->value(), 100);
}

void SearchCycleTest::rows_from_service_data() {
    QTest::addColumn<QList<int>>("products");  // per platform: jd, pdd, taobao, vip, douyin
    QTest::addColumn<bool>("no_results_box");
    QTest::newRow("all platforms") << QList<int>{2, 3, 1, 1, 4} << false;
    QTest::newRow("one platform empty") << QList<int>{2, 0, 1, 1, 4} << false;
    QTest::newRow("full pages") << QList<int>{20, 20, 20, 20, 20} << false;
    QTest::newRow("nothing anywhere") << QList<int>{0, 0, 0, 0, 0} << true;
}

// The table holds exactly what the platforms found, with purchase links from the conversions.
void SearchCycleTest::rows_from_service() {
    QFETCH(QList<int>, products);
    QFETCH(bool, no_results_box);
    int total = 0;
    for (int i = 0; i < 5; ++i) {
        script_.set(all_sources[std::size_t(i)], products[i]);
        total += products[i];
    }
    type_keyword(panel_->search_text, QStringLiteral("水杯"));
    test_support::ModalCatcher catcher;
    panel_->search_button->click();
    wait_idle();
    QCOMPARE(catcher.seen().has_value(), no_results_box);
    QCOMPARE(panel_->create_qrc_button->isEnabled(), !no_results_box);
    if (no_results_box) {
        QCOMPARE(catcher.seen()->title, QStringLiteral("温馨提示"));
        QCOMPARE(panel_->model->rowCount(), 1);
        QCOMPARE(panel_->label_users_num->text(), count_text(1));
        return;
    }
    QCOMPARE(panel_->model->rowCount(), total);
    QCOMPARE(panel_->label_users_num->text(), count_text(total));
    const QStringList goods = column_texts(panel_->model, getdata::col_goods_name);
    const QStringList links = column_texts(panel_->model, getdata::col_purchase_link);
    for (int r = 0; r < goods.size(); ++r) {
        QCOMPARE(links[r], QStringLiteral("https://buy.example/") + goods[r]);
    }
    for (int i = 0; i < 5; ++i) {
        const QString prefix = QString::fromStdString(all_sources[std::size_t(i)]) + "-p1-";
        QCOMPARE(int(std::count_if(goods.begin(), goods.end(),
                                   [&](const QString& g) { return g.startsWith(prefix); })),
                 products[i]);
    }
}

void SearchCycleTest::slow_platform_reports_last_data() {
    QTest::addColumn<QString>("slow");
    QTest::newRow("first started") << "jd";
    QTest::newRow("middle") << "taobao";
    QTest::newRow("last started") << "douyin";
}

// A slow platform holds the cycle open until its report, and its rows come last in the merged order.
void SearchCycleTest::slow_platform_reports_last() {
    QFETCH(QString, slow);
    // A first cycle turns sorting on, so the second shows its rows in merged order.
    type_keyword(panel_->search_text, QStringLiteral("台灯"));
    panel_->search_button->click();
    wait_idle();

    // The slow platform's answer is held until the other four reports are in and its request waits at the
    // fake: the bar must stand at 80 then, and reach its end only with the held report.
    const std::string held = slow.toStdString();
    script_.set(held, 2);
    fake_->hold(held);
    QSignalSpy bar(panel_->progress, &QProgressBar::valueChanged);
    panel_->search_button->click();
    QTRY_COMPARE_WITH_TIMEOUT(panel_->progress->value(), 80, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(fake_->held_at(held), std::size_t(1), 5000);
    QCOMPARE(panel_->progress->value(), 80);
    QVERIFY(!panel_->search_button->isEnabled());
    QCOMPARE(int(tablelist::list_all_thr.size()), 4);
    QCOMPARE(spied_values(bar), (QList<int>{20, 40, 60, 80}));
    fake_->release(held);
    wait_idle();
    QCOMPARE(spied_values(bar), (QList<int>{20, 40, 60, 80, 100}));
    const QStringList goods = column_texts(panel_->model, getdata::col_goods_name);
    QCOMPARE(goods.size(), 6);
    QVERIFY2(goods[4].startsWith(slow + "-") && goods[5].startsWith(slow + "-"), qPrintable(goods.join(',')));
    QCOMPARE(goods[4].section('-', 2), QStringLiteral("0"));
    QCOMPARE(goods[5].section('-', 2), QStringLiteral("1"));
}

void SearchCycleTest::one_cycle_per_start_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("double click on Search") << "dclick";
    QTest::newRow("Enter in the keyword box") << "enter";
    QTest::newRow("Enter again while running") << "enter twice";
    QTest::newRow("Continue clicked while running") << "search then continue";
}

// Starting is refused while a cycle runs, whatever the way in: each start gives exactly five searches.
void SearchCycleTest::one_cycle_per_start() {
    QFETCH(QString, how);
    script_.set_all(1, 200);
    type_keyword(panel_->search_text, QStringLiteral("雨伞"));
    if (how == "dclick") {
        double_click(panel_->search_button);
    } else if (how.startsWith("enter")) {
        QTest::keyClick(panel_->search_text, Qt::Key_Return);
        QVERIFY(!panel_->search_button->isEnabled());
        if (how == "enter twice") {
            QTest::keyClick(panel_->search_text, Qt::Key_Return);
        }
    } else {
        panel_->search_button->click();
        QTest::mouseClick(panel_->search_button_more, Qt::LeftButton);
    }
    wait_idle();
    // Every start replaces the panel's workers, so the ones it holds are the last start's: once they have
    // returned, the searches of any start before it, whose workers began first, have reached the fake too.
    QTRY_VERIFY_WITH_TIMEOUT(workers_returned(*panel_), 15000);
    const auto searches = new_searches();
    QCOMPARE(int(searches.size()), 5);
    QCOMPARE(tablelist::pagecount, 1LL);
    QCOMPARE(panel_->model->rowCount(), 5);
}

// Closing the window mid-cycle must not destroy a running thread; the workers are freed once they end.
void SearchCycleTest::panel_destroyed_while_workers_run() {
    hold_all();
    type_keyword(panel_->search_text, QStringLiteral("背包"));
    panel_->search_button->click();
    const std::vector<QPointer<QThread>> workers{panel_->Search_Thread_jd, panel_->Search_Thread_pdd,
                                                 panel_->Search_Thread_tb, panel_->Search_Thread_vip,
                                                 panel_->Search_Thread_douyin};
    for (const QPointer<QThread>& worker : workers) {
        QVERIFY(worker && worker->isRunning());
    }
    panel_.reset();
    release_all();
    for (const QPointer<QThread>& worker : workers) {
        QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), 10000);
    }
    tablelist::reset_state();
}

namespace {

const QString failure_title = QStringLiteral("连接失败");
const QString failure_lead = QStringLiteral("无法连接推广服务，或推广服务的应答无法读取");

// Points the client at another service for the life of the object; the fixture's fake afterwards.
class ServiceAt {
  public:
    ServiceAt(const std::string& base_url, const test_support::FakeService& restore) : restore_(restore) {
        getdata::Settings s = getdata::build_settings();
        s.base_url = base_url;
        getdata::set_default_settings(s);
    }
    ~ServiceAt() {
        getdata::Settings s = getdata::build_settings();
        s.base_url = restore_.base_url();
        getdata::set_default_settings(s);
    }

  private:
    const test_support::FakeService& restore_;
};

// Why each platform's search fails at `base_url`, as the client says it.
QStringList client_reasons(const std::string& base_url) {
    getdata::Settings s = getdata::build_settings();
    s.base_url = base_url;
    QStringList reasons;
    for (auto p : {getdata::Platform::Jd, getdata::Platform::Pdd, getdata::Platform::Taobao,
                   getdata::Platform::Vip, getdata::Platform::Douyin}) {
        const getdata::CallResult r = getdata::search(s, p, 1, 20, "雨衣");
        if (r.failure) {
            reasons << QString::fromStdString(r.failure->text);
        }
    }
    return reasons;
}

const QStringList platform_labels{"淘宝", "京东", "拼多多", "唯品会", "抖音"};

// The failure box as the user must see it: its lead, the client's reason, and no platform named by the
// window itself.
void check_failure_box(const test_support::BoxSeen& box, const QStringList& reasons) {
    QCOMPARE(box.title, failure_title);
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY2(box.text.startsWith(failure_lead), qPrintable(box.text));
    QVERIFY(!reasons.isEmpty());
    const QString& shown = box.text;
    QString reason;
    for (const QString& r : reasons) {
        if (shown.contains(r)) {
            reason = r;
        }
    }
    QVERIFY2(!reason.isEmpty(), qPrintable(box.text + " / " + reasons.join(" | ")));
    for (const QString& label : platform_labels) {
        QVERIFY2(!shown.contains(label), qPrintable(box.text));
    }
}

}  // namespace

void SearchCycleTest::every_platform_failed_data() {
    QTest::addColumn<QString>("service");
    QTest::newRow("nothing listens") << "closed port";
    QTest::newRow("answers are not json") << "html";
    QTest::newRow("service refuses every search") << "refusal";
    QTest::newRow("products found, every link conversion refused") << "conversions";
}

// An offline user is told the service could not be used, not that nothing exists; the table stays and Search
// and Continue come back, as after a search that found nothing.
void SearchCycleTest::every_platform_failed() {
    QFETCH(QString, service);
    type_keyword(panel_->search_text, QStringLiteral("雨衣"));
    panel_->search_button->click();
    wait_idle();
    const QStringList rows_before = column_texts(panel_->model, getdata::col_goods_name);
    QCOMPARE(rows_before.size(), 5);

    test_support::FakeService broken;
    if (service == "html") {
        broken.on("/union/search",
                  test_support::Answer{200, "<!DOCTYPE html><html><body>维护中</body></html>", "text/html"});
    } else if (service == "conversions") {
        broken.on("/union/search",
                  [this](const test_support::RecordedRequest& r) { return search_answer(script_, r); });
        broken.on("/union/convert",
                  test_support::Answer{200, R"({"code":40009,"msg":"转链额度已用完","data":null})"});
    } else {
        broken.on("/union/search", test_support::Answer{200, R"({"code":1001,"msg":"pub_id 无效"})"});
    }
    const std::string base_url = service == "closed port"
                                     ? "http://127.0.0.1:" + std::to_string(test_support::closed_port())
                                     : broken.base_url();
    const QStringList reasons = client_reasons(base_url);
    QCOMPARE(reasons.size(), 5);

    test_support::ModalCatcher catcher;
    {
        ServiceAt at(base_url, *fake_);
        panel_->search_button->click();
        wait_idle();
    }
    QVERIFY(catcher.seen().has_value());
    check_failure_box(*catcher.seen(), reasons);
    QVERIFY(!panel_->create_qrc_button->isEnabled());
    QCOMPARE(column_texts(panel_->model, getdata::col_goods_name), rows_before);
    QCOMPARE(panel_->label_users_num->text(), count_text(5));
    QCOMPARE(panel_->progress->value(), 100);
    QCOMPARE(tablelist::failed_reports, 0);

    // The service back: the next cycle shows its rows.
    panel_->search_button_more->click();
    wait_idle();
    QCOMPARE(panel_->model->rowCount(), 5);
    QVERIFY(panel_->create_qrc_button->isEnabled());
}

void SearchCycleTest::some_platforms_failed_data() {
    QTest::addColumn<QString>("answering");  // the one platform whose answers can be read
    QTest::addColumn<int>("products");       // what it finds
    QTest::newRow("one platform found rows") << "vip" << 3;
    QTest::newRow("one platform found nothing") << "pdd" << 0;
}

// One platform that answered is enough for the usual outcome: its rows, or the box that nothing was found.
void SearchCycleTest::some_platforms_failed() {
    QFETCH(QString, answering);
    QFETCH(int, products);
    script_.set_all(2);
    script_.set(answering.toStdString(), products);
    test_support::FakeService partly;
    partly.on("/union/search", [this, answering](const test_support::RecordedRequest& r) {
        if (body_of(r).value("source").toString() == answering) {
            return search_answer(script_, r);
        }
        return test_support::Answer{502, "<html><body>Bad Gateway</body></html>", "text/html"};
    });
    partly.on("/union/convert", &convert_answer);

    type_keyword(panel_->search_text, QStringLiteral("围巾"));
    test_support::ModalCatcher catcher;
    {
        ServiceAt at(partly.base_url(), *fake_);
        panel_->search_button->click();
        wait_idle();
    }
    QCOMPARE(int(partly.requests_to("/union/search").size()), 5);
    if (products == 0) {
        QVERIFY(catcher.seen().has_value());
        QCOMPARE(catcher.seen()->title, QStringLiteral("温馨提示"));
        QCOMPARE(catcher.seen()->text, QStringLiteral("非常抱歉没有为您找到相关商品"));
        QVERIFY(!panel_->create_qrc_button->isEnabled());
        return;
    }
    QVERIFY(!catcher.seen().has_value());
    QCOMPARE(panel_->model->rowCount(), products);
    QCOMPARE(panel_->label_users_num->text(), count_text(products));
    for (const QString& goods : column_texts(panel_->model, getdata::col_goods_name)) {
        QVERIFY2(goods.startsWith(answering + "-"), qPrintable(goods));
    }
}

// A worker whose thread the system refuses still reports, later, from the event loop: the cycle ends instead
// of leaving the buttons disabled for good, nothing of it is handled inside the click that started it, and
// its report is a failure with its reason.
void SearchCycleTest::worker_threads_cannot_start() {
    type_keyword(panel_->search_text, QStringLiteral("毛巾"));
    test_support::ModalCatcher catcher;
    {
        window_test::RefuseThreadCreation refusal;
        QVERIFY(refusal.ok());
        for (int i = 0; i < 5; ++i) {
            QTest::ignoreMessage(
                QtCriticalMsg, QRegularExpression(QStringLiteral("^QThread::start: Thread creation error")));
        }
        panel_->search_button->click();
    }
    QCOMPARE(tablelist::progress_value, 0);
    QCOMPARE(panel_->progress->value(), 20);
    QVERIFY(!panel_->search_button->isEnabled() && !panel_->search_button_more->isEnabled());
    const QPointer<QThread> unstarted = panel_->Search_Thread_tb;
    QVERIFY(unstarted && !unstarted->isRunning() && !unstarted->isFinished());

    // No platform was asked, which is no "nothing found": the all-failed box says why.
    wait_idle();
    QVERIFY(catcher.seen().has_value());
    QCOMPARE(catcher.seen()->title, QStringLiteral("连接失败"));
    QVERIFY2(catcher.seen()->text.endsWith(QStringLiteral("原因：系统无法再创建线程，没有查询")),
             qPrintable(catcher.seen()->text));
    QCOMPARE(panel_->progress->value(), 100);
    QVERIFY(new_searches().empty());

    // Threads can be made again: the next cycle runs as usual and frees the workers that never ran.
    panel_->search_button->click();
    wait_idle();
    QCOMPARE(int(new_searches().size()), 5);
    QCOMPARE(panel_->model->rowCount(), 5);
    QVERIFY(unstarted.isNull());
}

QTEST_MAIN(SearchCycleTest)
#include "search_cycle_test.moc"
