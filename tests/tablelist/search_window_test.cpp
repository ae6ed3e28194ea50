// The window right after start-up, the refused empty keyword, and how finished cycles fill the table. Reports
// are handed to data_all_get directly here, so the order and content of each report is exact.
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QtTest>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "getdata/exchange.h"
#include "refused_allocations.h"
#include "search_test_util.h"
#include "tablelist/tablelist.h"
#include "widgets.h"

using getdata::Field;
using getdata::ProductList;
using getdata::ProductRow;
using search_test::row;
using test_support::column_texts;

namespace {

// The search state lives in namespace tablelist, outside the panel, so it outlives a destroyed
// window. It is reset before construction; otherwise a page count, half-filled list or failure
// count left by an earlier test would carry into this one. The panel starts from one row that
// holds no fields, which is why the untouched table reports one row and the label counts 1.
std::unique_ptr<QTableViewPanel> fresh_panel() {
    tablelist::reset_state();
    return std::make_unique<QTableViewPanel>(ProductList{ProductRow{}});
}

// The text a cell shows: what the view's delegate makes of the cell's data in the view's locale, which is the
// text it paints.
QString shown_text(const QTableView& view, int row, int col) {
    // The locale is taken from the view at the time of the call, so a test can switch it and ask
    // again for the same cell. A null result of the cast becomes a marker text that fails the
    // caller's comparison, instead of a null dereference.
    const QModelIndex index = view.model()->index(row, col);
    const auto* delegate = qobject_cast<const QStyledItemDelegate*>(view.itemDelegate(index));
    return delegate ? delegate->displayText(index.data(), view.locale()) : QStringLiteral("(no delegate)");
}

// Hands five reports to the panel as five workers would, recording the bar after each.
std::vector<int> deliver(QTableViewPanel& panel, const std::vector<ProductList>& reports) {
    // The calls run one after the other on the test's own thread, so each recorded value is the
    // bar as that one report left it. Callers hand over five reports at a time, because a cycle
    // ends on the fifth; fewer would leave it open in the shared state for the next call.
    std::vector<int> bar;
    for (const ProductList& r : reports) {
        panel.data_all_get(r);
        bar.push_back(panel.progress->value());
    }
    return bar;
}

// Compares exact states: false demands that the button is disabled, it does not mean "don't care".
// A result of true therefore fixes all three buttons at once.
bool buttons_enabled(const QTableViewPanel& p, bool search, bool more, bool qr) {
    return p.search_button->isEnabled() == search && p.search_button_more->isEnabled() == more &&
           p.create_qrc_button->isEnabled() == qr;
}

// The buttons are enabled right after construction, and the tests that hand in reports directly
// never click one. Without this step a later check for enabled buttons would pass even if the end
// of a cycle did nothing to them.
void disable_buttons(QTableViewPanel& p) {
    p.search_button->setEnabled(false);
    p.search_button_more->setEnabled(false);
    p.create_qrc_button->setEnabled(false);
}

}  // namespace

// Qt Test runs the private slots in the order declared, and runs a slot once per row when a slot
// of the same name with the suffix _data supplies rows. Tests that need a window build their own
// through fresh_panel, so none depends on the table or buttons another left behind.
class SearchWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void icon_resource();
    void window_and_fonts();
    void controls_after_construction();
    void table_after_construction();
    void layout_tree();
    void count_text_form_data();
    void count_text_form();
    void empty_keyword_refused_data();
    void empty_keyword_refused();
    void completes_on_fifth_report_only();
    void merged_in_arrival_order_after_first_sort();
    void rows_replaced_by_fewer();
    void cell_kinds_data();
    void cell_kinds();
    void absent_and_missing_fields_hold_no_data();
    void price_sorts_by_value();
    void five_empty_reports();
    void one_platform_empty();
    void failed_platforms_data();
    void failed_platforms();
    void failures_do_not_outlive_their_cycle();
    void thrown_calls_report_a_failure();
};

void SearchWindowTest::icon_resource() {
    const QImage icon(QStringLiteral(":/z512.png"));
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.size(), QSize(512, 494));
    QVERIFY(icon.hasAlphaChannel());
    // A glyph on a transparent background: both transparent and opaque pixels exist.
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    // Samples each fourth pixel in both directions, at most 128 by 124 reads for a 512 by 494
    // image, and both loop conditions stop the scan at the first hit. Only alpha 255 counts, so a
    // half-transparent edge pixel does not pass as opaque.
    bool opaque = false;
    for (int y = 0; y < icon.height() && !opaque; y += 4) {
        for (int x = 0; x < icon.width() && !opaque; x += 4) {
            opaque = qAlpha(icon.pixel(x, y)) == 255;
        }
    }
    QVERIFY(opaque);
}

void SearchWindowTest::window_and_fonts() {
    auto panel = fresh_panel();
    QCOMPARE(panel->windowTitle(), QStringLiteral("觅货通v1.1.0"));
    QCOMPARE(panel->size(), QSize(1280, 768));
    // Construction alone must give a top-level window that is not yet on screen; showing it is
    // left to the caller, as price_sorts_by_value does.
    QVERIFY(panel->parent() == nullptr);
    QVERIFY(panel->isWindow());
    QVERIFY(!panel->isVisible());
    QCOMPARE(panel->font().family(), QStringLiteral("黑体"));
    QCOMPARE(panel->font().pointSize(), 12);
    // Children inherit the panel font, the horizontal header has its own.
    QCOMPARE(panel->search_button->font().family(), QStringLiteral("黑体"));
    QCOMPARE(panel->search_button->font().pointSize(), 12);
    // The vertical header keeps the inherited 12 points, which shows that the bold 13-point font
    // below is set on the horizontal header alone and not on the table as a whole.
    QCOMPARE(panel->table_view->verticalHeader()->font().pointSize(), 12);
    const QFont header = panel->table_view->horizontalHeader()->font();
    QCOMPARE(header.family(), QStringLiteral("黑体"));
    QCOMPARE(header.pointSize(), 13);
    // QCOMPARE needs both sides to have the same type and weight() returns an int, hence the cast
    // of the enumerator.
    QCOMPARE(header.weight(), int(QFont::Bold));
}

