// The row menu on a real panel, offscreen: when a right-button click opens it (only once it can no longer be
// a double-click) and when the keys do, which items a row enables, and what each item does: the browser
// hand-over, the copies and their labels, the QR code, the poster made on a worker thread, its save dialog's
// suggestion and its failure box.
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QElapsedTimer>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include "actions_panel.h"
#include "fake_service.h"
#include "poster_dialog.h"
#include "qr_read.h"
#include "search_test_util.h"

using namespace actions_test;

namespace {

const QString jd_link = QStringLiteral("https://u.jd.com/x");
const QString copied = QStringLiteral("已复制: ");
const QString copied_style = QStringLiteral("font-size: 12px; color: red;");

// The order here fixes the meaning of the digits in enabled_items(): open link, copy link, copy
// share text, QR code, poster.
QList<QAction*> items(const QTableViewPanel& p) {
    return {p.open_link_action, p.copy_link_action, p.copy_share_action, p.qrc_action, p.poster_action};
}

// One digit per item, 1 for enabled, so a failed comparison shows the whole menu at once: "01111"
// is a row whose link can be copied, shared and drawn but not opened in the browser.
QString enabled_items(const QTableViewPanel& p) {
    QString out;
    for (QAction* a : items(p)) {
        out += a->isEnabled() ? QLatin1Char('1') : QLatin1Char('0');
    }
    return out;
}

// Triggering an action from code does not close the menu, so tests that open it call this before
// they go on to another row or end.
void close_menu(QTableViewPanel& p) {
    p.row_menu->hide();
    QTRY_VERIFY(!p.row_menu->isVisible());
}

// Opens the menu for a row with the Menu key, as a keyboard user does.
void open_with_key(QTableViewPanel& p, int row) {
    // A key event goes to the table, and the menu acts on the current row, so focus and current
    // index are both set before the key is sent.
    p.table_view->setFocus();
    p.table_view->setCurrentIndex(p.model->index(row, 1));
    QTest::keyClick(p.table_view, Qt::Key_Menu);
}

}  // namespace

// One service and one temporary folder serve all the tests, while each test makes its own panel.
// Tests that write posters therefore use file names of their own in the folder.
class ActionsMenuTest : public QObject {
    Q_OBJECT

    test_support::FakeService server;
    // Known only at run time, since it holds the service's address; initTestCase() sets it before
    // rows() is first used.
    QString red_url;
    QTemporaryDir dir;

    // Row 0: every field. Row 1: no link. Row 2: a link that is no web address. Row 3: a link whose thumbnail
    // is held at the service until the test lets it go.
    getdata::ProductList rows(const QString& row2_link = QStringLiteral("javascript:alert(1)")) const {
        return rows(text(row2_link));
    }
    // Takes the link of row 2 as a field, so a test can also pass one that is not text; the
    // overload above wraps a string for the usual case.
    getdata::ProductList rows(const getdata::Field& row2_link) const {
        return {
            {text("京东"), text("旗舰店"), text("无线鼠标"), real(19.9), real(9.9), text("月销1000"),
             text(jd_link), text(red_url)},
            {text("淘宝"), text("小店"), text("杯子"), none(), real(5), none(), none(), text(red_url)},
            {text("拼多多"), none(), text("水壶"), real(30), real(30), text("None"), row2_link, none()},
            {text("唯品会"), text("店"), text("鞋"), none(), real(99), text(""),
             text(QStringLiteral("https://vip.example.cn/p/1")),
             text(QString::fromStdString(server.url("/held.png")))},
        };
    }

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void right_click_opens_once_the_interval_passed();
    void right_double_click_copies_without_menu();
    void another_click_cancels_the_menu_data();
    void another_click_cancels_the_menu();
    void keys_open_at_once_data();
    void keys_open_at_once();
    void items_enabled_by_the_link_data();
    void items_enabled_by_the_link();
    void link_that_is_no_text_enables_nothing();
    void placeholder_row_enables_nothing();
    void open_link_in_the_browser();
    void browser_missing();
    void copies_reported_like_a_copy();
    void qr_item_is_the_qr_button();
    void poster_saved();
    void poster_made_off_the_gui_thread();
    void poster_failure_box();
    void poster_dialog_cancelled();
    void suggested_poster_path_data();
    void suggested_poster_path();
};

