// The purchase-link QR code: symbols read back by an independent decoder (zbarimg), the row the QR button
// takes its link from, the hand-over to the viewer, the program's own window when there is no viewer, and the
// private directory of the images.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

#include "actions_panel.h"
#include "image_viewer.h"
#include "qr_window.h"
#include "qrcode.h"

using namespace actions_test;
namespace qr = tablelist::qr;

namespace {

// zbarimg's raw output is the symbol's bytes and one newline; -Sbinary keeps UTF-8 bytes as they are.
QByteArray scan(const QString& png_path) {
    QProcess zbar;
    zbar.start(QStringLiteral(ZBARIMG_PATH),
               {QStringLiteral("--raw"), QStringLiteral("-q"), QStringLiteral("--nodbus"),
                QStringLiteral("-Sbinary"), png_path});
    if (!zbar.waitForFinished(20000) || zbar.exitCode() != 0) {
        return QByteArrayLiteral("<no symbol found>");
    }
    QByteArray out = zbar.readAllStandardOutput();
    if (out.endsWith('\n')) {
        out.chop(1);
    }
    return out;
}

QByteArray scan(const QImage& image) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("code.png"));
    image.save(path);
    return scan(path);
}

// Link-like texts of exactly n bytes. Lower-case letters leave the encoder no denser mode than 8-bit.
QByteArray link_of_length(int n) {
    QByteArray link("https://item.example.cn/");
    link += QByteArray(n - link.size(), 'a');
    return link;
}

int version_of(const QImage& image) {
    const int modules = image.width() / qr::module_pixels - 2 * qr::quiet_zone_modules;
    return (modules - 17) / 4;
}

const QByteArray link0 = "https://u.jd.com/aB3dE9x";
const QByteArray link1 = "https://mobile.yangkeduo.com/goods.html?goods_id=9&pid=518006_2718&cpsSign=x%20y";

getdata::ProductList product_rows(const QByteArray& link_of_row1) {
    return {
        {text("京东"), text("店A"), text("鼠标"), real(19.9), real(9.9), text("月销10"),
         text(QString::fromUtf8(link0)), none()},
        {text("拼多多"), text("店B"), text("杯子"), real(29.9), real(1.5), text("月销20"),
         link_of_row1.isNull() ? none() : text(QString::fromUtf8(link1)), none()},
    };
}

// A panel whose viewer hand-over only records the files it is given.
struct RecordingPanel {
    std::unique_ptr<QTableViewPanel> panel = shown_panel();
    QStringList shown;
    RecordingPanel() {
        panel->open_image = [this](const QString& path) {
            shown << path;
            return true;
        };
    }
    // Presses the QR button and lets the deferred task deliver.
    void press_qr() {
        panel->create_qrc_button->click();
        QTRY_VERIFY(panel->Qrc_Thread_1 != nullptr && panel->Qrc_Thread_1->isFinished());
        QCoreApplication::processEvents();
    }
};

}  // namespace

class QrcTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() { tablelist::run_end_cleanups(); }
    void symbols_read_back_data();
    void symbols_read_back();
    void symbol_geometry();
    void no_symbol_data();
    void no_symbol();
    void link_of_the_current_row_data();
    void link_of_the_current_row();
    void current_cell_moves_with_sorting();
    void each_press_hands_over_a_new_image();
    void private_directory();
    void image_dropped_when_no_viewer_takes_it();
    void own_window_when_the_desktop_cannot_show_it_data();
    void own_window_when_the_desktop_cannot_show_it();
    void own_window_for_each_press();
    void viewer_detection_data();
    void viewer_detection();
    void images_gone_when_the_program_ends_data();
    void images_gone_when_the_program_ends();
    void where_images_go_data();
    void where_images_go();
    void stale_directories_removed();
    void first_image_of_a_run_sweeps_leftovers();
};

void QrcTest::symbols_read_back_data() {
    QTest::addColumn<QByteArray>("link");
    QTest::addColumn<int>("version");  // 0: larger than 4, whatever the encoder picks
    QTest::newRow("30 characters") << link_of_length(30) << 4;
    QTest::newRow("short link") << QByteArray("http://a.cn") << 4;
    QTest::newRow("200 characters") << link_of_length(200) << 0;
    QTest::newRow("chinese characters")
        << QStringLiteral("https://s.click.taobao.com/t?e=无线鼠标&店铺=旗舰店").toUtf8() << 4;
    QTest::newRow("reserved characters") << QByteArray("https://a.cn/p?x=1&y=%E4%B8%AD&z=?%25&q=a+b#f") << 4;
    QTest::newRow("longest that fits") << link_of_length(2331) << 40;
}

