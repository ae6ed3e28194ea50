#include <QApplication>
#include <QIcon>

#include "getdata/http.h"
#include "tablelist/app_exit.h"
#include "tablelist/desktop_app.h"
#include "tablelist/tablelist.h"

int main(int argc, char* argv[]) {
    getdata::http::global_init();
    const getdata::ProductList placeholder{getdata::ProductRow{}};
    // The window draws no OpenGL; without this Qt's X11 plugin loads the whole GL stack (with a software
    // renderer that is some 50 MB and a good part of the start-up time).
    QApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    tablelist::set_high_dpi_attributes();
    QApplication app(argc, argv);
    tablelist::set_application_identity();
    tablelist::load_qt_chinese_texts();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/z512.png")));
    QTableViewPanel panel(placeholder);
    panel.show();
    // Workers of a running search may still wait on the service when the window closes: end the process
    // here rather than let the destructors meet running threads.
    tablelist::end_process(QApplication::exec());
}