void SearchWindowTest::controls_after_construction() {
    auto panel = fresh_panel();
    struct Button {
        QPushButton* button;
        const char* text;
        QSize fixed;  // empty when the size is not fixed
    };
    const std::vector<Button> buttons{
        {panel->search_button, "搜索", {}},           {panel->search_button_more, "继续搜索", {}},
        {panel->create_qrc_button, "二维码生成", {}}, {panel->about_button, "使用说明", {}},
        {panel->mini_win, "最小化", {80, 32}},        {panel->max_win, "最大化", {80, 32}},
        {panel->btn_close, "关闭", {80, 32}},
    };
    for (const Button& b : buttons) {
        QVERIFY(b.button != nullptr);
        QCOMPARE(b.button->text(), QString::fromUtf8(b.text));
        QVERIFY(b.button->isEnabled());
        // A default-constructed QSize is -1 by -1 and so not valid, which skips the size check for
        // the four buttons listed with {}. For the three window buttons, equal minimum and maximum
        // sizes are what makes the size fixed.
        if (b.fixed.isValid()) {
            QCOMPARE(b.button->minimumSize(), b.fixed);
            QCOMPARE(b.button->maximumSize(), b.fixed);
        }
    }
    QVERIFY(panel->search_text->text().isEmpty());
    QVERIFY(panel->search_text->placeholderText().isEmpty());
    // Compared with a newly made line edit instead of a number, so the check says that the panel
    // sets no limit of its own, whatever Qt's default is.
    QCOMPARE(panel->search_text->maxLength(), QLineEdit().maxLength());
    QVERIFY(panel->search_text->validator() == nullptr);
    QCOMPARE(panel->search_text->alignment(), Qt::AlignCenter);
    // A palette keeps a separate colour for each group. Checking all three shows that the keyword
    // stays red when the window loses focus or the box is disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        QCOMPARE(panel->search_text->palette().color(group, QPalette::Text), QColor(Qt::red));
    }
    QCOMPARE(panel->progress->minimum(), 0);
    QCOMPARE(panel->progress->maximum(), 100);
    QCOMPARE(panel->progress->value(), 0);
    QCOMPARE(panel->copy_tips1->text(), QStringLiteral("暂未复制任何内容！"));
    QVERIFY(panel->copy_tips2->text().isEmpty());
    QVERIFY(panel->copy_tips2->wordWrap());
    QCOMPARE(panel->label_users_num->text(), QStringLiteral("本次一共为您查找到  1  个商品"));
    QVERIFY(panel->pic_label->text().isEmpty());
    QCOMPARE(panel->pic_label->minimumSize(), QSize(256, 256));
    QCOMPARE(panel->pic_label->maximumSize(), QSize(256, 256));
    // The one row counted here is the empty row that fresh_panel passes in, and the 0 below fits a
    // row without fields. After a cycle with full rows user_info_num is 8, as
    // absent_and_missing_fields_hold_no_data checks.
    QCOMPARE(panel->users_num, 1);
    QCOMPARE(panel->user_info_num, 0);
    // The search state before any cycle.
    QVERIFY(tablelist::search_text.isEmpty());
    QCOMPARE(tablelist::pagecount, 1LL);
    QCOMPARE(tablelist::pagenum, 20LL);
    QVERIFY(tablelist::list_all_thr.empty());
    QCOMPARE(tablelist::progress_value, 0);
    // No worker exists before the first cycle.
    QVERIFY(panel->Search_Thread_jd == nullptr);
    QVERIFY(panel->Search_Thread_douyin == nullptr);
}

void SearchWindowTest::table_after_construction() {
    auto panel = fresh_panel();
    QTableView* view = panel->table_view;
    QCOMPARE(view->model(), panel->model);
    QCOMPARE(panel->model->rowCount(), 1);
    QCOMPARE(panel->model->columnCount(), 8);
    for (int c = 0; c < 8; ++c) {
        // A null item means that nothing was ever put into the cell: the row exists, but its eight
        // cells are empty. completes_on_fifth_report_only relies on this to tell that the table
        // has not been filled yet.
        QVERIFY(panel->model->item(0, c) == nullptr);
    }
    const QStringList labels{"平台",     "店铺名称", "商品",     "原价",
                             "实际价格", "销售数量", "购买网址", "图片地址"};
    QCOMPARE(panel->column_name, labels);
    for (int c = 0; c < 8; ++c) {
        QCOMPARE(panel->model->headerData(c, Qt::Horizontal).toString(), labels[c]);
        // Columns 6 and 7, the purchase link and the picture address, are hidden in the view only.
        // They stay in the model, so code can still read them for a row.
        QCOMPARE(view->isColumnHidden(c), c >= 6);
        QCOMPARE(view->horizontalHeader()->sectionResizeMode(c), QHeaderView::Stretch);
    }
    QVERIFY(!view->horizontalHeader()->isHidden());
    QVERIFY(!view->verticalHeader()->isHidden());
    QCOMPARE(view->selectionBehavior(), QAbstractItemView::SelectItems);
    QCOMPARE(view->selectionMode(), QAbstractItemView::SingleSelection);
    QCOMPARE(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    QVERIFY(view->showGrid());
    // Sorting stays off until the first fill. Enabling it on a QTableView sorts at once by the
    // header's current indicator, and that is where the sorted order checked in
    // merged_in_arrival_order_after_first_sort comes from.
    QVERIFY(!view->isSortingEnabled());
    QVERIFY(!view->horizontalHeader()->isSortIndicatorShown());
}

void SearchWindowTest::layout_tree() {
    auto panel = fresh_panel();
    QCOMPARE(panel->layout(), panel->qh_layout);
    QCOMPARE(panel->qh_layout->count(), 1);
    QCOMPARE(panel->qh_layout->itemAt(0)->widget(), panel->splitter);
    struct Pane {
        QSplitter* splitter;
        Qt::Orientation orientation;
        // Listed in splitter order, left to right or top to bottom, so a swapped pair of widgets
        // fails as well as a missing one.
        std::vector<QWidget*> children;
    };
    const std::vector<Pane> panes{
        {panel->splitter, Qt::Horizontal, {panel->splitter1, panel->splitter2}},
        {panel->splitter1,
         Qt::Vertical,
         {panel->search_text, panel->search_button, panel->search_button_more, panel->create_qrc_button,
          panel->about_button, panel->progress, panel->copy_tips1, panel->copy_tips2, panel->label_users_num,
          panel->pic_label, panel->splitter3}},
        {panel->splitter3, Qt::Horizontal, {panel->mini_win, panel->max_win, panel->btn_close}},
        {panel->splitter2, Qt::Horizontal, {panel->table_view}},
    };
    for (const Pane& p : panes) {
        QCOMPARE(p.splitter->orientation(), p.orientation);
        // The count is compared before the children. QCOMPARE leaves the function on a mismatch,
        // so the loop below cannot index past the expected list, and an extra widget is caught
        // here instead of being passed over.
        QCOMPARE(p.splitter->count(), int(p.children.size()));
        for (int i = 0; i < p.splitter->count(); ++i) {
            QCOMPARE(p.splitter->widget(i), p.children[std::size_t(i)]);
        }
    }
}

void SearchWindowTest::count_text_form_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << 0 << QStringLiteral("本次一共为您查找到  0  个商品");
    QTest::newRow("one") << 1 << QStringLiteral("本次一共为您查找到  1  个商品");
    QTest::newRow("full cycle") << 100 << QStringLiteral("本次一共为您查找到  100  个商品");
    QTest::newRow("many digits") << 123456 << QStringLiteral("本次一共为您查找到  123456  个商品");
}

