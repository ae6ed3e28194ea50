// Cold start to the window shown: the start-up steps of src/qtmain.cpp, ending at the window's first paint.
// Run many times from outside (bench/window.sh uses hyperfine) to measure the whole process.
#include <QApplication>
#include <QEvent>
#include <QIcon>

#include "getdata/http.h"
#include "tablelist/tablelist.h"

namespace {

// Ends the event loop at the first paint of the window: at that point the user sees it.
class FirstPaint : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    bool seen_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
    getdata::http::global_init();
    const getdata::ProductList placeholder{getdata::ProductRow{}};
    // The window draws no OpenGL; without this Qt's X11 plugin loads the whole GL stack (with a software
    // renderer that is some 50 MB and a good part of the start-up time).
    QApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    QApplication app(argc, argv);
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/z512.png")));
    QTableViewPanel panel(placeholder);
    FirstPaint first_paint;
    panel.installEventFilter(&first_paint);
    panel.show();
    return QApplication::exec();
}
