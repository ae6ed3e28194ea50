#include <QApplication>
#include <QIcon>

#include "app_exit.h"
#include "getdata/http.h"
#include "tablelist.h"

int main(int argc, char* argv[]) {
    getdata::http::global_init();
    const getdata::ProductList placeholder{getdata::ProductRow{}};
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/z512.png")));
    QTableViewPanel panel(placeholder);
    panel.show();
    // Workers of a running search may still wait on the service when the window closes: end the process
    // here rather than let the destructors meet running threads.
    tablelist::end_process(QApplication::exec());
}