void QrcTest::symbols_read_back() {
    QFETCH(QByteArray, link);
    QFETCH(int, version);
    const QImage image = qr::render(link);
    QVERIFY(!image.isNull());
    QCOMPARE(image.width(), image.height());
    QCOMPARE(image.width() % qr::module_pixels, 0);
    if (version == 0) {
        QVERIFY(version_of(image) > 4);
    } else {
        QCOMPARE(version_of(image), version);
    }
    QCOMPARE(image.width(), (25 + 4 * version_of(image)) * 12);
    QCOMPARE(scan(image), link);
}

void QrcTest::symbol_geometry() {
    const QImage image = qr::render(link_of_length(30));
    QCOMPARE(image.size(), QSize(492, 492));
    const int quiet = 4 * 12;
    // The quiet zone is light all round; the top-left finder's outer ring starts right inside it and is
    // seven modules wide, its light ring one module further in.
    for (int i = 0; i < 492; ++i) {
        for (int edge : {0, quiet - 1, 491, 491 - quiet + 1}) {
            QCOMPARE(qGray(image.pixel(i, edge)), 255);
            QCOMPARE(qGray(image.pixel(edge, i)), 255);
        }
    }
    for (int px = quiet; px < quiet + 7 * 12; ++px) {
        QCOMPARE(qGray(image.pixel(px, quiet)), 0);
        QCOMPARE(qGray(image.pixel(quiet, px)), 0);
    }
    QCOMPARE(qGray(image.pixel(quiet + 12, quiet + 12)), 255);
    QCOMPARE(qGray(image.pixel(quiet + 2 * 12, quiet + 2 * 12)), 0);
}

void QrcTest::no_symbol_data() {
    QTest::addColumn<QByteArray>("link");
    QTest::newRow("one byte more than fits") << link_of_length(2332);
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("nul inside") << QByteArray("https://a.cn/\0x", 15);
}

void QrcTest::no_symbol() {
    QFETCH(QByteArray, link);
    QVERIFY(qr::render(link).isNull());
}

void QrcTest::link_of_the_current_row_data() {
    QTest::addColumn<int>("row");  // -1: no current cell
    QTest::addColumn<int>("column");
    QTest::addColumn<QByteArray>("row1_link");
    QTest::addColumn<QByteArray>("shown");  // null: nothing shown
    QTest::newRow("text cell") << 0 << 1 << link1 << link0;
    QTest::newRow("market price cell") << 1 << 3 << link1 << link1;
    QTest::newRow("price cell") << 1 << 4 << link1 << link1;
    QTest::newRow("product without link") << 1 << 0 << QByteArray() << QByteArray();
    QTest::newRow("no current cell") << -1 << 0 << link1 << QByteArray();
}

void QrcTest::link_of_the_current_row() {
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QByteArray, row1_link);
    QFETCH(QByteArray, shown);
    RecordingPanel p;
    fill(*p.panel, product_rows(row1_link));
    // A fill makes the first cell current: "no current cell" is set up as such.
    p.panel->table_view->setCurrentIndex(row < 0 ? QModelIndex() : p.panel->model->index(row, column));
    const QString tips1 = p.panel->copy_tips1->text();
    p.press_qr();
    if (shown.isNull()) {
        QVERIFY(p.shown.isEmpty());
        QCOMPARE(qr::image_dir(), QString());  // not even a file was written
    } else {
        QCOMPARE(p.shown.size(), 1);
        QCOMPARE(scan(p.shown.front()), shown);
    }
    QCOMPARE(p.panel->copy_tips1->text(), tips1);
}

void QrcTest::current_cell_moves_with_sorting() {
    RecordingPanel p;
    fill(*p.panel, product_rows(link1));
    p.panel->table_view->setSortingEnabled(true);
    p.panel->table_view->sortByColumn(4, Qt::AscendingOrder);  // row 1 (price 1.5) first
    QCOMPARE(p.panel->model->index(0, 0).data().toString(), QStringLiteral("拼多多"));
    p.panel->table_view->setCurrentIndex(p.panel->model->index(1, 2));  // 鼠标, link0
    p.panel->table_view->sortByColumn(4, Qt::DescendingOrder);
    QCOMPARE(p.panel->table_view->currentIndex().row(), 0);
    p.press_qr();
    QCOMPARE(p.shown.size(), 1);
    QCOMPARE(scan(p.shown.front()), link0);
}

