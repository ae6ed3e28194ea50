// The panel's window buttons, the question before every close, the drag by the background and the usage box,
// on the offscreen platform.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QtTest>

#include <memory>
#include <vector>

#include <mihuotong/config.h>

#include "tablelist/desktop_app.h"
#include "tablelist/tablelist.h"
#include "widgets.h"

namespace {

using test_support::answer_boxes;
using test_support::BoxAnswer;
using test_support::BoxSeen;

// A mouse event sent through the application, so that a child that ignores it passes it on to its parents
// exactly as a real one. The pointer is given in screen coordinates.
void send_mouse(QWidget* target, QEvent::Type type, QPoint global, Qt::MouseButton button,
                Qt::MouseButtons held) {
    // The local position is worked out from the window's position at the moment of sending, so
    // callers keep one screen pointer while the window moves under it. For a press, held includes
    // button; for a move, button is NoButton and held carries what is still down; for a release,
    // held no longer includes button.
    QMouseEvent event(type, target->mapFromGlobal(global), global, button, held, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

}  // namespace

// Qt Test stores table columns in QVariant, so addColumn and QFETCH need this type declared. The
// macro specialises a Qt template and must stand at global scope, before the first use below.
Q_DECLARE_METATYPE(test_support::BoxAnswer)

class WindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTableViewPanel> panel;
    // The statuses the panel asked to exit with, in order. Empty means the process would still be
    // running.
    std::vector<int> exits;

    // Builds a fresh panel for one test. The shared state is reset before the panel is
    // constructed, and the exit hook is replaced before the window is shown. A failed QVERIFY here
    // returns only from this helper, but since init() calls it, Qt Test then skips the test
    // itself.
    void show_panel() {
        tablelist::reset_state();
        exits.clear();
        panel = std::make_unique<QTableViewPanel>(getdata::ProductList{getdata::ProductRow{}});
        // Records the status instead of ending the process, which would take the whole test run
        // with it. The lambda holds this, so the panel must not outlive the test object.
        panel->exit_process = [this](int status) { exits.push_back(status); };
        panel->show();
        QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    }

  private slots:
    // Loaded once, as the program does at start, so the boxes show what a user sees.
    void initTestCase() { QVERIFY(tablelist::load_qt_chinese_texts()); }
    // Qt Test calls init() and cleanup() around each data row, not just each function, so the 16
    // rows of close_question all start from a new panel.
    void init() { show_panel(); }
    void cleanup() { panel.reset(); }

    // Each answer is a button to click or a key with optional modifiers. NoButton together with
    // Key_unknown stands for neither, which is the box closed by its frame. Return and Enter count
    // as a refusal because they press the default button, which is No.
    void close_question_data() {
        QTest::addColumn<bool>("by_button");
        QTest::addColumn<BoxAnswer>("answer");
        QTest::addColumn<bool>("closes");

        const struct {
            const char* name;
            BoxAnswer answer;
            bool closes;
        } answers[] = {
            {"Yes", {QMessageBox::Yes, Qt::Key_unknown}, true},
            {"No", {QMessageBox::No, Qt::Key_unknown}, false},
            {"Escape", {QMessageBox::NoButton, Qt::Key_Escape}, false},
            {"Return at once", {QMessageBox::NoButton, Qt::Key_Return}, false},
            {"keypad Enter at once", {QMessageBox::NoButton, Qt::Key_Enter}, false},
            {"box closed by its frame", {QMessageBox::NoButton, Qt::Key_unknown}, false},
            // The mnemonics of the Chinese buttons.
            {"Alt+Y", {QMessageBox::NoButton, Qt::Key_Y, Qt::AltModifier}, true},
            {"Alt+N", {QMessageBox::NoButton, Qt::Key_N, Qt::AltModifier}, false},
        };
        // Each answer is tried by both routes, giving 8 x 2 = 16 rows. Whether the window closes
        // depends on the answer alone; the route decides only whether an exit follows.
        for (const auto& a : answers) {
            QTest::addRow("close button, %s", a.name) << true << a.answer << a.closes;
            QTest::addRow("window close, %s", a.name) << false << a.answer << a.closes;
        }
    }

    // Every close asks once; only Yes closes, and only the Close button then ends the process, with status 0.
    void close_question() {
        QFETCH(bool, by_button);
        QFETCH(BoxAnswer, answer);
        QFETCH(bool, closes);
        QVERIFY(panel->btn_close);
        // A recognisable keyword and the geometry are set down before the question, so that the
        // refused branch at the end has something to compare with.
        panel->search_text->setText(QStringLiteral("耳机"));
        const QRect geometry_before = panel->geometry();

        // The lambda opens the question, and answer_boxes gives the answer and returns one record
        // for each box it saw.
        const auto seen = answer_boxes(
            [&] {
                if (by_button) {
                    panel->btn_close->click();
                } else {
                    panel->close();
                }
            },
            answer);

        // The count is checked first because front() on an empty vector is undefined; a failed
        // QCOMPARE leaves the function before reaching it.
        QCOMPARE(seen.size(), std::size_t{1});
        const BoxSeen& box = seen.front();
        QVERIFY2(!box.forced, "the answer did not close the question");
        QCOMPARE(box.title, QStringLiteral("确认"));
        QCOMPARE(box.text, QStringLiteral("确定要退出吗？"));
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Yes | QMessageBox::No));
        // Without this check, a missing No button and a missing default button would compare equal
        // as two null pointers.
        QVERIFY(box.no_button);
        QCOMPARE(box.default_button, box.no_button);
        QCOMPARE(box.icon, QMessageBox::Question);
        // The order of buttons in a box depends on the platform's style, so the texts are sorted
        // before comparing. Sorting is by code unit, which puts 否 (U+5426) before 是 (U+662F).
        QStringList button_texts = box.button_texts;
        button_texts.sort();
        QCOMPARE(button_texts, (QStringList{QStringLiteral("否(&N)"), QStringLiteral("是(&Y)")}));
        QCOMPARE(box.parent, static_cast<QWidget*>(panel.get()));
        QVERIFY(box.modal);

