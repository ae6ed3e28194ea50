#include "tablelist.h"

// Placeholders until the result actions are written.
void QTableViewPanel::get_cell_tip() {}
void QTableViewPanel::open_item_pic() {}
void QTableViewPanel::thread_copy() {}
void QTableViewPanel::get_table_item() {}
