// The window on a 2x screen, run under an X server of 192 dpi: with the program's high-DPI attributes every
// size the window fixes stays in device-independent pixels and is drawn with twice the pixels, and the QR
// image keeps 12 image pixels per module while its window shows it at twice the size, still readable.
#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>

#include "actions_panel.h"
#include "qr_window.h"
#include "qrcode.h"
#include "tablelist/desktop_app.h"

using namespace actions_test;

namespace {

// Reads the QR symbol back with zbarimg by way of a temporary PNG, which goes with its directory
// on return. A failed or timed-out run yields a marker text that equals no link, so the caller's
// comparison fails and shows it. Trimming drops the newline that zbarimg appends.
QByteArray scan(const QImage& image) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("shown.png"));
    image.save(path);
    QProcess zbar;
    zbar.start(QStringLiteral(ZBARIMG_PATH), {QStringLiteral("--raw"), QStringLiteral("-q"),
                                              QStringLiteral("--nodbus"), QStringLiteral("-Sbinary"), path});
    if (!zbar.waitForFinished(20000) || zbar.exitCode() != 0) {
        return QByteArrayLiteral("<no symbol found>");
    }
    return zbar.readAllStandardOutput().trimmed();
}

}  // namespace

// One panel serves all the tests: it is made once the screen has been checked and destroyed in
// cleanupTestCase, while the QApplication in main still exists.
class HiDpiTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTableViewPanel> panel;

  private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        // A failure here makes Qt Test skip the test functions, since at another ratio the doubled
        // sizes below would mean nothing.
        QCOMPARE(QGuiApplication::primaryScreen()->devicePixelRatio(), 2.0);
        panel = shown_panel();
    }
    void cleanupTestCase() { panel.reset(); }

    void sizes_in_device_independent_pixels_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("size");
        // The empty name stands for the panel itself.
        QTest::newRow("window") << QString() << QSize(1280, 768);
        QTest::newRow("最小化") << QStringLiteral("mini_win") << QSize(80, 32);
        QTest::newRow("最大化") << QStringLiteral("max_win") << QSize(80, 32);
        QTest::newRow("关闭") << QStringLiteral("btn_close") << QSize(80, 32);
        QTest::newRow("picture area") << QStringLiteral("pic_label") << QSize(256, 256);
    }

    void sizes_in_device_independent_pixels() {
        QFETCH(QString, name);
        QFETCH(QSize, size);
        const std::map<QString, QWidget*> widgets{{QString(), panel.get()},
                                                  {QStringLiteral("mini_win"), panel->mini_win},
                                                  {QStringLiteral("max_win"), panel->max_win},
                                                  {QStringLiteral("btn_close"), panel->btn_close},
                                                  {QStringLiteral("pic_label"), panel->pic_label}};
        QWidget* widget = widgets.at(name);
        QCOMPARE(widget->size(), size);
        QCOMPARE(widget->devicePixelRatioF(), 2.0);
        // grab() renders at the widget's pixel ratio and the pixmap's size counts device pixels,
        // so an 80x32 button must give 160x64.
        const QPixmap drawn = widget->grab();
        QCOMPARE(drawn.size(), size * 2);
    }

    void qr_window_doubles_the_image() {
        const QByteArray link = "https://u.jd.com/aB3dE9x";
        fill(*panel, {{text("京东"), text("店A"), text("鼠标"), real(19.9), real(9.9), text("月销10"),
                       text(QString::fromUtf8(link)), none()}});
        // Refusing the hand-over makes the panel show the code in its own window.
        panel->open_image = [](const QString&) { return false; };
        panel->table_view->setCurrentIndex(panel->model->index(0, 0));
        panel->create_qrcode();
        // Looked up with no event processing in between, so the window has to exist by the time
        // create_qrcode() returns.
        auto* window = panel->findChild<QrImageWindow*>();
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        const QPixmap image = window->image_label->pixmap(Qt::ReturnByValue);
        QCOMPARE(image.size(), QSize(492, 492));  // version 4: 41 modules of 12 image pixels
        // The window is as large in device-independent pixels as the image is in its own, so each
        // module covers 24 device pixels in the grab below: 41 * 24 = 984.
        QCOMPARE(window->size(), QSize(492, 492));
        const QPixmap shown = window->grab();
        QCOMPARE(shown.size(), QSize(984, 984));
        QCOMPARE(scan(shown.toImage()), link);
        window->close();
    }
};

int main(int argc, char** argv) {
    // Qt reads its high-DPI scaling attributes while the application object is constructed, so
    // this call has to come first.
    tablelist::set_high_dpi_attributes();
    QApplication app(argc, argv);
    HiDpiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "hidpi_test.moc"
