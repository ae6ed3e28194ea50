#include "search_threads.h"

// pagecount is the page number and pagenum the products wanted; both are long long, so the
// compiler would not notice a swap.
Search_Thread_base::Search_Thread_base(getdata::Platform platform, const QString& keyword,
                                       long long pagecount, long long pagenum)
    : platform_(platform), keyword_(keyword.toStdString()), pagecount_(pagecount), pagenum_(pagenum) {}

void Search_Thread_base::run() {
    report(tablelist::report_of([this]() noexcept {
        return getdata::search(getdata::default_settings(), platform_, pagecount_, pagenum_, keyword_);
    }));
}

void Search_Thread_base::report_not_started() {
    // This object lives on the GUI thread, so the emission there reaches the panel directly, later. An empty
    // report would read as "nothing found"; this platform was never asked.
    QMetaObject::invokeMethod(
        this,
        [this] {
            report(tablelist::PlatformReport(
                {}, getdata::Failure{getdata::FailureKind::not_sent, "系统无法再创建线程，没有查询"}));
        },
        Qt::QueuedConnection);
}

Search_Thread_jd::Search_Thread_jd(const QString& keyword, long long pagecount, long long pagenum)
    : Search_Thread_base(getdata::Platform::Jd, keyword, pagecount, pagenum) {}
Search_Thread_pdd::Search_Thread_pdd(const QString& keyword, long long pagecount, long long pagenum)
    : Search_Thread_base(getdata::Platform::Pdd, keyword, pagecount, pagenum) {}
Search_Thread_tb::Search_Thread_tb(const QString& keyword, long long pagecount, long long pagenum)
    : Search_Thread_base(getdata::Platform::Taobao, keyword, pagecount, pagenum) {}
Search_Thread_vip::Search_Thread_vip(const QString& keyword, long long pagecount, long long pagenum)
    : Search_Thread_base(getdata::Platform::Vip, keyword, pagecount, pagenum) {}
Search_Thread_douyin::Search_Thread_douyin(const QString& keyword, long long pagecount, long long pagenum)
    : Search_Thread_base(getdata::Platform::Douyin, keyword, pagecount, pagenum) {}
