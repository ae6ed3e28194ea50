// The HTTP library stays out of a window that nobody types into, and the first edit of the keyword box has it
// loaded before a search needs it. A binary of its own, so that nothing else has loaded libcurl first.
#include <QLineEdit>
#include <QThreadPool>
#include <QtTest>

#include "libraries.h"
#include "tablelist/tablelist.h"
#include "widgets.h"

using test_support::libcurl_mapped;

class HttpWarmupTest : public QObject {
    Q_OBJECT

  private slots:
    void first_edit_of_the_keyword_loads_the_http_library();
};

void HttpWarmupTest::first_edit_of_the_keyword_loads_the_http_library() {
    QTableViewPanel panel(getdata::ProductList{getdata::ProductRow{}});
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Text set by the program is no edit of the user's.
    panel.search_text->setText(QStringLiteral("手机"));
    // Whatever the text set off has been delivered, and any loading task it started has returned.
    QVERIFY(test_support::deliver_posted_events());
    QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
    QVERIFY2(!libcurl_mapped(), "libcurl is loaded before anyone typed");

    panel.search_text->setFocus();
    QTest::sendKeyEvent(QTest::Click, panel.search_text, Qt::Key_unknown, QStringLiteral("壳"),
                        Qt::NoModifier);
    QCOMPARE(panel.search_text->text(), QStringLiteral("手机壳"));
    QTRY_VERIFY_WITH_TIMEOUT(libcurl_mapped(), 10000);
    // Mapped is not yet set up: the test ends only once the loading task has returned, or the process would
    // end in the middle of the TLS library's set-up on the pool thread.
    QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
}

QTEST_MAIN(HttpWarmupTest)
#include "http_warmup_test.moc"
