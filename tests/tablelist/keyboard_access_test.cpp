// The window without a mouse and for a screen reader, in process: the Tab cycle with the table as one stop,
// the keys inside the table, Ctrl+F and Ctrl+L, Return in the keyword box (typed through an input method),
// Ctrl+C and Return or Space on a cell, the fresh result seen from its start, the focus given back when a box
// or the QR window closes by key, and the names and descriptions that Qt's accessibility layer hands on.
#include <QAccessible>
#include <QAccessibleTableInterface>
#include <QAccessibleValueInterface>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QtTest>
#include <memory>
#include <vector>

#include "actions_panel.h"
#include "fake_service.h"
#include "getdata/getdata.h"
#include "qr_window.h"

using namespace actions_test;
using test_support::Answer;

namespace {

const QString sentinel = QStringLiteral("剪贴板原有内容");
const QString never_copied = QStringLiteral("暂未复制任何内容！");

QAccessibleInterface* accessible(QObject* object) {
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
    if (iface == nullptr) {
        qFatal("no accessible interface");
    }
    return iface;
}

// What a copy left behind: the clipboard and the two copy labels.
struct CopySeen {
    QString clipboard, tips1, tips2, style2;
    bool operator==(const CopySeen& o) const {
        return clipboard == o.clipboard && tips1 == o.tips1 && tips2 == o.tips2 && style2 == o.style2;
    }
};

CopySeen copy_seen(const QTableViewPanel& p) {
    return {QApplication::clipboard()->text(), p.copy_tips1->text(), p.copy_tips2->text(),
            p.copy_tips2->styleSheet()};
}

void reset_copy(QTableViewPanel& p) {
    QApplication::clipboard()->setText(sentinel);
    p.copy_tips1->setText(never_copied);
    p.copy_tips2->clear();
    p.copy_tips2->setStyleSheet(QString());
}

// The deferred copy task has run and its signal has been delivered: the positive event to wait for.
bool copy_done(QTableViewPanel& p) {
    return p.Copy_Thread_1 != nullptr && p.Copy_Thread_1->wait(5000) && test_support::deliver_posted_events();
}

void key_to_focus(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    QVERIFY(focus != nullptr);
    QTest::keyClick(focus, key, modifiers);
}

QrImageWindow* shown_qr_window() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* window = qobject_cast<QrImageWindow*>(w); window && window->isVisible()) {
            return window;
        }
    }
    return nullptr;
}

}  // namespace

class KeyboardAccessTest : public QObject {
    Q_OBJECT

    test_support::FakeService server;
    QString thumb_url;
    std::unique_ptr<QTableViewPanel> panel;

    getdata::ProductList rows() const {
        using getdata::Field;
        return {
            {text("京东"), text("旗舰店"), text("无线鼠标"), real(19.9), real(9.9), text("月销1000"),
             text("https://u.jd.com/x"), text(thumb_url)},
            {text("淘宝"), Field::whole("12345"), none(), none(), real(1234567.5), text(QString()), none(),
             none()},
            {text("拼多多"), text("小店"), text("杯子"), real(1300), real(5), text("x"),
             text("https://p.pdd.com/y"), none()},
        };
    }

    void focus(QWidget* w) {
        w->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), w);
    }

  private slots:
    void initTestCase();
    void init();
    void cleanup();
    void starts_in_the_keyword_box();
    void tab_cycle_data();
    void tab_cycle();
    void keys_inside_the_table_data();
    void keys_inside_the_table();
    void keyword_shortcut_data();
    void keyword_shortcut();
    void input_method_text_is_searched();
    void ctrl_c_copies_as_a_double_click_data();
    void ctrl_c_copies_as_a_double_click();
    void return_or_space_clicks_data();
    void return_or_space_clicks();
    void fill_shows_the_first_row();
    void boxes_give_the_focus_back_data();
    void boxes_give_the_focus_back();
    void save_dialog_keys_data();
    void save_dialog_keys();
    void qr_window_keys_data();
    void qr_window_keys();
    void accessible_names_data();
    void accessible_names();
    void accessible_table_and_changing_texts();
    void row_menu_items_named();
};

