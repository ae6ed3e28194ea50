#include "search_threads.h"

#include "getdata/getdata.h"

Search_Thread_base::Search_Thread_base(ClientCall call, const QString& keyword, long long pagecount,
                                       long long pagenum)
    : call_(call), keyword_(keyword.toStdString()), pagecount_(pagecount), pagenum_(pagenum) {}

void Search_Thread_base::run() {
    getdata::ProductList rows;
    try {
        rows = call_(pagecount_, pagenum_, keyword_);
    } catch (...) {
        // An exception must not cross the thread's edge; the platform then counts as having found nothing.
        rows.clear();
    }
    report(rows);
}

Search_Thread_jd::Search_Thread_jd(const QString& keyword, long long pagecount, long long pagenum)
    : Search_Thread_base(&getsearchdata_jd, keyword, pagecount, pagenum) {}
Search_Thread_pdd::Search_Thread_pdd(const QString& keyword, long long pagecount, long long pagenum)
    : Search_Thread_base(&getsearchdata_pdd, keyword, pagecount, pagenum) {}
Search_Thread_tb::Search_Thread_tb(const QString& keyword, long long pagecount, long long pagenum)
    : Search_Thread_base(&getsearchdata_tb, keyword, pagecount, pagenum) {}
Search_Thread_vip::Search_Thread_vip(const QString& keyword, long long pagecount, long long pagenum)
    : Search_Thread_base(&getsearchdata_vip, keyword, pagecount, pagenum) {}
Search_Thread_douyin::Search_Thread_douyin(const QString& keyword, long long pagecount, long long pagenum)
    : Search_Thread_base(&getsearchdata_douyin, keyword, pagecount, pagenum) {}
