#include <fontconfig/fontconfig.h>
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QResource>
#include <future>

#include "tablelist/app_exit.h"
#include "tablelist/desktop_app.h"
#include "tablelist/tablelist.h"

namespace {

// The window icon from the sizes made at build time out of :/z512.png: raw 8-bit RGBA, each named by its
// side, so that nothing is decoded at start (see packaging/CMakeLists.txt).
QIcon window_icon() {
    const QDir sizes(QStringLiteral(":/window-icon"));
    QIcon icon;
    for (const QString& name : sizes.entryList(QDir::Files)) {
        const int side = name.toInt();
        const QByteArray pixels = QResource(sizes.filePath(name)).uncompressedData();
        if (side > 0 && pixels.size() == side * side * 4) {
            const auto* bits = reinterpret_cast<const uchar*>(pixels.constData());
            icon.addPixmap(QPixmap::fromImage(QImage(bits, side, side, QImage::Format_RGBA8888)));
        }
    }
    return icon;
}

}  // namespace

int main(int argc, char* argv[]) {
    const getdata::ProductList placeholder{getdata::ProductRow{}};
    // Fontconfig reads its XML configuration and its font caches when Qt first asks it for a font, which
    // the window's construction does on this thread: some 10 ms of work. Started here on a thread of its
    // own, that overlaps QApplication's connection to the display, which mostly waits; Qt's own FcInit
    // then finds it done.
    // The rule this relies on: nothing resolves a font (QFont, QFontDatabase, QApplication::font, a widget)
    // before font_configuration.wait() below, since fontconfig's set-up must not run twice at once. Whatever
    // goes between the two lines must keep to that.
    // A future of std::async waits for its task when it is destroyed, so the thread is joined on every way
    // out, also when QApplication's constructor throws; without a thread to be had, FcInit runs at the wait.
    const std::future<FcBool> font_configuration =
        std::async(std::launch::async | std::launch::deferred, FcInit);
    // The window draws no OpenGL; without this Qt's X11 plugin loads the whole GL stack (with a software
    // renderer that is some 50 MB and a good part of the start-up time).
    QApplication::setAttribute(Qt::AA_ForceRasterWidgets);
    tablelist::set_high_dpi_attributes();
    QApplication app(argc, argv);
    tablelist::set_application_identity();
    tablelist::load_qt_chinese_texts();
    QApplication::setWindowIcon(window_icon());
    font_configuration.wait();
    tablelist::set_application_font();
    QTableViewPanel panel(placeholder);
    panel.show();
    // Workers of a running search may still wait on the service when the window closes: end the process
    // here rather than let the destructors meet running threads.
    tablelist::end_process(QApplication::exec());
}