void KeyboardAccessTest::initTestCase() {
    server.on("/red.png", Answer{200, test_support::png_of(Qt::red).toStdString(), "image/png"});
    // Every platform finds nothing: the cycle ends with the "nothing found" box.
    server.on("/union/search", Answer{200, R"({"code":200,"msg":"","data":[]})", "application/json"});
    thumb_url = QString::fromStdString(server.url("/red.png"));
    getdata::Settings s = getdata::build_settings();
    s.base_url = server.base_url();
    getdata::set_default_settings(s);
}

void KeyboardAccessTest::init() {
    QToolTip::hideText();
    panel = shown_panel();
    panel->exit_process = [](int) {};
    panel->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(panel.get()));
}

void KeyboardAccessTest::cleanup() {
    panel.reset();
}

// What every search needs first is a keyword, so a keyboard user starts there.
void KeyboardAccessTest::starts_in_the_keyword_box() {
    QTRY_COMPARE(QApplication::focusWidget(), panel->search_text);
}

void KeyboardAccessTest::tab_cycle_data() {
    QTest::addColumn<bool>("backwards");
    QTest::newRow("Tab") << false;
    QTest::newRow("Shift+Tab") << true;
}

// From the keyword box round the window and back to it; the table is one stop whatever its rows.
void KeyboardAccessTest::tab_cycle() {
    QFETCH(bool, backwards);
    fill(*panel, rows());
    QTableViewPanel& p = *panel;
    std::vector<QWidget*> order{p.search_button, p.search_button_more, p.create_qrc_button,
                                p.about_button,  p.mini_win,           p.max_win,
                                p.btn_close,     p.table_view,         p.search_text};
    if (backwards) {
        order.pop_back();
        std::reverse(order.begin(), order.end());
        order.push_back(p.search_text);
    }
    focus(p.search_text);
    for (QWidget* expected : order) {
        key_to_focus(backwards ? Qt::Key_Backtab : Qt::Key_Tab,
                     backwards ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(QApplication::focusWidget(), expected);
        QVERIFY(expected->isVisible());
        if (expected == p.table_view) {
            // The focus frame is drawn on the current cell: there must be one.
            QVERIFY(p.table_view->currentIndex().isValid());
        }
    }
}

void KeyboardAccessTest::keys_inside_the_table_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    // From row 1, column 3; columns 6 and 7 are hidden, three rows.
    QTest::newRow("Down") << int(Qt::Key_Down) << 0 << 2 << 3;
    QTest::newRow("Up") << int(Qt::Key_Up) << 0 << 0 << 3;
    QTest::newRow("Right") << int(Qt::Key_Right) << 0 << 1 << 4;
    QTest::newRow("Left") << int(Qt::Key_Left) << 0 << 1 << 2;
    QTest::newRow("Home") << int(Qt::Key_Home) << 0 << 1 << 0;
    QTest::newRow("End") << int(Qt::Key_End) << 0 << 1 << 5;
    QTest::newRow("PageDown") << int(Qt::Key_PageDown) << 0 << 2 << 3;
    QTest::newRow("PageUp") << int(Qt::Key_PageUp) << 0 << 0 << 3;
    QTest::newRow("Ctrl+End") << int(Qt::Key_End) << int(Qt::ControlModifier) << 2 << 5;
}

void KeyboardAccessTest::keys_inside_the_table() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(int, row);
    QFETCH(int, column);
    fill(*panel, rows());
    focus(panel->table_view);
    panel->table_view->setCurrentIndex(panel->model->index(1, 3));
    QTest::keyClick(panel->table_view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(QApplication::focusWidget(), panel->table_view);
    QCOMPARE(panel->table_view->currentIndex(), panel->model->index(row, column));
}

void KeyboardAccessTest::keyword_shortcut_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("from");
    for (const auto& [key, name] : {std::pair{Qt::Key_F, "Ctrl+F"}, std::pair{Qt::Key_L, "Ctrl+L"}}) {
        for (const char* from : {"table", "close button", "keyword box"}) {
            QTest::addRow("%s from the %s", name, from) << int(key) << QString::fromLatin1(from);
        }
    }
}