// The expected texts are literals with two spaces on each side of the number and no digit
// grouping, as in 123456. rows_replaced_by_fewer builds its expected labels with count_text
// itself, so the wording has to be pinned independently here.
void SearchWindowTest::count_text_form() {
    QFETCH(int, n);
    QFETCH(QString, expected);
    QCOMPARE(count_text(n), expected);
}

void SearchWindowTest::empty_keyword_refused_data() {
    QTest::addColumn<bool>("use_continue");
    QTest::newRow("search") << false;
    QTest::newRow("continue") << true;
}

// An empty box shows the error box and nothing else changes: no page step, no bar, no worker, no refill.
void SearchWindowTest::empty_keyword_refused() {
    QFETCH(bool, use_continue);
    auto panel = fresh_panel();
    // search_item fills the table directly, without a cycle of five reports. The known row, like
    // the two values set below, differs from the start-up state, so a refill or a reset would
    // show.
    panel->search_item({row("京东", "甲", 5.0)});
    // 3 is neither the starting page 1 nor one step after it, so a return to the first page shows
    // as clearly as a step forward.
    tablelist::pagecount = 3;
    panel->progress->setValue(100);
    const QString label = panel->label_users_num->text();

    // The catcher must exist before the click. click() runs the handler before it returns, and a
    // modal box opened there would hold up the test until something closed it.
    test_support::ModalCatcher catcher;
    (use_continue ? panel->search_button_more : panel->search_button)->click();
    // Ends the test if no box appeared; the lines below dereference the optional, which is
    // undefined when it is empty.
    QVERIFY(catcher.seen().has_value());
    QCOMPARE(catcher.seen()->title, QStringLiteral("错误"));
    QCOMPARE(catcher.seen()->text, QStringLiteral("请在左上角的输入框\n输入搜索关键词"));
    QCOMPARE(catcher.seen()->icon, QMessageBox::Critical);

    QCOMPARE(tablelist::pagecount, 3LL);
    QCOMPARE(panel->progress->value(), 100);
    QVERIFY(buttons_enabled(*panel, true, true, true));
    QVERIFY(panel->Search_Thread_jd == nullptr);
    QCOMPARE(panel->model->rowCount(), 1);
    QCOMPARE(panel->model->index(0, 2).data().toString(), QStringLiteral("甲"));
    QCOMPARE(panel->label_users_num->text(), label);
}

// The fifth report completes a cycle, whichever it is; the four before it change only the bar and the list.
void SearchWindowTest::completes_on_fifth_report_only() {
    auto panel = fresh_panel();
    disable_buttons(*panel);
    const std::vector<ProductList> reports{
        {row("京东", "j1", 1), row("京东", "j2", 2)}, {}, {row("淘宝", "t1", 3)}, {row("抖音", "d1", 4)}, {}};
    std::vector<int> bar;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        panel->data_all_get(reports[i]);
        bar.push_back(panel->progress->value());
        if (i < 4) {
            // One row with a null item is still the table as constructed, so rows that have
            // already been reported must not appear early.
            QCOMPARE(panel->model->rowCount(), 1);
            QVERIFY(panel->model->item(0, 0) == nullptr);
            QVERIFY(buttons_enabled(*panel, false, false, false));
            // Rows gather in the shared list while an empty report adds none: the sizes after the
            // first four reports are 2, 2, 3 and 4.
            QCOMPARE(int(tablelist::list_all_thr.size()), i == 0 || i == 1 ? 2 : int(i) + 1);
        }
    }
    // Each report is worth 20, with or without rows: the empty second one still moves the bar from
    // 20 to 40, and the empty fifth one both reaches 100 and completes the cycle.
    QCOMPARE(bar, (std::vector<int>{20, 40, 60, 80, 100}));
    QCOMPARE(panel->model->rowCount(), 4);
    QVERIFY(buttons_enabled(*panel, true, true, true));
    // Completion empties the shared list and returns the shared counter to 0, ready for the next
    // five reports, while the visible bar stays at 100. The counter and the widget are separate
    // values and must not be expected to agree here.
    QVERIFY(tablelist::list_all_thr.empty());
    QCOMPARE(tablelist::progress_value, 0);
    QCOMPARE(panel->progress->value(), 100);
}