void ActionsMenuTest::initTestCase() {
    // One plain colour, so the poster test can recognise the thumbnail from a single pixel, the
    // centre of the poster's top square.
    QImage red(400, 200, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    red.save(&buffer, "PNG");
    server.on("/red.png", test_support::Answer{200, png.toStdString(), "image/png"});
    test_support::Answer held{200, png.toStdString(), "image/png"};
    // Naming the gate does not hold the answer yet: that takes server.hold("thumbnail"), which
    // only the worker thread test calls.
    held.gate = "thumbnail";
    server.on("/held.png", held);
    red_url = QString::fromStdString(server.url("/red.png"));
}

void ActionsMenuTest::init() {
    // A known text to start from, so a test can prove that nothing was copied by finding it still
    // there.
    QApplication::clipboard()->setText(QStringLiteral("剪贴板原有内容"));
}

void ActionsMenuTest::cleanup() {
    tablelist::run_end_cleanups();
    // Also reached when a test failed before its own release, so no download stays held into the
    // next test.
    server.release("thumbnail");
}

void ActionsMenuTest::right_click_opens_once_the_interval_passed() {
    auto panel = shown_panel();
    fill(*panel, rows());
    QElapsedTimer clock;
    // Started before the click, so the measured time includes the whole wait of the menu; a slow
    // machine can only lengthen it and cannot break the lower bound checked below.
    clock.start();
    click(*panel, 2, 2, Qt::RightButton);
    QVERIFY(!panel->row_menu->isVisible());
    // The row becomes current with the click itself, before the menu opens, as the items act on
    // the current row.
    QCOMPARE(panel->table_view->currentIndex(), panel->model->index(2, 2));
    QTRY_VERIFY(panel->row_menu->isVisible());
    QVERIFY2(clock.elapsed() >= QApplication::doubleClickInterval(),
             qPrintable(QString::number(clock.elapsed())));
    // At the pointer, for the row clicked.
    QCOMPARE(panel->menu_pos, panel->table_view->viewport()->mapToGlobal(cell_centre(*panel, 2, 2)));
    // Row 2 holds the javascript link: everything but the browser item is enabled.
    QCOMPARE(enabled_items(*panel), QStringLiteral("01111"));
    close_menu(*panel);
}

// The second click of a right-button double-click comes within the interval: the copy happens, the menu
// never opens (its timer is stopped, so nothing is left to open it).
void ActionsMenuTest::right_double_click_copies_without_menu() {
    auto panel = shown_panel();
    fill(*panel, rows());
    double_click(*panel, 0, 2, Qt::RightButton);
    // Checked before the first wait below: that wait runs the event loop, in which a timer still
    // running could open the menu.
    QVERIFY(!panel->menu_timer->isActive());
    QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("无线鼠标"));
    QCOMPARE(panel->copy_tips2->text(), QStringLiteral("无线鼠标"));
    QVERIFY(!panel->menu_timer->isActive());
    QVERIFY(!panel->row_menu->isVisible());
}

void ActionsMenuTest::another_click_cancels_the_menu_data() {
    QTest::addColumn<int>("button");
    QTest::newRow("left button") << int(Qt::LeftButton);
    QTest::newRow("middle button") << int(Qt::MiddleButton);
}

void ActionsMenuTest::another_click_cancels_the_menu() {
    QFETCH(int, button);
    auto panel = shown_panel();
    fill(*panel, rows());
    click(*panel, 0, 1, Qt::RightButton);
    // Shows that a menu was really pending; without this the checks after the second click would
    // pass even if the first had started nothing.
    QVERIFY(panel->menu_timer->isActive());
    click(*panel, 1, 1, Qt::MouseButton(button));
    QVERIFY(!panel->menu_timer->isActive());
    QVERIFY(!panel->row_menu->isVisible());
}