void KeyboardAccessTest::keyword_shortcut() {
    QFETCH(int, key);
    QFETCH(QString, from);
    fill(*panel, rows());
    panel->search_text->setText(QStringLiteral("旧关键词"));
    panel->search_text->deselect();
    QWidget* start = from == QLatin1String("table")          ? static_cast<QWidget*>(panel->table_view)
                     : from == QLatin1String("close button") ? static_cast<QWidget*>(panel->btn_close)
                                                             : static_cast<QWidget*>(panel->search_text);
    focus(start);
    key_to_focus(Qt::Key(key), Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), panel->search_text);
    QCOMPARE(panel->search_text->selectedText(), QStringLiteral("旧关键词"));
}

// Pinyin composes in the box, the commit puts the Chinese there, and Return searches exactly that.
void KeyboardAccessTest::input_method_text_is_searched() {
    QLineEdit* box = panel->search_text;
    QVERIFY(box->testAttribute(Qt::WA_InputMethodEnabled));
    focus(box);
    // What an input method asks before it composes into the focused widget.
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QApplication::sendEvent(box, &query);
    QVERIFY(query.value(Qt::ImEnabled).toBool());
    QInputMethodEvent preedit(QStringLiteral("shou ji"), {});
    QVERIFY(QApplication::sendEvent(box, &preedit));
    QCOMPARE(box->text(), QString());  // a composition is not text yet
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("手机"));
    QVERIFY(QApplication::sendEvent(box, &commit));
    QCOMPARE(box->text(), QStringLiteral("手机"));

    const std::size_t before = server.requests_to("/union/search").size();
    test_support::ModalCatcher catcher;
    QTest::keyClick(box, Qt::Key_Return);
    QVERIFY(!panel->search_button->isEnabled());  // a cycle runs
    QTRY_VERIFY_WITH_TIMEOUT(catcher.seen().has_value(), 15000);
    QCOMPARE(catcher.seen()->title, QStringLiteral("温馨提示"));
    const auto searches = server.requests_to("/union/search");
    QCOMPARE(searches.size() - before, std::size_t(5));
    for (std::size_t i = before; i < searches.size(); ++i) {
        const QJsonObject body =
            QJsonDocument::fromJson(QByteArray::fromStdString(searches[i].body)).object();
        QCOMPARE(body.value(QStringLiteral("keyword")).toString(), QStringLiteral("手机"));
    }
}

void KeyboardAccessTest::ctrl_c_copies_as_a_double_click_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("copies");  // null: nothing changes
    QTest::newRow("goods name") << 0 << 2 << "无线鼠标";
    QTest::newRow("platform") << 2 << 0 << "拼多多";
    QTest::newRow("market price") << 0 << 3 << QString();
    QTest::newRow("price") << 0 << 4 << QString();
    QTest::newRow("number in a text column") << 1 << 1 << QString();
    QTest::newRow("no data") << 1 << 2 << "";
}

void KeyboardAccessTest::ctrl_c_copies_as_a_double_click() {
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, copies);
    fill(*panel, rows());
    focus(panel->table_view);
    panel->table_view->setCurrentIndex(panel->model->index(row, column));
    reset_copy(*panel);
    QTest::keyClick(panel->table_view, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(copy_done(*panel));
    const CopySeen by_key = copy_seen(*panel);

    reset_copy(*panel);
    double_click(*panel, row, column);
    QVERIFY(copy_done(*panel));
    QVERIFY(by_key == copy_seen(*panel));

    if (copies.isNull()) {
        QCOMPARE(by_key.clipboard, sentinel);
        QCOMPARE(by_key.tips1, never_copied);
    } else {
        QCOMPARE(by_key.clipboard, copies);
        QCOMPARE(by_key.tips1, QStringLiteral("已复制: "));
        QCOMPARE(by_key.tips2, copies);
    }
}

void KeyboardAccessTest::return_or_space_clicks_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << 0;
    QTest::newRow("Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("Space") << int(Qt::Key_Space) << 0;
}