        QCOMPARE(panel->isVisible(), !closes);
        // Yes by the Close button expects {0}. Yes by closing the window expects an empty list, as
        // does every refusal by either route.
        const std::vector<int> expected_exits =
            closes && by_button ? std::vector<int>{0} : std::vector<int>{};
        QCOMPARE(exits, expected_exits);
        if (!closes) {
            // A refused close leaves everything as it was.
            QCOMPARE(panel->search_text->text(), QStringLiteral("耳机"));
            QCOMPARE(panel->geometry(), geometry_before);
            QVERIFY(!panel->isMinimized());
        }
    }

    // A refused close can be followed by another close, which asks again.
    void close_refused_then_confirmed() {
        QCOMPARE(answer_boxes([&] { panel->btn_close->click(); }, {QMessageBox::No, Qt::Key_unknown}).size(),
                 std::size_t{1});
        QVERIFY(panel->isVisible());
        QVERIFY(exits.empty());
        QCOMPARE(answer_boxes([&] { panel->btn_close->click(); }, {QMessageBox::Yes, Qt::Key_unknown}).size(),
                 std::size_t{1});
        QVERIFY(!panel->isVisible());
        QCOMPARE(exits, std::vector<int>{0});
    }

    // The maximise button is not a toggle: a second click must not restore the window.
    void maximise_twice_stays_maximised() {
        QVERIFY(!panel->isMaximized());
        panel->max_win->click();
        QTRY_VERIFY(panel->isMaximized());
        panel->max_win->click();
        // The state is already the expected one, so a QTRY check would pass at once and miss a
        // late restore. Delivering the posted events first gives such a change the chance to show.
        QVERIFY(test_support::deliver_posted_events());
        QVERIFY(panel->isMaximized());
        QVERIFY(panel->windowState() & Qt::WindowMaximized);
        QVERIFY(panel->isVisible());
    }

    void minimise() {
        panel->mini_win->click();
        QTRY_VERIFY(panel->isMinimized());
        QVERIFY(!panel->isMaximized());
        QVERIFY(exits.empty());
    }

    // Six starting places with two buttons each give 12 rows. A press on the margin, the label or
    // the progress bar reaches the panel; the button, the keyword box and the table keep it to
    // themselves. The right button moves nothing from any of them.
    void drag_data() {
        QTest::addColumn<QString>("start_on");
        QTest::addColumn<int>("button");
        QTest::addColumn<bool>("moves");

        const struct {
            const char* name;
            bool moves_with_left;
        } starts[] = {
            {"margin", true},  {"label", true},        {"progress bar", true},
            {"button", false}, {"keyword box", false}, {"table", false},
        };
        for (const auto& s : starts) {
            QTest::addRow("%s, left button", s.name) << s.name << int(Qt::LeftButton) << s.moves_with_left;
            QTest::addRow("%s, right button", s.name) << s.name << int(Qt::RightButton) << false;
        }
    }

    // Press, two moves with the button held, release, then a move without a button: the window follows only
    // a left-button drag that reaches the panel, with the pressed point staying under the pointer.
    void drag() {
        QFETCH(QString, start_on);
        QFETCH(int, button);
        QFETCH(bool, moves);
        const auto mouse_button = Qt::MouseButton(button);

        QWidget* target = nullptr;
        QPoint local;
        if (start_on == QLatin1String("margin")) {
            target = panel.get();
            local = QPoint(3, 3);
            // No child lies at this point, so the press really lands on the panel's own
            // background.
            QVERIFY(!panel->childAt(local));
        } else if (start_on == QLatin1String("label")) {
            target = panel->copy_tips1;
        } else if (start_on == QLatin1String("progress bar")) {
            target = panel->progress;
        } else if (start_on == QLatin1String("button")) {
            target = panel->search_button;
        } else if (start_on == QLatin1String("keyword box")) {
            target = panel->search_text;
        } else {
            // A table view takes its mouse events on its viewport, so that is where a real click
            // would arrive.
            target = panel->table_view->viewport();
        }
        QVERIFY(target);
        if (target != panel.get()) {
            local = target->rect().center();
        }

        // All three positions are taken before the press: the window on the screen, the pressed
        // point in panel coordinates, and the pointer in screen coordinates. The later checks
        // measure from them.
        const QPoint window_start = panel->pos();
        const QPoint pressed_in_panel = target->mapTo(panel.get(), local);
        QPoint pointer = target->mapToGlobal(local);

        send_mouse(target, QEvent::MouseButtonPress, pointer, mouse_button, mouse_button);
        // The panel must start tracking on the press itself. The start point is kept in panel
        // coordinates even when a child received the event first.
        QCOMPARE(panel->_isTracking, moves);
        QCOMPARE(panel->_startPos.has_value(), moves);
        if (moves) {
            QCOMPARE(*panel->_startPos, pressed_in_panel);
        }

        // The window is expected at its start plus (40, 25) after the first move, and plus (25,
        // 85) after the second. The negative x makes the drag turn back, so a window that only
        // followed one direction would fail.
        const QPoint steps[] = {{40, 25}, {-15, 60}};
        QPoint travelled;
        for (const QPoint& step : steps) {
            pointer += step;
            travelled += step;
            send_mouse(target, QEvent::MouseMove, pointer, Qt::NoButton, mouse_button);
            // The position is waited for before the next step, because the next event's local
            // position is computed from where the window then stands.
            QTRY_COMPARE(panel->pos(), moves ? window_start + travelled : window_start);
            if (moves) {
                QCOMPARE(panel->mapToGlobal(pressed_in_panel), pointer);
                // The end point equals the latest step, not the whole distance. After the first
                // move the pressed point is under the pointer again, so the second move gives
                // (-15, 60) rather than (25, 85).
                QCOMPARE(panel->_endPos, std::optional<QPoint>(step));
            }
        }

        // The release must leave all three fields clear in every row, including those where no
        // drag began.
        send_mouse(target, QEvent::MouseButtonRelease, pointer, mouse_button, Qt::NoButton);
        QVERIFY(!panel->_isTracking);
        QVERIFY(!panel->_startPos);
        QVERIFY(!panel->_endPos);

        const QPoint after_release = panel->pos();
        pointer += QPoint(30, 30);
        // No button is held here, so a panel that still tracked would shift by (30, 30). Posted
        // events are delivered before the comparison, since an unmoved window would otherwise pass
        // too early.
        send_mouse(target, QEvent::MouseMove, pointer, Qt::NoButton, mouse_button);
        QVERIFY(test_support::deliver_posted_events());
        QCOMPARE(panel->pos(), after_release);
    }

    // A right-button release in the middle of a left-button drag does not end it.
    void other_release_keeps_drag() {
        QPoint pointer = panel->mapToGlobal(QPoint(3, 3));
        const QPoint window_start = panel->pos();
        send_mouse(panel.get(), QEvent::MouseButtonPress, pointer, Qt::LeftButton, Qt::LeftButton);
        // The event names the right button as released while the left is still held, which is what
        // the panel has to tell apart.
        send_mouse(panel.get(), QEvent::MouseButtonRelease, pointer, Qt::RightButton, Qt::LeftButton);
        QVERIFY(panel->_isTracking);
        pointer += QPoint(20, 10);
        send_mouse(panel.get(), QEvent::MouseMove, pointer, Qt::NoButton, Qt::LeftButton);
        QTRY_COMPARE(panel->pos(), window_start + QPoint(20, 10));
        send_mouse(panel.get(), QEvent::MouseButtonRelease, pointer, Qt::LeftButton, Qt::NoButton);
        QVERIFY(!panel->_isTracking);
    }

    // The keyword box's context menu, as a right click opens it: every entry Chinese.
    void keyword_box_menu_in_chinese() {
        // createStandardContextMenu() hands the menu to the caller, so the unique_ptr deletes it.
        std::unique_ptr<QMenu> menu(panel->search_text->createStandardContextMenu());
        QStringList texts;
        for (const QAction* action : menu->actions()) {
            if (!action->isSeparator()) {
                // Qt may append the shortcut to the text after a tab. Only the part before it is
                // compared, so "复制(&C)\tCtrl+C" would count as "复制(&C)".
                texts << action->text().section(QLatin1Char('\t'), 0, 0);
            }
        }
        QCOMPARE(texts,
                 (QStringList{QStringLiteral("撤消(&U)"), QStringLiteral("重做(&R)"),
                              QStringLiteral("剪切(&T)"), QStringLiteral("复制(&C)"),
                              QStringLiteral("粘贴(&P)"), QStringLiteral("删除"), QStringLiteral("全选")}));
    }

    void system_move_by_platform_data() {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<bool>("system_move");
        QTest::newRow("wayland") << QStringLiteral("wayland") << true;
        QTest::newRow("wayland-egl") << QStringLiteral("wayland-egl") << true;
        QTest::newRow("wayland-xcomposite-glx") << QStringLiteral("wayland-xcomposite-glx") << true;
        QTest::newRow("xcb") << QStringLiteral("xcb") << false;
        QTest::newRow("offscreen") << QStringLiteral("offscreen") << false;
        QTest::newRow("eglfs") << QStringLiteral("eglfs") << false;
        QTest::newRow("none") << QString() << false;
    }

    // Wayland ignores move() on a top-level window; everywhere else the drag follows the pointer as before.
    void system_move_by_platform() {
        QFETCH(QString, platform);
        QFETCH(bool, system_move);
        // The platform name is passed in as an argument, so the Wayland answers can be checked
        // while running on the offscreen platform.
        QCOMPARE(tablelist::moves_through_window_system(platform), system_move);
    }

    // A window system that refuses to move the window (as this offscreen one does) leaves the drag to move().
    void refused_system_move_falls_back_to_the_drag() {
        QVERIFY(!panel->system_move);  // the panel asks the window system only on Wayland
        // Switched on before the press, so the drag begins as it would on Wayland; tracking and
        // the move by (25, 15) must then work as in an ordinary drag.
        panel->system_move = true;
        QPoint pointer = panel->mapToGlobal(QPoint(3, 3));
        const QPoint window_start = panel->pos();
        send_mouse(panel.get(), QEvent::MouseButtonPress, pointer, Qt::LeftButton, Qt::LeftButton);
        QVERIFY(panel->_isTracking);
        pointer += QPoint(25, 15);
        send_mouse(panel.get(), QEvent::MouseMove, pointer, Qt::NoButton, Qt::LeftButton);
        QTRY_COMPARE(panel->pos(), window_start + QPoint(25, 15));
        send_mouse(panel.get(), QEvent::MouseButtonRelease, pointer, Qt::LeftButton, Qt::NoButton);
        QVERIFY(!panel->_isTracking);
    }

    void usage_box() {
        const QString group = QString::fromLatin1(mihuotong::config::support_group);
        // An empty string would pass the digit loop below without a single check.
        QVERIFY(!group.isEmpty());
        for (const QChar c : group) {
            QVERIFY(c.isDigit());
        }
        const QString expected =
            QStringLiteral("软件下载更新地址或有问题请移步Q群") + group + QStringLiteral("。\n") +
            QStringLiteral(
                "1.软件左上角输入要搜索的商品。\n"
                "2.鼠标单击商品列可以生成购买二维码，使用手机对应平台软件搜码即可跳转到相应商品。\n"
                "3.使用鼠标双击平台，店铺名称或商品可以复制信息。\n"
                "4.鼠标点击原价或者实际价格可以对价格进行排序。\n"
                "5.所有信息来自网络采取，产生的任何纠纷本人不负任何责任。");

        QVERIFY(panel->about_button);
        const auto seen =
            answer_boxes([&] { panel->about_button->click(); }, {QMessageBox::Ok, Qt::Key_unknown});

        QCOMPARE(seen.size(), std::size_t{1});
        const BoxSeen& box = seen.front();
        QVERIFY(!box.forced);
        QCOMPARE(box.title, QStringLiteral("使用说明"));
        QCOMPARE(box.text, expected);
        // One line break follows the opening sentence and four separate the five numbered points,
        // so splitting gives six parts. There is no break at the end, which would add a seventh.
        QCOMPARE(box.text.split(QLatin1Char('\n')).size(), 6);
        QCOMPARE(box.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
        QCOMPARE(box.button_texts, QStringList{QStringLiteral("确定")});
        QCOMPARE(box.parent, static_cast<QWidget*>(panel.get()));
        QVERIFY(box.modal);
        // Closing the box changes nothing.
        QVERIFY(panel->isVisible());
        QVERIFY(exits.empty());
    }
};

// Creates the QApplication that widgets need and runs the slots. The moc include after it is
// required because a class with Q_OBJECT is defined in this source file.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
