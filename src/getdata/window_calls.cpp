#include "getdata.h"

// The operations as the window calls them: the rows alone, whatever went wrong.

namespace {

getdata::ProductList search_rows(getdata::Platform p, long long page, long long page_size,
                                 const std::string& kw) {
    return getdata::search(getdata::default_settings(), p, page, page_size, kw).rows;
}

getdata::ProductList featured_rows(getdata::Platform p, long long page) {
    return getdata::featured(getdata::default_settings(), p, page).rows;
}

}  // namespace
getdata::ProductList getsearchdata_tb(long long pagecount, long long pagenum,
                                      const std::string& searchword_tb) {
    return search_rows(getdata::Platform::Taobao, pagecount, pagenum, searchword_tb);
}
getdata::ProductList getsearchdata_jd(long long pagecount, long long pagenum,
                                      const std::string& searchword_tb) {
    return search_rows(getdata::Platform::Jd, pagecount, pagenum, searchword_tb);
}
getdata::ProductList getsearchdata_pdd(long long pagecount, long long pagenum,
                                       const std::string& searchword_tb) {
    return search_rows(getdata::Platform::Pdd, pagecount, pagenum, searchword_tb);
}
getdata::ProductList getsearchdata_vip(long long pagecount, long long pagenum,
                                       const std::string& searchword_tb) {
    return search_rows(getdata::Platform::Vip, pagecount, pagenum, searchword_tb);
}
getdata::ProductList getsearchdata_douyin(long long pagecount, long long pagenum,
                                          const std::string& searchword_tb) {
    return search_rows(getdata::Platform::Douyin, pagecount, pagenum, searchword_tb);
}

getdata::ProductList get_data_jp_jd(long long pagecount) {
    return featured_rows(getdata::Platform::Jd, pagecount);
}
getdata::ProductList get_data_jp_taobao(long long pagecount) {
    return featured_rows(getdata::Platform::Taobao, pagecount);
}
getdata::ProductList get_data_jp_pdd(long long pagecount) {
    return featured_rows(getdata::Platform::Pdd, pagecount);
}
getdata::ProductList get_data_jp_vip(long long pagecount) {
    return featured_rows(getdata::Platform::Vip, pagecount);
}
