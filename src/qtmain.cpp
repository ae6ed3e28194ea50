#include <QApplication>
#include <QIcon>

#include "getdata/http.h"
#include "tablelist.h"

int main(int argc, char* argv[]) {
    getdata::http::global_init();
    const getdata::ProductList placeholder{getdata::ProductRow{}};
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/z512.png")));
    QTableViewPanel panel(placeholder);
    panel.show();
    return QApplication::exec();
}