// The first fill sorts by the header's initial indicator (column 0); later fills keep the merged order.
void SearchWindowTest::merged_in_arrival_order_after_first_sort() {
    auto panel = fresh_panel();
    QHeaderView* header = panel->table_view->horizontalHeader();
    // Read before the first fill, so the expected order follows whatever direction the header
    // starts with instead of assuming ascending.
    const int section = header->sortIndicatorSection();
    const Qt::SortOrder order = header->sortIndicatorOrder();
    QCOMPARE(section, 0);

    deliver(
        *panel,
        {{row("京东", "a", 1)}, {row("拼多多", "b", 2)}, {row("淘宝", "c", 3)}, {}, {row("抖音", "d", 4)}});
    QVERIFY(panel->table_view->isSortingEnabled());
    QVERIFY(header->isSortIndicatorShown());
    QStringList sorted{"京东", "拼多多", "淘宝", "抖音"};
    // QString's < compares character codes, not pronunciation. Ascending gives 京东, 抖音, 拼多多, 淘宝,
    // while the rows arrive as 京东, 拼多多, 淘宝, 抖音. Arrival order matches neither direction, so a fill
    // that forgot to sort would fail.
    std::sort(sorted.begin(), sorted.end(), [order](const QString& a, const QString& b) {
        return order == Qt::AscendingOrder ? a < b : b < a;
    });
    QCOMPARE(column_texts(panel->model, 0), sorted);

    // A later cycle: rows stand as they arrived, the indicator is untouched.
    disable_buttons(*panel);
    // These platforms arrive as 淘宝, 京东, 抖音, 唯品会, which is sorted in neither direction, so a second
    // sort by column 0 would change the order of x, y, z, w. The view sorts when the indicator
    // changes or a sort is asked for, not when the model is refilled.
    deliver(
        *panel,
        {{row("淘宝", "x", 1), row("京东", "y", 2)}, {}, {row("抖音", "z", 3)}, {}, {row("唯品会", "w", 4)}});
    QCOMPARE(column_texts(panel->model, 2), (QStringList{"x", "y", "z", "w"}));
    QCOMPARE(header->sortIndicatorSection(), section);
    QCOMPARE(header->sortIndicatorOrder(), order);
}

void SearchWindowTest::rows_replaced_by_fewer() {
    auto panel = fresh_panel();
    deliver(*panel, {{row("京东", "old1", 1), row("京东", "old2", 2)},
                     {row("淘宝", "old3", 3)},
                     {row("抖音", "old4", 4)},
                     {},
                     {row("唯品会", "old5", 5)}});
    QCOMPARE(panel->model->rowCount(), 5);
    QCOMPARE(panel->label_users_num->text(), count_text(5));
    // Two rows follow five, so three old rows have to be removed and not merely overwritten from
    // the top. The empty first report also shows that the new rows do not depend on which report
    // brings them.
    deliver(*panel, {{}, {row("拼多多", "new1", 1)}, {}, {}, {row("拼多多", "new2", 2)}});
    QCOMPARE(panel->model->rowCount(), 2);
    QCOMPARE(panel->model->columnCount(), 8);
    QCOMPARE(panel->users_num, 2);
    QCOMPARE(panel->label_users_num->text(), count_text(panel->model->rowCount()));
    for (const QString& goods : column_texts(panel->model, 2)) {
        QVERIFY2(goods.startsWith(QStringLiteral("new")), qPrintable(goods));
    }
    // The refill must keep the columns as they were. QStandardItemModel::clear, for example, would
    // drop the header labels along with the rows, and rebuilt columns could lose their hidden
    // state.
    QCOMPARE(panel->model->headerData(4, Qt::Horizontal).toString(), QStringLiteral("实际价格"));
    QVERIFY(panel->table_view->isColumnHidden(6) && panel->table_view->isColumnHidden(7));
}

