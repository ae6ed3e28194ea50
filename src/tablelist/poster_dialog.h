// Where a poster goes: the name the save dialog suggests, and the dialog itself.
#pragma once

#include <QString>

#include "getdata/product_row.h"

class QWidget;

namespace tablelist {

// The platform label and the goods name as a file name ("京东-荣耀 Magic6.png"), in the user's pictures
// folder when there is one, else in the home folder. The name comes from outside: path separators and
// control characters become "_", leading dots and white space go, and it is cut to a length every file
// system takes.
QString suggested_poster_path(const getdata::ProductRow& row);

// The save dialog "保存推广海报" for PNG files, starting at `suggested`; the chosen path, empty when
// cancelled.
QString choose_poster_file(QWidget* parent, const QString& suggested);

}  // namespace tablelist
