#include "tablelist.h"

// Placeholder until the window's construction is written.
QTableViewPanel::QTableViewPanel(const getdata::ProductList& users_data) { (void)users_data; }
QTableViewPanel::~QTableViewPanel() = default;
QString count_text(int n) { return QString::number(n); }