void ActionsMenuTest::keys_open_at_once_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("opens");
    QTest::newRow("menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier) << true;
    QTest::newRow("shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier) << true;
    // These two rows pin the exact chord: F10 counts with Shift, and neither alone nor with Ctrl.
    QTest::newRow("F10 alone") << int(Qt::Key_F10) << int(Qt::NoModifier) << false;
    QTest::newRow("ctrl+F10") << int(Qt::Key_F10) << int(Qt::ControlModifier) << false;
}

void ActionsMenuTest::keys_open_at_once() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, opens);
    auto panel = shown_panel();
    fill(*panel, rows());
    panel->table_view->setFocus();
    panel->table_view->setCurrentIndex(panel->model->index(1, 4));
    QTest::keyClick(panel->table_view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Compared without waiting: with a key there is no double-click to rule out, so the menu must
    // be open by the time keyClick returns.
    QCOMPARE(panel->row_menu->isVisible(), opens);
    QVERIFY(!panel->menu_timer->isActive());
    if (opens) {
        // visualRect() answers in viewport coordinates, and menu_pos is a screen position, so the
        // cell is mapped through the viewport and not through the table, whose headers would shift
        // it.
        const QRect cell = panel->table_view->visualRect(panel->model->index(1, 4));
        const QRect global(panel->table_view->viewport()->mapToGlobal(cell.topLeft()), cell.size());
        QVERIFY(global.contains(panel->menu_pos));
        QCOMPARE(enabled_items(*panel), QStringLiteral("00000"));  // row 1 has no link
        close_menu(*panel);
    }
}

void ActionsMenuTest::items_enabled_by_the_link_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("link");  // of row 2
    QTest::addColumn<QString>("enabled");
    // Fills the link column for rows 0 and 1, which keep their own links whatever is passed.
    const QString any;
    QTest::newRow("https link") << 0 << any << "11111";
    QTest::newRow("no link") << 1 << any << "00000";
    // From here on the rows tell two conditions apart: a link with some text enables the copies,
    // the QR code and the poster, while the browser item also needs an http or https address with
    // a host.
    QTest::newRow("javascript link") << 2 << "javascript:alert(1)"
                                     << "01111";
    QTest::newRow("file link") << 2 << "file:///etc/passwd"
                               << "01111";
    QTest::newRow("ftp link") << 2 << "ftp://example.cn/a"
                              << "01111";
    // With a single slash this parses as the scheme http and the path /p, so the scheme alone
    // would let it through; the missing host is what keeps the browser item off.
    QTest::newRow("http link without host") << 2 << "http:/p"
                                            << "01111";
    // Schemes and host names ignore case, so capitals must not disable the item.
    QTest::newRow("http link in capitals") << 2 << "HTTP://EXAMPLE.CN/A"
                                           << "11111";
    QTest::newRow("empty link") << 2 << ""
                                << "00000";
}

void ActionsMenuTest::items_enabled_by_the_link() {
    QFETCH(int, row);
    QFETCH(QString, link);
    QFETCH(QString, enabled);
    auto panel = shown_panel();
    fill(*panel, rows(link));
    open_with_key(*panel, row);
    QVERIFY(panel->row_menu->isVisible());
    QCOMPARE(enabled_items(*panel), enabled);
    close_menu(*panel);
}