void SearchWindowTest::cell_kinds_data() {
    // The kind travels as a plain int, which Qt Test can store without registering the enum;
    // cell_kinds casts it back.
    QTest::addColumn<int>("kind");  // getdata::Field::Kind
    QTest::addColumn<QString>("payload");
    QTest::addColumn<int>("type");  // QMetaType of the display role; 0 for none
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("shown");  // the text the cell shows, whatever the locale
    using K = Field::Kind;
    QTest::newRow("text") << int(K::Text) << "小米 手机" << int(QMetaType::QString) << QVariant("小米 手机")
                          << "小米 手机";
    // Empty text is a value: the cell holds a QString of length 0. That differs from the absent
    // row below, whose cell holds no data, though both show nothing.
    QTest::newRow("empty text") << int(K::Text) << "" << int(QMetaType::QString) << QVariant(QString(""))
                                << "";
    QTest::newRow("real") << int(K::Real) << "19.9" << int(QMetaType::Double) << QVariant(19.9) << "19.9";
    // Seven digits are enough to expose both grouping, as in 1,234,567, and the exponent form that
    // a six-digit default format would give.
    QTest::newRow("real thousands") << int(K::Real) << "1234567" << int(QMetaType::Double)
                                    << QVariant(1234567.0) << "1234567";
    QTest::newRow("absent") << int(K::Absent) << "" << 0 << QVariant() << "";
    QTest::newRow("whole") << int(K::Whole) << "1234567890123" << int(QMetaType::LongLong)
                           << QVariant(qlonglong(1234567890123)) << "1234567890123";
    QTest::newRow("whole negative") << int(K::Whole) << "-7" << int(QMetaType::LongLong)
                                    << QVariant(qlonglong(-7)) << "-7";
    // The lowest 64-bit value has no positive counterpart: its digits without the sign are one
    // more than the maximum 9223372036854775807. Reading the digits first and negating afterwards
    // would overflow.
    QTest::newRow("whole 64-bit limits")
        << int(K::Whole) << "-9223372036854775808" << int(QMetaType::LongLong)
        << QVariant(std::numeric_limits<qlonglong>::min()) << "-9223372036854775808";
    // One past the 64-bit maximum, so the cell falls back to a double. The value is 2 to the power
    // 63, which a double holds exactly, and the shown digits therefore equal the payload.
    QTest::newRow("whole past 64 bits") << int(K::Whole) << "9223372036854775808" << int(QMetaType::Double)
                                        << QVariant(9223372036854775808.0) << "9223372036854775808";
    // A double cannot hold these 30 digits. The cell shows the exact decimal value of the nearest
    // double, which agrees with the payload for the first 17 digits and differs after them.
    QTest::newRow("whole too long") << int(K::Whole) << "123456789012345678901234567890"
                                    << int(QMetaType::Double) << QVariant(1.2345678901234568e29)
                                    << "123456789012345677877719597056";
    // Four hundred sevens are about 7.8e399, beyond the largest double of about 1.8e308. The
    // digits are then kept as bytes, so the cell shows them unchanged instead of infinity.
    const QString digits400(400, QLatin1Char('7'));
    QTest::newRow("whole past a double") << int(K::Whole) << digits400 << int(QMetaType::QByteArray)
                                         << QVariant(digits400.toLatin1()) << digits400;
    QTest::newRow("number") << int(K::Number) << "2.5e1" << int(QMetaType::Double) << QVariant(25.0) << "25";
    // The exponent lies far below a double's range, but the value is exactly zero, so nothing is
    // lost and it stays a number. Contrast 1e-400 further down, which would turn into zero and is
    // kept as its written text.
    QTest::newRow("number zero") << int(K::Number) << "0.0e-999" << int(QMetaType::Double) << QVariant(0.0)
                                 << "0";
    // The smallest positive double is still not zero, so it stays numeric. It marks the border to
    // the text fallback for smaller values.
    QTest::newRow("number subnormal")
        << int(K::Number) << "5e-324" << int(QMetaType::Double)
        << QVariant(std::numeric_limits<double>::denorm_min())
        << QString::fromStdString(getdata::decimal_text(4.9406564584124654e-324));
    QTest::newRow("number past a double") << int(K::Number) << "1e400" << int(QMetaType::QByteArray)
                                          << QVariant(QByteArray("1e400")) << "1e400";
    QTest::newRow("number under a double") << int(K::Number) << "1e-400" << int(QMetaType::QByteArray)
                                           << QVariant(QByteArray("1e-400")) << "1e-400";
    QTest::newRow("true") << int(K::Bool) << "true" << int(QMetaType::Bool) << QVariant(true) << "true";
    QTest::newRow("false") << int(K::Bool) << "false" << int(QMetaType::Bool) << QVariant(false) << "false";
    // JSON arrays and objects use the same byte-array form as numbers that do not fit a double, so
    // the cell shows the source text as it was written.
    QTest::newRow("json array") << int(K::Json) << "[1,\"a\"]" << int(QMetaType::QByteArray)
                                << QVariant(QByteArray("[1,\"a\"]")) << "[1,\"a\"]";
    QTest::newRow("json object") << int(K::Json) << "{\"k\":1}" << int(QMetaType::QByteArray)
                                 << QVariant(QByteArray("{\"k\":1}")) << "{\"k\":1}";
}

// What each kind of field puts into its cell; every cell is centred.
void SearchWindowTest::cell_kinds() {
    QFETCH(int, kind);
    QFETCH(QString, payload);
    QFETCH(int, type);
    QFETCH(QVariant, value);
    QFETCH(QString, shown);
    // A default-constructed Field is the absent one, which is why the Absent case below has
    // nothing to assign.
    Field f;
    const std::string s = payload.toStdString();
    switch (Field::Kind(kind)) {
        case Field::Kind::Text:
            f = Field::text(s);
            break;
        case Field::Kind::Real:
            f = Field::real(payload.toDouble());
            break;
        case Field::Kind::Whole:
            f = Field::whole(s);
            break;
        case Field::Kind::Number:
            f = Field::number(s);
            break;
        case Field::Kind::Bool:
            f = Field::boolean(s == "true");
            break;
        case Field::Kind::Json:
            f = Field::json(s);
            break;
        case Field::Kind::Absent:
            break;
    }
    auto panel = fresh_panel();
    ProductRow r = row("京东", "g", 1);
    r[getdata::col_sales_tip] = f;
    panel->search_item({r});
    QStandardItem* item = panel->model->item(0, getdata::col_sales_tip);
    // Even an absent field gets an item, since the item carries the centring checked at the end;
    // only its display data is missing.
    QVERIFY(item != nullptr);
    const QVariant data = item->data(Qt::DisplayRole);
    // The type is compared on its own because comparing two QVariants may convert between types,
    // so equal values alone would not prove that the cell holds, say, a qlonglong and not a
    // double.
    QCOMPARE(data.userType(), type == 0 ? int(QMetaType::UnknownType) : type);
    if (type != 0) {
        QCOMPARE(data, value);
    }
    // Locales that group digits and write a decimal comma: the cell shows the same text in each.
    for (const QLocale& locale : {QLocale(QLocale::English, QLocale::UnitedStates),
                                  QLocale(QLocale::German, QLocale::Germany), QLocale::c()}) {
        // Qt's stock delegate would format a double by the view's locale, for instance 19,9 in
        // German. The panel's delegate has to give the same text in all three, and shown_text
        // picks up the locale set here.
        panel->table_view->setLocale(locale);
        QCOMPARE(shown_text(*panel->table_view, 0, getdata::col_sales_tip), shown);
    }
    for (int c = 0; c < 8; ++c) {
        QCOMPARE(panel->model->item(0, c)->textAlignment(), Qt::AlignCenter);
    }
}