// The tooltip shows at the cell and the thumbnail arrives, named for a screen reader by the product.
void KeyboardAccessTest::return_or_space_clicks() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    fill(*panel, rows());
    focus(panel->table_view);
    panel->table_view->setCurrentIndex(panel->model->index(0, 2));
    QVERIFY(panel->pic_label->pixmap(Qt::ReturnByValue).isNull());
    QTest::keyClick(panel->table_view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("无线鼠标"));
    const QPixmap shown = panel->pic_label->pixmap(Qt::ReturnByValue);
    QVERIFY(!shown.isNull());
    QCOMPARE(shown.toImage().pixelColor(128, 128), QColor(Qt::red));
    QCOMPARE(panel->pic_label->accessibleDescription(), QStringLiteral("无线鼠标"));
    QCOMPARE(panel->table_view->currentIndex(), panel->model->index(0, 2));  // a key moves nothing
}

// A search that fills the table shows its start, whatever the previous one was scrolled to.
void KeyboardAccessTest::fill_shows_the_first_row() {
    getdata::ProductList many;
    for (int i = 0; i < 200; ++i) {
        many.push_back({text(QStringLiteral("京东")), text(QStringLiteral("店%1").arg(i)),
                        text(QStringLiteral("商品%1").arg(i)), real(20), real(10), text("1"), none(),
                        none()});
    }
    fill(*panel, many);
    QCOMPARE(panel->table_view->currentIndex(), panel->model->index(0, 0));
    panel->table_view->setCurrentIndex(panel->model->index(199, 3));
    panel->table_view->scrollToBottom();
    QVERIFY(panel->table_view->verticalScrollBar()->value() > 0);
    fill(*panel, many);
    QCOMPARE(panel->table_view->verticalScrollBar()->value(), 0);
    QCOMPARE(panel->table_view->currentIndex(), panel->model->index(0, 0));
    // Current, not selected: the fill marks no cell.
    QVERIFY(panel->table_view->selectionModel()->selectedIndexes().isEmpty());
}

void KeyboardAccessTest::boxes_give_the_focus_back_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("key");
    for (const auto& [key, name] :
         {std::pair{Qt::Key_Escape, "Escape"}, std::pair{Qt::Key_Return, "Return"}}) {
        for (const char* box : {"错误", "使用说明", "确认"}) {
            QTest::addRow("%s, %s", box, name) << QString::fromUtf8(box) << int(key);
        }
    }
}

// Each box opened by a key on a control, answered by a key; the focus is where it was, and the window stays.
void KeyboardAccessTest::boxes_give_the_focus_back() {
    QFETCH(QString, box);
    QFETCH(int, key);
    QWidget* opener = box == QStringLiteral("错误")       ? static_cast<QWidget*>(panel->search_text)
                      : box == QStringLiteral("使用说明") ? static_cast<QWidget*>(panel->about_button)
                                                          : static_cast<QWidget*>(panel->btn_close);
    int exits = 0;
    panel->exit_process = [&exits](int) { ++exits; };
    focus(opener);
    test_support::ModalCatcher catcher({QMessageBox::NoButton, Qt::Key(key)});
    QTest::keyClick(opener, opener == panel->search_text ? Qt::Key_Return : Qt::Key_Space);
    QVERIFY(catcher.seen().has_value());
    QCOMPARE(catcher.seen()->title, box);
    QVERIFY(!catcher.seen()->forced);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QTRY_COMPARE(QApplication::focusWidget(), opener);
    QVERIFY(panel->isVisible());  // the close question's default is No
    QCOMPARE(exits, 0);
}

void KeyboardAccessTest::save_dialog_keys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("saves");
    QTest::newRow("Escape") << int(Qt::Key_Escape) << false;
    QTest::newRow("Return") << int(Qt::Key_Return) << true;
}

