// A search in a window whose libcurl cannot serve: the test runs with LD_LIBRARY_PATH at a stand-in for
// libcurl.so.4 that is too old. The user gets the box "连接失败" with the loader's reason, and not one
// request leaves.
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "fake_service.h"
#include "getdata/getdata.h"
#include "mihuotong/config.h"
#include "search_test_util.h"
#include "tablelist/tablelist.h"
#include "widgets.h"

class SearchCurlRefusedTest : public QObject {
    Q_OBJECT

  private slots:
    void search_tells_why_libcurl_cannot_serve();
};

void SearchCurlRefusedTest::search_tells_why_libcurl_cannot_serve() {
    test_support::FakeService fake;
    getdata::Settings s = getdata::build_settings();
    s.base_url = fake.base_url();
    getdata::set_default_settings(s);
    QTableViewPanel panel(getdata::ProductList{getdata::ProductRow{}});
    panel.search_text->setText(QStringLiteral("手机"));

    test_support::ModalCatcher catcher;
    panel.search_button->click();
    QTRY_VERIFY_WITH_TIMEOUT(catcher.seen().has_value(), 15000);
    QCOMPARE(catcher.seen()->title, QStringLiteral("连接失败"));
    QCOMPARE(
        catcher.seen()->text,
        QStringLiteral("无法连接推广服务，或推广服务的应答无法读取，请稍后再试。\n原因：搜索请求失败：网络库 "
                       "libcurl.so.4 的版本 7.50.0 太旧：本程序至少需要 ") +
            QString::fromLatin1(mihuotong::config::curl_min_version_text));
    QVERIFY(panel.search_button->isEnabled());
    QVERIFY(fake.requests().empty());
}

QTEST_MAIN(SearchCurlRefusedTest)
#include "search_curl_refused_test.moc"