void QrcTest::each_press_hands_over_a_new_image() {
    RecordingPanel p;
    fill(*p.panel, product_rows(link1));
    p.panel->table_view->setCurrentIndex(p.panel->model->index(0, 0));
    p.press_qr();
    p.panel->table_view->setCurrentIndex(p.panel->model->index(1, 0));
    p.press_qr();
    QCOMPARE(p.shown.size(), 2);
    QVERIFY(p.shown[0] != p.shown[1]);
    QCOMPARE(scan(p.shown[0]), link0);  // the first image stays where the viewer has it
    QCOMPARE(scan(p.shown[1]), link1);
}

void QrcTest::private_directory() {
    RecordingPanel p;
    fill(*p.panel, product_rows(link1));
    p.panel->table_view->setCurrentIndex(p.panel->model->index(0, 0));
    p.press_qr();
    p.press_qr();
    QCOMPARE(p.shown.size(), 2);
    const QString dir = qr::image_dir();
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(dir).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0700));
    QCOMPARE(st.st_uid, ::getuid());
    for (const QString& path : p.shown) {
        const QFileInfo file(path);
        QCOMPARE(file.absolutePath(), QFileInfo(dir).absoluteFilePath());
        QVERIFY2(
            QRegularExpression(QStringLiteral("^qr-[A-Za-z0-9]{6}\\.png$")).match(file.fileName()).hasMatch(),
            qPrintable(file.fileName()));
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        QCOMPARE(st.st_mode & 077, mode_t(0));
    }
    // A second program's directory would get another name.
    QVERIFY(QFileInfo(dir).fileName().startsWith(QStringLiteral("mihuotong-qr-")));

    tablelist::run_end_cleanups();
    QVERIFY(!QFileInfo::exists(dir));
    QCOMPARE(qr::image_dir(), QString());
    // The next press starts a new directory, which is removed at the end again.
    p.press_qr();
    const QString next = qr::image_dir();
    QVERIFY(!next.isEmpty() && next != dir && QFileInfo::exists(p.shown.back()));
    tablelist::run_end_cleanups();
    QVERIFY(!QFileInfo::exists(next));
}

void QrcTest::image_dropped_when_no_viewer_takes_it() {
    RecordingPanel p;
    fill(*p.panel, product_rows(link1));
    p.panel->table_view->setCurrentIndex(p.panel->model->index(0, 0));
    QString handed;
    p.panel->open_image = [&](const QString& path) {
        handed = path;
        return false;
    };
    const QString tips1 = p.panel->copy_tips1->text();
    p.press_qr();
    QVERIFY(!handed.isEmpty());
    QVERIFY(!QFileInfo::exists(handed));
    QCOMPARE(p.panel->copy_tips1->text(), tips1);
}

namespace {

// The program's QR windows that are shown now.
QList<QrImageWindow*> qr_windows() {
    QList<QrImageWindow*> found;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<QrImageWindow*>(w); window && window->isVisible()) {
            found << window;
        }
    }
    return found;
}

// Sets an environment variable for the life of the object.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const QByteArray& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (had_) {
            qputenv(name_, old_);
        } else {
            qunsetenv(name_);
        }
    }

  private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

void write_script(const QString& path, const QByteArray& body) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n" + body + "\n");
    file.close();
    QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

}  // namespace

void QrcTest::own_window_when_the_desktop_cannot_show_it_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("hand-over refused") << QStringLiteral("refused");
    QTest::newRow("no image file") << QStringLiteral("no file");
    // The program's own hand-over, on a desktop whose xdg-mime knows no application for PNG images (the only
    // use of it in this process, which asks once).
    QTest::newRow("no viewer on the desktop") << QStringLiteral("no viewer");
}