// The poster's save dialog from the row menu: Return saves under the suggested name, Escape cancels, and
// either way the table has the focus again.
void KeyboardAccessTest::save_dialog_keys() {
    QFETCH(int, key);
    QFETCH(bool, saves);
    // The suggested name lies in the home folder (no pictures folder there): one of the test's own.
    QTemporaryDir home;
    const QByteArray saved_home = qgetenv("HOME");
    qputenv("HOME", home.path().toUtf8());
    fill(*panel, rows());
    focus(panel->table_view);
    panel->table_view->setCurrentIndex(panel->model->index(0, 1));
    QString answered = QStringLiteral("(no dialog)");
    QTimer::singleShot(0, [&answered, key] {
        QTRY_VERIFY(qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr);
        QWidget* dialog = QApplication::activeModalWidget();
        QTRY_COMPARE(QApplication::activeWindow(), dialog);
        QTest::keyClick(dialog->focusWidget() ? dialog->focusWidget() : dialog, Qt::Key(key));
        answered = QString();
    });
    panel->save_poster();
    QCOMPARE(answered, QString());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QTRY_COMPARE(QApplication::focusWidget(), panel->table_view);
    if (saves) {
        QVERIFY(panel->Poster_Thread_1 != nullptr);
        QVERIFY(panel->Poster_Thread_1->wait(20000));
        QVERIFY(test_support::deliver_posted_events());
    } else {
        QVERIFY(panel->Poster_Thread_1 == nullptr);
    }
    qputenv("HOME", saved_home);
}

void KeyboardAccessTest::qr_window_keys_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Escape") << int(Qt::Key_Escape);
    QTest::newRow("Return") << int(Qt::Key_Return);
}

void KeyboardAccessTest::qr_window_keys() {
    QFETCH(int, key);
    panel->open_image = [](const QString&) { return false; };  // no viewer: the program's own window
    fill(*panel, rows());
    focus(panel->table_view);
    panel->table_view->setCurrentIndex(panel->model->index(2, 1));
    panel->thread_qrc();
    QTRY_VERIFY(shown_qr_window() != nullptr);
    QPointer<QrImageWindow> window = shown_qr_window();
    QCOMPARE(accessible(window)->text(QAccessible::Name), QStringLiteral("二维码"));
    QCOMPARE(accessible(window)->text(QAccessible::Description), QStringLiteral("https://p.pdd.com/y"));
    QCOMPARE(accessible(window->image_label)->text(QAccessible::Name), QStringLiteral("二维码"));
    QTRY_COMPARE(QApplication::activeWindow(), window.data());
    QTest::keyClick(window->focusWidget() ? window->focusWidget() : window.data(), Qt::Key(key));
    QTRY_VERIFY(window.isNull());
    QTRY_COMPARE(QApplication::focusWidget(), panel->table_view);
}

void KeyboardAccessTest::accessible_names_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("described");
    QTest::newRow("keyword box") << "search_text" << int(QAccessible::EditableText) << "商品关键词" << true;
    QTest::newRow("search") << "search_button" << int(QAccessible::Button) << "搜索" << true;
    QTest::newRow("continue") << "search_button_more" << int(QAccessible::Button) << "继续搜索" << true;
    QTest::newRow("QR") << "create_qrc_button" << int(QAccessible::Button) << "二维码生成" << true;
    QTest::newRow("usage") << "about_button" << int(QAccessible::Button) << "使用说明" << true;
    QTest::newRow("progress") << "progress" << int(QAccessible::ProgressBar) << "搜索进度" << false;
    QTest::newRow("copy label") << "copy_tips1" << int(QAccessible::StaticText) << "暂未复制任何内容！"
                                << false;
    QTest::newRow("count label") << "label_users_num" << int(QAccessible::StaticText)
                                 << "本次一共为您查找到  1  个商品" << true;
    QTest::newRow("picture") << "pic_label" << int(QAccessible::StaticText) << "商品图片" << false;
    QTest::newRow("table") << "table_view" << int(QAccessible::Table) << "搜索结果" << true;
    QTest::newRow("minimise") << "mini_win" << int(QAccessible::Button) << "最小化" << true;
    QTest::newRow("maximise") << "max_win" << int(QAccessible::Button) << "最大化" << true;
    QTest::newRow("close") << "btn_close" << int(QAccessible::Button) << "关闭" << true;
}

