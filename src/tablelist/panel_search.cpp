#include "tablelist.h"

namespace tablelist {
QString search_text;
long long pagecount = 1;
const long long pagenum = 20;
getdata::ProductList list_all_thr;
int progress_value = 0;
void reset_state() {}
}  // namespace tablelist

// Placeholders until the search cycle is written.
void QTableViewPanel::click_search() {}
void QTableViewPanel::click_next() {}
void QTableViewPanel::data_all_get(const getdata::ProductList&) {}
void QTableViewPanel::search_item(const getdata::ProductList&) {}
void QTableViewPanel::show_warning_message() {}
void QTableViewPanel::warnning_empty() {}