// The button never looks dead: the code of the current row's link appears in a window of the program's own,
// at its size, and Esc or the frame closes it.
void QrcTest::own_window_when_the_desktop_cannot_show_it() {
    QFETCH(QString, how);
    QTemporaryDir dir;
    RecordingPanel p;
    fill(*p.panel, product_rows(link1));
    p.panel->table_view->setCurrentIndex(p.panel->model->index(1, 3));
    QStringList handed;
    std::unique_ptr<ScopedEnv> env;
    std::unique_ptr<ScopedEnv> runtime_env;
    if (how == QLatin1String("refused")) {
        p.panel->open_image = [&](const QString& path) {
            handed << path;
            return false;
        };
    } else if (how == QLatin1String("no file")) {
        // A plain file where the runtime and the temporary directories should be: no directory can be made in
        // it, not even by root.
        const QString file = dir.filePath(QStringLiteral("file"));
        QVERIFY(QFile(file).open(QIODevice::WriteOnly));
        env = std::make_unique<ScopedEnv>("TMPDIR", QFile::encodeName(file));
        runtime_env = std::make_unique<ScopedEnv>("XDG_RUNTIME_DIR", QFile::encodeName(file));
    } else {
        write_script(dir.filePath(QStringLiteral("xdg-mime")), "exit 0");
        env = std::make_unique<ScopedEnv>("PATH", QFile::encodeName(dir.path()));
        p.panel->open_image = [&](const QString& path) {
            handed << path;
            return tablelist::show_in_image_viewer(path);
        };
    }
    QVERIFY(qr_windows().isEmpty());

    p.press_qr();
    env.reset();
    runtime_env.reset();
    QVERIFY(p.shown.isEmpty());
    for (const QString& path : handed) {
        QVERIFY(!QFileInfo::exists(path));
    }
    const auto windows = qr_windows();
    QCOMPARE(windows.size(), 1);
    QrImageWindow* window = windows.front();
    QCOMPARE(window->windowTitle(), QStringLiteral("二维码"));
    QCOMPARE(window->parentWidget(), static_cast<QWidget*>(p.panel.get()));
    const QPixmap pixmap = window->image_label->pixmap(Qt::ReturnByValue);
    QVERIFY(!pixmap.isNull());
    const QImage expected = qr::render(link1);
    QCOMPARE(pixmap.size(), expected.size());
    QCOMPARE(window->size(), expected.size());
    QCOMPARE(scan(pixmap.toImage()), link1);
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // Esc closes it, and it goes away for good.
    QPointer<QrImageWindow> watched(window);
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(!window->isVisible() || !watched);
    QTRY_VERIFY(!watched);
    QVERIFY(p.panel->isVisible());
}

void QrcTest::own_window_for_each_press() {
    RecordingPanel p;
    p.panel->open_image = [](const QString&) { return false; };
    fill(*p.panel, product_rows(link1));
    p.panel->table_view->setCurrentIndex(p.panel->model->index(0, 0));
    p.press_qr();
    p.panel->table_view->setCurrentIndex(p.panel->model->index(1, 0));
    p.press_qr();
    auto windows = qr_windows();
    QCOMPARE(windows.size(), 2);
    QByteArrayList codes;
    for (QrImageWindow* w : windows) {
        codes << scan(w->image_label->pixmap(Qt::ReturnByValue).toImage());
    }
    QByteArrayList expected{link0, link1};
    std::sort(codes.begin(), codes.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(codes, expected);

    // Closed by its frame, one goes and the other stays.
    QPointer<QrImageWindow> closed(windows.front());
    QVERIFY(windows.front()->close());
    QTRY_VERIFY(!closed);
    QCOMPARE(qr_windows().size(), 1);
}

void QrcTest::viewer_detection_data() {
    QTest::addColumn<QByteArray>("xdg_mime");  // the body of a stand-in xdg-mime; null: none on PATH
    QTest::addColumn<QString>("default_app");  // what it is taken to answer; "?": cannot be asked
    QTest::addColumn<bool>("installed");       // the desktop file of that application exists
    QTest::addColumn<bool>("present");
    QTest::newRow("default viewer installed")
        << QByteArray("echo viewer.desktop") << "viewer.desktop" << true << true;
    QTest::newRow("no default") << QByteArray("exit 0") << "" << false << false;
    QTest::newRow("default removed since")
        << QByteArray("echo viewer.desktop") << "viewer.desktop" << false << false;
    QTest::newRow("xdg-mime fails") << QByteArray("exit 4") << "?" << false << true;
    QTest::newRow("xdg-mime hangs") << QByteArray("exec /bin/sleep 30") << "?" << false << true;
    QTest::newRow("no xdg-mime") << QByteArray() << "?" << false << true;
}

// Only a desktop that says it has nothing for PNG images counts as having no viewer; when it cannot tell,
// the hand-over is tried.
void QrcTest::viewer_detection() {
    QFETCH(QByteArray, xdg_mime);
    QFETCH(QString, default_app);
    QFETCH(bool, installed);
    QFETCH(bool, present);
    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("bin")), data = dir.filePath(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(bin) && QDir().mkpath(data + QStringLiteral("/applications")));
    if (!xdg_mime.isNull()) {
        write_script(bin + QStringLiteral("/xdg-mime"),
                     "[ \"$*\" = 'query default image/png' ] || exit 9\n" + xdg_mime);
    }
    if (installed) {
        QFile entry(data + QStringLiteral("/applications/viewer.desktop"));
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write("[Desktop Entry]\nType=Application\nName=Viewer\nExec=viewer %f\nMimeType=image/png;\n");
    }
    const ScopedEnv path("PATH", QFile::encodeName(bin));
    const ScopedEnv data_home("XDG_DATA_HOME", QFile::encodeName(data));
    const ScopedEnv data_dirs("XDG_DATA_DIRS", QFile::encodeName(dir.filePath(QStringLiteral("nothing"))));

    const auto app = tablelist::viewer::default_application(QStringLiteral("image/png"));
    if (default_app == QLatin1String("?")) {
        QVERIFY(!app.has_value());
    } else {
        QCOMPARE(app, std::optional<QString>(default_app));
    }
    QCOMPARE(tablelist::viewer::png_viewer_present(), present);
}