void KeyboardAccessTest::accessible_names() {
    QFETCH(QString, control);
    QFETCH(int, role);
    QFETCH(QString, name);
    QFETCH(bool, described);
    QTableViewPanel& p = *panel;
    const std::map<QString, QWidget*> controls{{"search_text", p.search_text},
                                               {"search_button", p.search_button},
                                               {"search_button_more", p.search_button_more},
                                               {"create_qrc_button", p.create_qrc_button},
                                               {"about_button", p.about_button},
                                               {"progress", p.progress},
                                               {"copy_tips1", p.copy_tips1},
                                               {"label_users_num", p.label_users_num},
                                               {"pic_label", p.pic_label},
                                               {"table_view", p.table_view},
                                               {"mini_win", p.mini_win},
                                               {"max_win", p.max_win},
                                               {"btn_close", p.btn_close}};
    QAccessibleInterface* iface = accessible(controls.at(control));
    QCOMPARE(int(iface->role()), role);
    QCOMPARE(iface->text(QAccessible::Name), name);
    QCOMPARE(!iface->text(QAccessible::Description).isEmpty(), described);
}

// Cells read as they show (numbers as the table writes them), headers by their labels, and the labels, the
// bar and the picture as they change.
void KeyboardAccessTest::accessible_table_and_changing_texts() {
    fill(*panel, rows());
    QAccessibleTableInterface* table = accessible(panel->table_view)->tableInterface();
    QVERIFY(table != nullptr);
    const auto cell = [table](int row, int column) {
        QAccessibleInterface* c = table->cellAt(row, column);
        return c == nullptr ? QStringLiteral("(no cell)") : c->text(QAccessible::Name);
    };
    QCOMPARE(cell(0, 0), QStringLiteral("京东"));
    QCOMPARE(cell(0, 2), QStringLiteral("无线鼠标"));
    QCOMPARE(cell(0, 4), QStringLiteral("9.9"));
    QCOMPARE(cell(1, 4), QStringLiteral("1234567.5"));  // Qt alone would say 1.23457e+06
    QCOMPARE(cell(2, 3), QStringLiteral("1300"));
    QCOMPARE(cell(1, 1), QStringLiteral("12345"));
    for (int column = 0; column < 6; ++column) {
        const QList<QAccessibleInterface*> headers =
            table->cellAt(0, column)->tableCellInterface()->columnHeaderCells();
        // Qt hands the header cells over unregistered: registered, its cache frees them.
        for (QAccessibleInterface* header : headers) {
            QAccessible::registerAccessibleInterface(header);
        }
        QCOMPARE(headers.size(), 1);
        QCOMPARE(headers.front()->text(QAccessible::Name), panel->column_name.at(column));
    }
    QCOMPARE(accessible(panel->label_users_num)->text(QAccessible::Name), count_text(3));
    QCOMPARE(accessible(panel->progress)->valueInterface()->currentValue().toInt(), 100);

    focus(panel->table_view);
    panel->table_view->setCurrentIndex(panel->model->index(0, 1));
    QTest::keyClick(panel->table_view, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(copy_done(*panel));
    QCOMPARE(accessible(panel->copy_tips1)->text(QAccessible::Name), QStringLiteral("已复制: "));
    QCOMPARE(accessible(panel->copy_tips2)->text(QAccessible::Name), QStringLiteral("旗舰店"));

    QCOMPARE(accessible(panel->pic_label)->text(QAccessible::Description), QString());
    QTest::keyClick(panel->table_view, Qt::Key_Space);
    QTRY_VERIFY(!panel->pic_label->pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(accessible(panel->pic_label)->text(QAccessible::Name), QStringLiteral("商品图片"));
    QCOMPARE(accessible(panel->pic_label)->text(QAccessible::Description), QStringLiteral("无线鼠标"));
}

void KeyboardAccessTest::row_menu_items_named() {
    QAccessibleInterface* menu = accessible(panel->row_menu);
    QStringList names;
    for (int i = 0; i < menu->childCount(); ++i) {
        QCOMPARE(menu->child(i)->role(), QAccessible::MenuItem);
        names << menu->child(i)->text(QAccessible::Name);
    }
    QCOMPARE(names, QStringList({QStringLiteral("打开购买链接"), QStringLiteral("复制购买链接"),
                                 QStringLiteral("复制推广文案"), QStringLiteral("生成二维码"),
                                 QStringLiteral("保存推广海报…")}));
}

QTEST_MAIN(KeyboardAccessTest)
#include "keyboard_access_test.moc"