// The service may send a link of another kind than text; the table keeps its kind, and it is no link.
void ActionsMenuTest::link_that_is_no_text_enables_nothing() {
    using getdata::Field;
    // A whole number, a number with an exponent, a boolean and a JSON object. The last even
    // contains a web address, which must not be dug out of it.
    for (const Field& link : {Field::whole("12345"), Field::number("1.5e3"), Field::boolean(true),
                              Field::json(R"({"url":"https://u.jd.com/x"})")}) {
        auto panel = shown_panel();
        fill(*panel, rows(link));
        open_with_key(*panel, 2);
        QVERIFY(panel->row_menu->isVisible());
        QCOMPARE(enabled_items(*panel), QStringLiteral("00000"));
        close_menu(*panel);
    }
}

void ActionsMenuTest::placeholder_row_enables_nothing() {
    auto panel = shown_panel();
    // The panel was not filled, so row 0 is the placeholder; the click also makes it current for
    // the direct slot calls below.
    click(*panel, 0, 1, Qt::RightButton);
    QTRY_VERIFY(panel->row_menu->isVisible());
    QCOMPARE(enabled_items(*panel), QStringLiteral("00000"));
    close_menu(*panel);
    // The slots themselves refuse a row without a link, whatever calls them.
    int opened = 0;
    // The comma expression counts the call and still returns what the panel expects. Both
    // callbacks share the counter, so a zero at the end proves that neither the browser nor the
    // save dialog was asked for.
    panel->open_browser = [&](const QUrl&) { return ++opened, true; };
    panel->ask_poster_path = [&](const QString&) { return ++opened, QString(); };
    panel->open_purchase_link();
    panel->copy_purchase_link();
    panel->copy_share_text();
    panel->save_poster();
    QCOMPARE(opened, 0);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("剪贴板原有内容"));
    QCOMPARE(panel->copy_tips1->text(), QStringLiteral("暂未复制任何内容！"));
}

void ActionsMenuTest::open_link_in_the_browser() {
    auto panel = shown_panel();
    fill(*panel, rows());
    QList<QUrl> opened;
    // Stands in for the desktop's browser: records the address and reports success, so no failure
    // box appears.
    panel->open_browser = [&](const QUrl& url) { return opened << url, true; };
    open_with_key(*panel, 0);
    panel->open_link_action->trigger();
    QCOMPARE(opened, QList<QUrl>{QUrl(jd_link)});
    close_menu(*panel);
    // A link that is no web address never reaches the browser, even when the slot is called directly.
    panel->table_view->setCurrentIndex(panel->model->index(2, 0));
    panel->open_purchase_link();
    // Still 1, the call made for row 0: row 2 added none.
    QCOMPARE(opened.size(), 1);
}

void ActionsMenuTest::browser_missing() {
    auto panel = shown_panel();
    fill(*panel, rows());
    panel->open_browser = [](const QUrl&) { return false; };
    panel->table_view->setCurrentIndex(panel->model->index(0, 0));
    // Armed before the call, because the box runs its own event loop inside open_purchase_link()
    // and only the catcher's timer can answer it there.
    test_support::ModalCatcher catcher;
    panel->open_purchase_link();
    // seen() is an empty optional when no box opened; this check leaves the test before the next
    // line would dereference it.
    QVERIFY(catcher.seen());
    QCOMPARE(catcher.seen()->title, QStringLiteral("打开失败"));
}

void ActionsMenuTest::copies_reported_like_a_copy() {
    auto panel = shown_panel();
    fill(*panel, rows());
    open_with_key(*panel, 0);
    panel->copy_link_action->trigger();
    QCOMPARE(QApplication::clipboard()->text(), jd_link);
    QCOMPARE(panel->copy_tips1->text(), copied);
    QCOMPARE(panel->copy_tips2->text(), jd_link);
    QCOMPARE(panel->copy_tips2->styleSheet(), copied_style);

    // Row 0 has every field, so every part of the text appears. The original price is given
    // because 19.9 is above 9.9; the second half of the test covers the parts that drop out.
    const QString share = QStringLiteral(
        "【京东】无线鼠标\n现价 ¥9.9（原价 ¥19.9）\n月销1000\n店铺：旗舰店\n购买链接：https://u.jd.com/x");
    panel->copy_share_action->trigger();
    QCOMPARE(QApplication::clipboard()->text(), share);
    QCOMPARE(panel->copy_tips2->text(), share);

    // Row 2 after sorting by price: no shop, market price not higher, sales tip "None".
    close_menu(*panel);
    // The prices 9.9, 5, 30 and 99 become 99, 30, 9.9 and 5, so the row with 30 moves from row 2
    // to row 1. The copy must follow the sorted order and not the order in which the rows were
    // filled in.
    panel->table_view->sortByColumn(getdata::col_price, Qt::DescendingOrder);
    open_with_key(*panel, 1);
    panel->copy_share_action->trigger();
    QCOMPARE(QApplication::clipboard()->text(),
             QStringLiteral("【拼多多】水壶\n现价 ¥30\n购买链接：javascript:alert(1)"));
    close_menu(*panel);
}

// The item does what the button does: the same symbol of the row's link handed to the viewer.
void ActionsMenuTest::qr_item_is_the_qr_button() {
    auto panel = shown_panel();
    fill(*panel, rows());
    QStringList shown;
    // Keeps the path of each picture instead of starting a viewer, so the two symbols can be
    // compared afterwards.
    panel->open_image = [&](const QString& path) { return shown << path, true; };
    open_with_key(*panel, 0);
    panel->qrc_action->trigger();
    QTRY_COMPARE(shown.size(), 1);
    close_menu(*panel);
    panel->create_qrc_button->click();
    QTRY_COMPARE(shown.size(), 2);
    // The pictures are compared by their pixels, as the two calls may use different files; the
    // scan below then shows that the symbol holds the link and is not merely the same twice.
    QCOMPARE(QImage(shown[0]), QImage(shown[1]));
    QCOMPARE(QString::fromStdString(qr_read::scan(shown[0].toStdString())), jd_link);
}

void ActionsMenuTest::poster_saved() {
    auto panel = shown_panel();
    fill(*panel, rows());
    QString suggested;
    const QString path = dir.filePath(QStringLiteral("poster.png"));
    // Notes the suggested name and answers with the test's own path, as a user would who picks
    // another file in the dialog.
    panel->ask_poster_path = [&](const QString& s) { return suggested = s, path; };
    open_with_key(*panel, 0);
    panel->poster_action->trigger();
    // Only the file name is checked here, since the folder depends on the home folder of whoever
    // runs the test; suggested_poster_path() covers the folder.
    QCOMPARE(QFileInfo(suggested).fileName(), QStringLiteral("京东-无线鼠标.png"));
    QVERIFY(panel->Poster_Thread_1 != nullptr);
    // The action returns before the poster exists. Once the thread has finished, the file can be
    // read whole.
    QTRY_VERIFY_WITH_TIMEOUT(panel->Poster_Thread_1->isFinished(), 20000);
    QImageReader reader(path);
    QCOMPARE(reader.format(), QByteArray("png"));
    const QImage poster = reader.read();
    QCOMPARE(poster.size(), QSize(750, 1334));
    // The thumbnail served for the row, fitted into the top square.
    QCOMPARE(poster.pixelColor(375, 375), QColor(Qt::red));
    QCOMPARE(QString::fromStdString(qr_read::scan(path.toStdString())), jd_link);
    close_menu(*panel);
}

// While the thumbnail download waits at the service, the window goes on: the action has returned, the event
// loop runs, and the file comes once the answer does.
void ActionsMenuTest::poster_made_off_the_gui_thread() {
    auto panel = shown_panel();
    fill(*panel, rows());
    const QString first = dir.filePath(QStringLiteral("held-1.png")),
                  second = dir.filePath(QStringLiteral("held-2.png"));
    QString path = first;
    panel->ask_poster_path = [&](const QString&) { return path; };
    // Closed before the poster is started; otherwise the download could finish before the test
    // looks.
    server.hold("thumbnail");
    panel->table_view->setCurrentIndex(panel->model->index(3, 0));
    panel->save_poster();
    // Waits until the worker's request has reached the service, so what follows is checked while
    // the download is surely under way.
    QTRY_COMPARE(server.held_at("thumbnail"), std::size_t(1));
    // A QPointer turns null when its object is deleted, which lets the test see the end of a
    // thread that the panel no longer points to.
    const QPointer<QThread> replaced = panel->Poster_Thread_1;
    bool loop_ran = false;
    QTimer::singleShot(0, [&] { loop_ran = true; });
    QTRY_VERIFY(loop_ran);
    QVERIFY(!QFileInfo::exists(first));

    // A second poster while the first still runs: the first worker lives on until its thread ends.
    path = second;
    // Starts a second worker for the same row while the first is held, with the path callback now
    // giving the second file.
    panel->save_poster();
    QTRY_COMPARE(server.held_at("thumbnail"), std::size_t(2));
    // Both requests are held, so the first thread cannot have ended by itself: it must still exist
    // and run although another poster was started.
    QVERIFY(replaced && replaced->isRunning());
    server.release("thumbnail");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(first) && QFileInfo::exists(second), 20000);
    // Once its work is done the first thread object must also be deleted, or each replaced poster
    // would leave one behind.
    QTRY_VERIFY(replaced.isNull());
    QCOMPARE(QString::fromStdString(qr_read::scan(second.toStdString())),
             QStringLiteral("https://vip.example.cn/p/1"));
}