void QrcTest::images_gone_when_the_program_ends_data() {
    QTest::addColumn<QString>("way_out");
    QTest::newRow("process exit with cleanups") << QStringLiteral("end_process");
    QTest::newRow("return from main") << QStringLiteral("return");
}

void QrcTest::images_gone_when_the_program_ends() {
    QFETCH(QString, way_out);
    QProcess child;
    QStringList env = QProcess::systemEnvironment();
    child.setEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--qr-child"), way_out});
    QVERIFY(child.waitForFinished(30000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QString path = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
    QVERIFY2(path.endsWith(QStringLiteral(".png")), qPrintable(path + child.readAllStandardError()));
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!QFileInfo::exists(QFileInfo(path).absolutePath()));
}

namespace {

// The pid of a process that has ended and been reaped.
pid_t dead_pid() {
    const pid_t child = ::fork();
    if (child == 0) {
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

bool set_mode(const QString& path, mode_t mode) {
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

mode_t mode_of(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

uid_t owner_of(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_uid;
}

// Someone else's uid, for files only root can give away.
constexpr uid_t other_uid = 65534;

QStringList qr_dirs_at_root() {
    return QDir(QStringLiteral("/"))
        .entryList({QStringLiteral("mihuotong-qr-*")}, QDir::AllEntries | QDir::System);
}

}  // namespace

void QrcTest::where_images_go_data() {
    QTest::addColumn<QString>("runtime");   // XDG_RUNTIME_DIR: "private", "open" (0755), "others'" (another
                                            // owner), "file", "relative", "unset"
    QTest::addColumn<bool>("temp_exists");  // TMPDIR names a directory, or a path where nothing is
    QTest::addColumn<QString>("parent");    // "runtime", "temp", or "" for no file at all
    QTest::newRow("private runtime directory") << "private" << true << "runtime";
    QTest::newRow("private runtime directory, no temporary one") << "private" << false << "runtime";
    QTest::newRow("runtime directory open to others") << "open" << true << "temp";
    QTest::newRow("runtime directory of another user") << "others'" << true << "temp";
    QTest::newRow("runtime directory is a file") << "file" << true << "temp";
    QTest::newRow("relative runtime directory") << "relative" << true << "temp";
    QTest::newRow("no runtime directory") << "unset" << true << "temp";
    // Without either, the code shows in the program's own window; nothing is made at the root.
    QTest::newRow("neither") << "unset" << false << "";
}

void QrcTest::where_images_go() {
    QFETCH(QString, runtime);
    QFETCH(bool, temp_exists);
    QFETCH(QString, parent);
    if (runtime == QLatin1String("others'") && ::geteuid() != 0) {
        QSKIP("giving a directory to another user needs root");
    }
    QTemporaryDir base;
    const QString run = base.filePath(QStringLiteral("run")), temp = base.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkdir(run));
    QVERIFY(set_mode(run, runtime == QLatin1String("open") ? 0755 : 0700));
    if (runtime == QLatin1String("others'")) {
        QCOMPARE(::chown(QFile::encodeName(run).constData(), other_uid, other_uid), 0);
    }
    if (temp_exists) {
        QVERIFY(QDir().mkdir(temp));
    }
    const mode_t run_mode = mode_of(run);
    QByteArray runtime_value = QFile::encodeName(run);
    if (runtime == QLatin1String("file")) {
        const QString file = base.filePath(QStringLiteral("file"));
        QVERIFY(QFile(file).open(QIODevice::WriteOnly));
        QVERIFY(set_mode(file, 0700));
        runtime_value = QFile::encodeName(file);
    } else if (runtime == QLatin1String("relative")) {
        runtime_value = "run";  // it would name the private one, seen from the base
    }
    const QStringList at_root = qr_dirs_at_root();

    RecordingPanel p;
    fill(*p.panel, product_rows(link1));
    p.panel->table_view->setCurrentIndex(p.panel->model->index(0, 0));
    {
        const QString cwd = QDir::currentPath();
        QVERIFY(QDir::setCurrent(base.path()));
        const ScopedEnv tmpdir("TMPDIR", QFile::encodeName(temp));
        const ScopedEnv xdg("XDG_RUNTIME_DIR", runtime_value);
        if (runtime == QLatin1String("unset")) {
            qunsetenv("XDG_RUNTIME_DIR");
        }
        p.press_qr();
        QVERIFY(QDir::setCurrent(cwd));
    }
    QCOMPARE(qr_dirs_at_root(), at_root);
    QCOMPARE(mode_of(run), run_mode);  // the runtime directory is taken as it is, never mended
    if (parent.isEmpty()) {
        QVERIFY(p.shown.isEmpty());
        QCOMPARE(qr::image_dir(), QString());
        const auto windows = qr_windows();
        QCOMPARE(windows.size(), 1);
        QCOMPARE(scan(windows.front()->image_label->pixmap(Qt::ReturnByValue).toImage()), link0);
        return;
    }
    QCOMPARE(p.shown.size(), 1);
    QCOMPARE(scan(p.shown.front()), link0);
    const QString dir = QFileInfo(p.shown.front()).absolutePath();
    QCOMPARE(QFileInfo(dir).absolutePath(), parent == QLatin1String("runtime") ? run : temp);
    // Named after this run's pid, so that a later run can tell whether its maker still runs.
    const QString name = QStringLiteral("^mihuotong-qr-%1-[A-Za-z0-9]{6}$").arg(::getpid());
    QVERIFY2(QRegularExpression(name).match(QFileInfo(dir).fileName()).hasMatch(), qPrintable(dir));
    QCOMPARE(mode_of(dir), mode_t(0700));
    QCOMPARE(owner_of(dir), ::geteuid());
}

// Leftovers of runs that were killed go, in the runtime and the temporary directory alike; nothing else does:
// not a running program's directory, not what only looks like one, not another user's, and no symbolic link
// is followed.
void QrcTest::stale_directories_removed() {
    QTemporaryDir base;
    const QString run = base.filePath(QStringLiteral("run")), temp = base.filePath(QStringLiteral("tmp")),
                  outside = base.filePath(QStringLiteral("outside"));
    for (const QString& d : {run, temp, outside}) {
        QVERIFY(QDir().mkdir(d));
    }
    QVERIFY(set_mode(run, 0700));
    QVERIFY(QFile(outside + QStringLiteral("/keep")).open(QIODevice::WriteOnly));
    const QString dead = QString::number(dead_pid());
    QVERIFY(::kill(dead.toInt(), 0) != 0);
    const QString live = QString::number(::getppid()), own = QString::number(::getpid());

    enum Kind { dir, file, link };
    struct Entry {
        QString parent;
        QString name;
        Kind kind;
        bool removed;
    };
    std::vector<Entry> entries{
        {temp, "mihuotong-qr-" + dead + "-aB3dE9", dir, true},
        {run, "mihuotong-qr-" + dead + "-Zz9Yy8", dir, true},
        {temp, "mihuotong-qr-" + live + "-aB3dE9", dir, false},
        {run, "mihuotong-qr-" + own + "-aB3dE9", dir, false},
        {temp, "mihuotong-qr-" + dead + "-aB3dE", dir, false},
        {temp, "mihuotong-qr-" + dead + "-aB3dE9x", dir, false},
        {temp, "mihuotong-qr-" + dead, dir, false},
        {temp, "mihuotong-qr-aB3dE9", dir, false},
        {temp, "mihuotong-qr-0" + dead + "-aB3dE9", dir, false},
        {temp, "mihuotong-qr--" + dead + "-aB3dE9", dir, false},
        {temp, "mihuotong-qr-99999999999999999999-aB3dE9", dir, false},
        {temp, "other-" + dead + "-aB3dE9", dir, false},
        {temp, "mihuotong-qr-" + dead + "-file00", file, false},
        {temp, "mihuotong-qr-" + dead + "-link00", link, false},
    };
    if (::geteuid() == 0) {
        entries.push_back({temp, "mihuotong-qr-" + dead + "-other0", dir, false});
    }
    for (const Entry& e : entries) {
        const QString path = e.parent + QLatin1Char('/') + e.name;
        if (e.kind == dir) {
            QVERIFY(QDir().mkdir(path));
            QVERIFY(QFile(path + QStringLiteral("/qr-abcdef.png")).open(QIODevice::WriteOnly));
            // A link inside a leftover goes with it; what it points to stays.
            QVERIFY(QFile::link(outside, path + QStringLiteral("/link")));
        } else if (e.kind == file) {
            QVERIFY(QFile(path).open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QFile::link(outside, path));
        }
        if (e.name.endsWith(QLatin1String("other0"))) {
            QCOMPARE(::lchown(QFile::encodeName(path).constData(), other_uid, other_uid), 0);
        }
    }
    {
        const ScopedEnv tmpdir("TMPDIR", QFile::encodeName(temp));
        const ScopedEnv xdg("XDG_RUNTIME_DIR", QFile::encodeName(run));
        qr::remove_stale_dirs();
    }
    for (const Entry& e : entries) {
        const QString path = e.parent + QLatin1Char('/') + e.name;
        QVERIFY2(QFileInfo(path).exists() == !e.removed, qPrintable(path));
        QVERIFY2(e.kind != link || QFileInfo(path).isSymLink(), qPrintable(path));
    }
    QVERIFY(QFileInfo::exists(outside + QStringLiteral("/keep")));
}

// The look for leftovers happens when a run makes its own directory, off the start-up path.
void QrcTest::first_image_of_a_run_sweeps_leftovers() {
    QTemporaryDir base;
    const QString run = base.filePath(QStringLiteral("run")), temp = base.filePath(QStringLiteral("tmp"));
    QVERIFY(QDir().mkdir(run) && QDir().mkdir(temp) && set_mode(run, 0700));
    const QString dead = QString::number(dead_pid());
    const QString in_run = run + QStringLiteral("/mihuotong-qr-") + dead + QStringLiteral("-aaaaaa"),
                  in_temp = temp + QStringLiteral("/mihuotong-qr-") + dead + QStringLiteral("-bbbbbb");
    QVERIFY(QDir().mkdir(in_run) && QDir().mkdir(in_temp));

    RecordingPanel p;
    fill(*p.panel, product_rows(link1));
    p.panel->table_view->setCurrentIndex(p.panel->model->index(1, 0));
    {
        const ScopedEnv tmpdir("TMPDIR", QFile::encodeName(temp));
        const ScopedEnv xdg("XDG_RUNTIME_DIR", QFile::encodeName(run));
        p.press_qr();
    }
    QVERIFY(!QFileInfo::exists(in_run));
    QVERIFY(!QFileInfo::exists(in_temp));
    QCOMPARE(p.shown.size(), 1);
    QCOMPARE(QFileInfo(qr::image_dir()).absolutePath(), run);
    QCOMPARE(scan(p.shown.front()), link1);
}

// The child makes one QR image the way the button does, prints its path and ends by the way asked for.
static int qr_child(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString way_out = QString::fromLocal8Bit(argv[2]);
    {
        RecordingPanel p;
        fill(*p.panel, product_rows(link1));
        p.panel->table_view->setCurrentIndex(p.panel->model->index(0, 0));
        p.press_qr();
        if (p.shown.size() != 1 || !QFileInfo::exists(p.shown.front())) {
            return 2;
        }
        std::printf("%s\n", qPrintable(p.shown.front()));
        std::fflush(stdout);
        if (way_out == QLatin1String("end_process")) {
            tablelist::end_process(0);
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--qr-child") == 0) {
        return qr_child(argc, argv);
    }
    QApplication app(argc, argv);
    QrcTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "qrc_test.moc"