// Absent fields give cells without data, never a placeholder; a shorter row leaves the cells it lacks empty.
void SearchWindowTest::absent_and_missing_fields_hold_no_data() {
    auto panel = fresh_panel();
    ProductRow absent = row("淘宝", nullptr, 3, nullptr, nullptr, nullptr);
    // Three fields out of eight, so this row ends after the goods name and has nothing for columns
    // 3 to 7. The row before it has all eight fields, four of them absent.
    ProductRow shorter{Field::text("抖音"), Field::text("店"), Field::text("短")};
    disable_buttons(*panel);
    deliver(*panel, {{row("京东", "完整", 1)}, {absent}, {shorter}, {}, {}});
    QCOMPARE(panel->user_info_num, 8);
    QCOMPARE(panel->model->rowCount(), 3);
    QCOMPARE(panel->model->columnCount(), 8);
    // The first fill sorts by platform, so a row's position is not its arrival position and has to
    // be looked up. indexOf gives -1 for a platform that is not there, which the loop checks
    // before it uses the result.
    auto row_of = [&](const char* platform) {
        const QStringList platforms = column_texts(panel->model, 0);
        return platforms.indexOf(QString::fromUtf8(platform));
    };
    struct Case {
        const char* platform;
        int column;
    };
    const std::vector<Case> empty_cells{
        {"淘宝", getdata::col_shop_name},     {"淘宝", getdata::col_goods_name},
        {"淘宝", getdata::col_purchase_link}, {"淘宝", getdata::col_thumbnail},
        {"抖音", getdata::col_market_price},  {"抖音", getdata::col_price},
        {"抖音", getdata::col_purchase_link}, {"抖音", getdata::col_thumbnail},
    };
    for (const Case& c : empty_cells) {
        const int r = row_of(c.platform);
        QVERIFY(r >= 0);
        // An invalid QVariant means no data at all. An empty string or a zero would be valid and
        // fail here, so a missing price cannot pass as 0.
        const QVariant shown = panel->model->index(r, c.column).data(Qt::DisplayRole);
        QVERIFY2(!shown.isValid(), qPrintable(QStringLiteral("%1 column %2: %3")
                                                  .arg(QString::fromUtf8(c.platform))
                                                  .arg(c.column)
                                                  .arg(shown.toString())));
    }
    // Fields that are present must stay in their own columns beside the absent ones: the price is
    // still 3 although the goods name before it is missing.
    QCOMPARE(panel->model->index(row_of("淘宝"), getdata::col_price).data().toDouble(), 3.0);
    QCOMPARE(panel->model->index(row_of("京东"), getdata::col_goods_name).data().toString(),
             QStringLiteral("完整"));
}

// Prices are numbers in the display role, so the header click sorts them by value, not as text; they show as
// the share text writes them, whatever the locale.
void SearchWindowTest::price_sorts_by_value() {
    auto panel = fresh_panel();
    panel->table_view->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    panel->show();
    // The click below needs a header that has been laid out, because its target is computed from
    // the section's position on screen.
    QVERIFY(QTest::qWaitForWindowExposed(panel.get()));
    deliver(*panel, {{row("京东", "a", 1204.5)},
                     {row("京东", "b", 9.9)},
                     {row("京东", "c", 1234567)},
                     {},
                     {row("京东", "d", 1300)}});
    QHeaderView* header = panel->table_view->horizontalHeader();
    const int x = header->sectionViewportPosition(getdata::col_price) + 5;
    // The event goes to the header's viewport, since a QHeaderView is a scroll area and handles
    // mouse input there. The x value lies 5 pixels inside the price section.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
    QCOMPARE(header->sortIndicatorSection(), int(getdata::col_price));
    // By value the order is 9.9, 1204.5, 1300, 1234567, that is b, a, d, c. Sorted as text it
    // would be a, c, d, b, because "9.9" comes after everything that starts with 1. Which
    // direction a first click gives is left open, so the list is reversed for descending.
    QStringList expected{"b", "a", "d", "c"};
    if (header->sortIndicatorOrder() == Qt::DescendingOrder) {
        std::reverse(expected.begin(), expected.end());
    }
    QCOMPARE(column_texts(panel->model, 2), expected);
    // Fixes the direction whatever the click chose, so that the rows line up with the two
    // ascending price lists below.
    panel->table_view->sortByColumn(getdata::col_price, Qt::AscendingOrder);
    QCOMPARE(column_texts(panel->model, 2), (QStringList{"b", "a", "d", "c"}));
    // row() makes the market price ten more than the price.
    const QStringList prices{"9.9", "1204.5", "1300", "1234567"};
    const QStringList market_prices{"19.9", "1214.5", "1310", "1234577"};
    for (int r = 0; r < 4; ++r) {
        QCOMPARE(shown_text(*panel->table_view, r, getdata::col_price), prices[r]);
        QCOMPARE(shown_text(*panel->table_view, r, getdata::col_market_price), market_prices[r]);
    }
}

// Nothing found anywhere: the box, Search and Continue back, the QR button off, the table as it was.
void SearchWindowTest::five_empty_reports() {
    auto panel = fresh_panel();
    // Fills the table with a recognisable row first, so "unchanged" can be told apart from the
    // empty table of a new window.
    deliver(*panel, {{row("京东", "keep", 1)}, {}, {}, {}, {}});
    const QString label = panel->label_users_num->text();
    disable_buttons(*panel);

    // Must be in place before the reports, because the box opens inside the fifth data_all_get
    // call.
    test_support::ModalCatcher catcher;
    const std::vector<int> bar = deliver(*panel, {{}, {}, {}, {}, {}});
    QVERIFY(catcher.seen().has_value());
    QCOMPARE(catcher.seen()->title, QStringLiteral("温馨提示"));
    QCOMPARE(catcher.seen()->text, QStringLiteral("非常抱歉没有为您找到相关商品"));
    QCOMPARE(bar, (std::vector<int>{20, 40, 60, 80, 100}));
    // The QR button stays off even though the old row is still in the table; a later cycle that
    // finds rows turns it on again, as the end of this test shows.
    QVERIFY(buttons_enabled(*panel, true, true, false));
    QCOMPARE(panel->model->rowCount(), 1);
    QCOMPARE(panel->model->index(0, 2).data().toString(), QStringLiteral("keep"));
    QCOMPARE(panel->label_users_num->text(), label);
    QCOMPARE(panel->users_num, 1);
    QVERIFY(tablelist::list_all_thr.empty());
    QCOMPARE(tablelist::progress_value, 0);

    // The next cycle starts from nothing and counts its five reports again.
    disable_buttons(*panel);
    QCOMPARE(deliver(*panel, {{}, {}, {row("抖音", "next", 1)}, {}, {}}),
             (std::vector<int>{20, 40, 60, 80, 100}));
    QCOMPARE(column_texts(panel->model, 2), QStringList{"next"});
    QVERIFY(buttons_enabled(*panel, true, true, true));
}