void ActionsMenuTest::poster_failure_box() {
    auto panel = shown_panel();
    fill(*panel, rows());
    // The folder "missing" does not exist, so writing the file fails while the rest of the poster
    // can be made.
    const QString path = dir.filePath(QStringLiteral("missing/poster.png"));
    panel->ask_poster_path = [&](const QString&) { return path; };
    panel->table_view->setCurrentIndex(panel->model->index(0, 0));
    test_support::ModalCatcher catcher;
    panel->save_poster();
    // The failure comes from the worker, after save_poster() has returned, so the test waits in
    // the event loop for the box.
    QTRY_VERIFY_WITH_TIMEOUT(catcher.seen().has_value(), 20000);
    QCOMPARE(catcher.seen()->title, QStringLiteral("保存失败"));
    QVERIFY2(catcher.seen()->text.contains(path) &&
                 catcher.seen()->text.contains(QStringLiteral("文件或目录不存在")),
             qPrintable(catcher.seen()->text));
    // The save must fail and not create the folder on its own.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("missing"))));
}

void ActionsMenuTest::poster_dialog_cancelled() {
    auto panel = shown_panel();
    fill(*panel, rows());
    int asked = 0;
    // An empty path is how a cancelled dialog answers; the count shows that the dialog was really
    // reached.
    panel->ask_poster_path = [&](const QString&) { return ++asked, QString(); };
    panel->table_view->setCurrentIndex(panel->model->index(0, 0));
    panel->save_poster();
    QCOMPARE(asked, 1);
    // Still null: a cancelled dialog starts no worker at all.
    QCOMPARE(panel->Poster_Thread_1, nullptr);
}

void ActionsMenuTest::suggested_poster_path_data() {
    QTest::addColumn<QString>("label");  // null: absent
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("pictures");     // a Pictures folder exists in the home folder
    QTest::addColumn<QString>("expected");  // relative to the folder
    const QString absent;
    QTest::newRow("label and name") << "京东"
                                    << "荣耀 Magic6" << true << "Pictures/京东-荣耀 Magic6.png";
    QTest::newRow("no pictures folder") << "京东"
                                        << "杯子" << false << "京东-杯子.png";
    // Each slash becomes an underscore, so the name cannot lead out of the folder. The dots stay,
    // because after the label they no longer begin the file name.
    QTest::newRow("slashes") << "淘宝"
                             << "../../etc/passwd" << true << "Pictures/淘宝-.._.._etc_passwd.png";
    QTest::newRow("leading dots and spaces") << absent << " ..隐藏 " << true << "Pictures/隐藏.png";
    QTest::newRow("control characters") << "抖音"
                                        << "a\nb\tc" << true << "Pictures/抖音-a_b_c.png";
    // Stripping the leading dots leaves nothing, and without a label there is nothing else to use,
    // so a fixed name takes over.
    QTest::newRow("nothing usable") << absent << "..." << true << "Pictures/推广海报.png";
    // The name before ".png" is cut to 60 UTF-16 units: 2 for the label, 1 for the dash and 57 of
    // the 100 characters.
    QTest::newRow("long name cut") << "京东" << QString(100, QChar(0x624B)) << true
                                   << QStringLiteral("Pictures/京东-") + QString(57, QChar(0x624B)) + ".png";
    // Label, dash and 56 letters make 59 units. An emoji takes two, so a cut at 60 would keep half
    // of it; it is dropped whole and the name ends at 59.
    QTest::newRow("no half character")
        << "京东" << QString(56, QLatin1Char('a')) + QStringLiteral("😀😀") << true
        << QStringLiteral("Pictures/京东-") + QString(56, QLatin1Char('a')) + ".png";
}

void ActionsMenuTest::suggested_poster_path() {
    QFETCH(QString, label);
    QFETCH(QString, name);
    QFETCH(bool, pictures);
    QFETCH(QString, expected);
    const QTemporaryDir home;
    const QByteArray saved_home = qgetenv("HOME"), saved_config = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    // The Pictures folder can be set in a file under the configuration folder, so this is
    // redirected too; otherwise the settings of whoever runs the test could change the result.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
    if (pictures) {
        QVERIFY(QDir(home.path()).mkdir(QStringLiteral("Pictures")));
    }
    getdata::ProductRow row(getdata::column_count);
    // A null label leaves the field as the row was created, which is how an absent platform looks.
    if (!label.isNull()) {
        row[getdata::col_platform] = getdata::Field::text(label.toStdString());
    }
    row[getdata::col_goods_name] = getdata::Field::text(name.toStdString());
    const QString path = tablelist::suggested_poster_path(row);
    // Put back before the comparison, because a failing QCOMPARE returns at once and would leave
    // later code with a home folder that is about to be deleted.
    qputenv("HOME", saved_home);
    qputenv("XDG_CONFIG_HOME", saved_config);
    QCOMPARE(path, QDir(home.path()).filePath(expected));
}

QTEST_MAIN(ActionsMenuTest)
#include "actions_menu_test.moc"