void SearchWindowTest::one_platform_empty() {
    auto panel = fresh_panel();
    // Here the catcher proves the absence of a box: one platform without rows is no reason for a
    // message while others found some.
    test_support::ModalCatcher catcher;
    deliver(*panel, {{row("京东", "a", 1)},
                     {row("拼多多", "b", 2), row("拼多多", "c", 3)},
                     {},
                     {row("唯品会", "d", 4)},
                     {row("抖音", "e", 5)}});
    QVERIFY(!catcher.seen().has_value());
    QCOMPARE(panel->model->rowCount(), 5);
    QCOMPARE(panel->label_users_num->text(), QStringLiteral("本次一共为您查找到  5  个商品"));
    QVERIFY(!column_texts(panel->model, 0).contains(QStringLiteral("淘宝")));
    QCOMPARE(panel->progress->value(), 100);
}

namespace {

using tablelist::PlatformReport;

// The box of a cycle in which every platform failed, for the reason the first of them gave.
QString service_failure_text(const QString& reason) {
    return QStringLiteral("无法连接推广服务，或推广服务的应答无法读取，请稍后再试。\n原因：") + reason;
}

// Builds a report that failed, by default without rows. The kind is the same throughout, so the
// tests tell failures apart by the reason text alone; rows can be added for a search that broke
// off partway.
PlatformReport failure(const char* reason, ProductList rows = {}) {
    return PlatformReport(std::move(rows), getdata::Failure{getdata::FailureKind::unreachable, reason});
}

// The three ways a finished cycle can end. They exclude one another, and rows win over both boxes.
enum class Outcome { rows, no_results_box, service_failure_box };

}  // namespace

// Lets Qt Test store the enum in a data column. The macro has to stand at global scope, outside
// the unnamed namespace, and before the first addColumn<Outcome>.
Q_DECLARE_METATYPE(Outcome)

void SearchWindowTest::failed_platforms_data() {
    QTest::addColumn<QList<PlatformReport>>("reports");
    QTest::addColumn<Outcome>("outcome");
    QTest::addColumn<QString>("reason");  // the reason the failure box gives
    // Five different reasons, so the expected text shows that the first to arrive is the one named
    // and not the last.
    QTest::newRow("all five failed") << QList<PlatformReport>{failure("原因一"), failure("原因二"),
                                                              failure("原因三"), failure("原因四"),
                                                              failure("原因五")}
                                     << Outcome::service_failure_box << "原因一";
    QTest::newRow("all five failed, all for one reason")
        << QList<PlatformReport>{failure("无法连接"), failure("无法连接"), failure("无法连接"),
                                 failure("无法连接"), failure("无法连接")}
        << Outcome::service_failure_box << "无法连接";
    QTest::newRow("four failed, one found nothing") << QList<PlatformReport>{failure("原因一"),
                                                                             failure("原因二"),
                                                                             {},
                                                                             failure("原因四"),
                                                                             failure("原因五")}
                                                    << Outcome::no_results_box << "";
    // The platform that answered comes last, so four failures in a row must not settle the outcome
    // before the fifth report is in.
    QTest::newRow("four failed, the last found nothing") << QList<PlatformReport>{failure("原因一"),
                                                                                  failure("原因二"),
                                                                                  failure("原因三"),
                                                                                  failure("原因四"),
                                                                                  {}}
                                                         << Outcome::no_results_box << "";
    QTest::newRow("four failed, one found rows") << QList<PlatformReport>{failure("原因一"),
                                                                          {{row("拼多多", "b", 2)}},
                                                                          failure("原因三"),
                                                                          failure("原因四"),
                                                                          failure("原因五")}
                                                 << Outcome::rows << "";
    // Rows together with a reason: a search cut short still found something.
    QTest::newRow("all five cut short, one with rows")
        << QList<PlatformReport>{failure("原因一"), failure("原因二"), failure("原因三"),
                                 failure("中途断开", {row("抖音", "d", 4)}), failure("原因五")}
        << Outcome::rows << "";
}

// The failure box only when no platform answered at all, with the reason of the first failure to arrive;
// any platform that answered, even with nothing, gives the usual outcome.
void SearchWindowTest::failed_platforms() {
    QFETCH(QList<PlatformReport>, reports);
    QFETCH(Outcome, outcome);
    QFETCH(QString, reason);
    auto panel = fresh_panel();
    deliver(*panel, {{row("京东", "keep", 1)}, {}, {}, {}, {}});
    const QString label = panel->label_users_num->text();
    disable_buttons(*panel);

    test_support::ModalCatcher catcher;
    std::vector<int> bar;
    for (const PlatformReport& r : reports) {
        panel->data_all_get(r);
        bar.push_back(panel->progress->value());
    }
    QCOMPARE(bar, (std::vector<int>{20, 40, 60, 80, 100}));
    QVERIFY(tablelist::list_all_thr.empty());
    QCOMPARE(tablelist::progress_value, 0);
    // Only the rows outcome replaces the table, so it returns from inside the switch. Both box
    // outcomes go on to the shared checks below, which expect the old row and the old label.
    switch (outcome) {
        case Outcome::rows:
            QVERIFY(!catcher.seen().has_value());
            QVERIFY(buttons_enabled(*panel, true, true, true));
            QVERIFY(!column_texts(panel->model, 2).contains(QStringLiteral("keep")));
            return;
        case Outcome::no_results_box:
            QVERIFY(catcher.seen().has_value());
            QCOMPARE(catcher.seen()->title, QStringLiteral("温馨提示"));
            QCOMPARE(catcher.seen()->text, QStringLiteral("非常抱歉没有为您找到相关商品"));
            break;
        case Outcome::service_failure_box:
            QVERIFY(catcher.seen().has_value());
            QCOMPARE(catcher.seen()->title, QStringLiteral("连接失败"));
            QCOMPARE(catcher.seen()->icon, QMessageBox::Critical);
            QCOMPARE(catcher.seen()->text, service_failure_text(reason));
            break;
    }
    // As after a cycle that found nothing: Search and Continue back, the QR button off, the table as it was.
    QVERIFY(buttons_enabled(*panel, true, true, false));
    QCOMPARE(column_texts(panel->model, 2), QStringList{"keep"});
    QCOMPARE(panel->label_users_num->text(), label);
}

// A cycle that failed leaves nothing behind: the next one that finds nothing says so, not that it failed,
// and a cycle that fails after it names its own first reason.
void SearchWindowTest::failures_do_not_outlive_their_cycle() {
    auto panel = fresh_panel();
    std::optional<test_support::BoxSeen> seen;
    // Each cycle gets a catcher of its own, and its result is copied out before the catcher is
    // destroyed. seen therefore describes the last cycle only and is empty if that cycle opened no
    // box.
    const auto cycle = [&](const std::vector<PlatformReport>& reports) {
        test_support::ModalCatcher catcher;
        for (const PlatformReport& r : reports) {
            panel->data_all_get(r);
        }
        seen = catcher.seen();
    };
    // Four failures, then a platform that answered: the failures must not count towards the next cycle.
    cycle({failure("甲"), failure("乙"), failure("丙"), failure("丁"), {}});
    QVERIFY(seen.has_value());
    QCOMPARE(seen->title, QStringLiteral("温馨提示"));
    // The failure count and the first reason are shared state like the list, so the end of a cycle
    // has to clear them even when the outcome was not the failure box.
    QCOMPARE(tablelist::failed_reports, 0);
    QVERIFY(tablelist::first_failure.isEmpty());

    // The first reason must be 戊. A reason kept from the cycle before would put 甲 into the box
    // instead.
    cycle({failure("戊"), failure("己"), failure("庚"), failure("辛"), failure("壬")});
    QVERIFY(seen.has_value());
    QCOMPARE(seen->text, service_failure_text(QStringLiteral("戊")));
    QCOMPARE(tablelist::failed_reports, 0);
    QVERIFY(tablelist::first_failure.isEmpty());

    // Follows a cycle in which all five failed. If that count of five survived, these five empty
    // answers would be reported as a lost connection.
    cycle({{}, {}, {}, {}, {}});
    QVERIFY(seen.has_value());
    QCOMPARE(seen->title, QStringLiteral("温馨提示"));

    cycle({failure("子"), failure("丑"), failure("寅"), failure("卯"), failure("辰")});
    QVERIFY(seen.has_value());
    QCOMPARE(seen->text, service_failure_text(QStringLiteral("子")));
}

// A worker's call whose work throws still ends in a report that carries a failure, never in an empty one that
// would read as "nothing found": the client's call is the worker's one catch boundary, and running out of
// memory has its reason without an allocation.
void SearchWindowTest::thrown_calls_report_a_failure() {
    const getdata::Settings s{"http://127.0.0.1:9", "518006", "2718"};
    // The call handed to report_of is noexcept, so an exception that escaped search_with would end
    // the whole program through std::terminate. Reaching the checks at all shows that search_with
    // turned it into a result.
    const auto report_with = [&](const getdata::Exchange& exchange) {
        return tablelist::report_of(
            [&]() noexcept { return getdata::search_with(s, getdata::Platform::Jd, 1, 20, "k", exchange); });
    };
    const auto thrown = [&](auto exception) {
        return report_with(
            [&](std::string_view, const std::string&) -> getdata::http::Response { throw exception; });
    };
    // The int matters as much as the runtime_error: a handler for std::exception alone would miss
    // it, so both kinds of throw must end in internal_error.
    for (const PlatformReport& r : {thrown(std::runtime_error("injected")), thrown(42)}) {
        QVERIFY(r.failed());
        QVERIFY(r.failure->kind == getdata::FailureKind::internal_error);
    }
    // Created before allocations are refused, so that building the callable is not what runs out
    // of memory.
    const getdata::Exchange never = [](std::string_view, const std::string&) {
        return getdata::http::Response();
    };
    // Declared outside the inner block so that the report survives it. The checks come after the
    // block, when memory can be had again, since the test framework may allocate too.
    std::optional<PlatformReport> out_of_memory;
    {
        test_support::RefusedAllocations refused;
        out_of_memory.emplace(report_with(never));  // its request's body is an allocation, refused
    }
    QVERIFY(out_of_memory->failed());
    QVERIFY(out_of_memory->failure->kind == getdata::FailureKind::out_of_memory);
    // Held in the string object itself, not in memory of the heap.
    const std::string& text = out_of_memory->failure->text;
    // Tests whether the characters lie within the bytes of the string object, which is true for a
    // short string kept in its inline buffer. The range covers the whole object because the
    // position of that buffer depends on the library.
    const auto* object = reinterpret_cast<const char*>(&text);
    QVERIFY(text.data() >= object && text.data() < object + sizeof text);

    getdata::CallResult failed;
    failed.failure = getdata::Failure{getdata::FailureKind::service_refused, "推广服务拒绝了搜索请求"};
    // A failure that the client returns without throwing must pass through report_of unchanged.
    // Its kind differs from the two above, so a replaced kind would show in the comparison.
    const PlatformReport reported = tablelist::report_of([&]() noexcept { return failed; });
    QVERIFY(reported.failure == failed.failure);
}

// Creates the application object that widgets need and runs the slots. The moc include after it is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(SearchWindowTest)
#include "search_window_test.moc"
