// Construction of the main window: the table, then the controls, then the layout, each in small steps that
// run in a fixed order. Later steps rely on earlier ones (hiding columns needs the model's eight columns).
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <initializer_list>

#include <mihuotong/config.h>

#include "desktop_app.h"
#include "getdata/product_row.h"
#include "tablelist.h"
#include "thread_release.h"

// Numbers are shown as the share text and the command line write them, whatever the locale: Qt's own text
// for a double follows it ("1,300", "1.204,5") and keeps six digits ("1.23457e+06"), and a whole number gets
// group separators. The cell keeps its number, which is what the table sorts by.
std::optional<QString> tablelist::number_text(const QVariant& value) {
    switch (value.userType()) {
        case QMetaType::Double:
            return QString::fromStdString(getdata::decimal_text(value.toDouble()));
        case QMetaType::LongLong:
            return QString::number(value.toLongLong());
        default:
            return std::nullopt;
    }
}

namespace {

class NumberDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QString displayText(const QVariant& value, const QLocale& locale) const override {
        return tablelist::number_text(value).value_or(QStyledItemDelegate::displayText(value, locale));
    }
};

}  // namespace

QString count_text(int n) {
    return QStringLiteral("本次一共为您查找到  ") + QString::number(n) + QStringLiteral("  ") +
           QStringLiteral("个商品");
}

QTableViewPanel::QTableViewPanel(const getdata::ProductList& users_data) : QWidget(nullptr) {
    // Reports cross from the worker threads by queued delivery, which copies them.
    qRegisterMetaType<tablelist::PlatformReport>();
    setFont(tablelist::window_font(12));
    system_move = tablelist::moves_through_window_system(QGuiApplication::platformName());
    users_num = static_cast<int>(users_data.size());
    user_info_num = users_data.empty() ? 0 : static_cast<int>(users_data.front().size());
    init_ui();
    main();
}

QTableViewPanel::~QTableViewPanel() {
    tablelist::release_when_finished(Search_Thread_jd);
    tablelist::release_when_finished(Search_Thread_pdd);
    tablelist::release_when_finished(Search_Thread_tb);
    tablelist::release_when_finished(Search_Thread_vip);
    tablelist::release_when_finished(Search_Thread_douyin);
    tablelist::release_when_finished(Copy_Thread_1);
    tablelist::release_when_finished(Qrc_Thread_1);
    tablelist::release_when_finished(Poster_Thread_1);
}

void QTableViewPanel::init_ui() {
    resize(1280, 768);
    setWindowTitle(QStringLiteral("觅货通v") + QLatin1String(mihuotong::config::version));
}

void QTableViewPanel::main() {
    set_table_attribute();
    set_component();
    set_panel_layout();
    set_row_menu();
    set_keyboard();
    set_accessible_names();
}

void QTableViewPanel::set_table_attribute() {
    set_table_column_row();
    set_table_header();
    set_table_v();
    set_table_size();
    set_table_select();
    set_table_select_mode();
    set_table_header_visible();
    set_table_edit_trigger();
    show_table_grid();
    set_table_header_font_color();
}

void QTableViewPanel::set_table_column_row() {
    model = new QStandardItemModel(users_num, user_info_num, this);
}

void QTableViewPanel::set_table_header() {
    column_name.clear();
    for (const std::string_view heading : getdata::column_headings) {
        column_name << QString::fromUtf8(heading.data(), static_cast<int>(heading.size()));
    }
    model->setHorizontalHeaderLabels(column_name);
}

void QTableViewPanel::set_table_v() {
    table_view = new QTableView;
    table_view->setModel(model);
    table_view->setItemDelegate(new NumberDelegate(table_view));
}

void QTableViewPanel::set_table_size() {
    table_view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table_view->setColumnHidden(getdata::col_thumbnail, true);
    table_view->setColumnHidden(getdata::col_purchase_link, true);
    table_view->verticalHeader()->hide();
}

void QTableViewPanel::set_table_select() {
    table_view->setSelectionBehavior(QAbstractItemView::SelectItems);
}

void QTableViewPanel::set_table_select_mode() {
    table_view->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(table_view, &QTableView::doubleClicked, this, &QTableViewPanel::thread_copy);
    connect(table_view, &QTableView::clicked, this, &QTableViewPanel::get_cell_tip);
    connect(table_view, &QTableView::clicked, this, &QTableViewPanel::open_item_pic);
}

void QTableViewPanel::set_table_header_visible() {
    table_view->verticalHeader()->setVisible(true);
    table_view->horizontalHeader()->setVisible(true);
}

void QTableViewPanel::set_table_edit_trigger() {
    table_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
}

void QTableViewPanel::show_table_grid() {
    table_view->setShowGrid(true);
}

void QTableViewPanel::set_table_header_font_color() {
    table_view->horizontalHeader()->setFont(tablelist::window_font(13, QFont::Bold));
}

void QTableViewPanel::set_component() {
    qpbar();

    QPalette palette;
    palette.setColor(QPalette::Text, QColor(QStringLiteral("red")));
    search_text = new QLineEdit;
    search_text->setPalette(palette);
    search_text->setAlignment(Qt::AlignCenter);

    search_button = new QPushButton(QStringLiteral("搜索"));
    connect(search_button, &QPushButton::clicked, this, &QTableViewPanel::click_search);
    // Enter goes through the button, so a disabled button refuses it too.
    connect(search_text, &QLineEdit::returnPressed, search_button, &QPushButton::click);
    connect(search_text, &QLineEdit::textEdited, this, &QTableViewPanel::prepare_http);

    search_button_more = new QPushButton(QStringLiteral("继续搜索"));
    connect(search_button_more, &QPushButton::clicked, this, &QTableViewPanel::click_next);

    create_qrc_button = new QPushButton(QStringLiteral("二维码生成"));
    connect(create_qrc_button, &QPushButton::clicked, this, &QTableViewPanel::thread_qrc);

    about_button = new QPushButton(QStringLiteral("使用说明"));
    connect(about_button, &QPushButton::clicked, this, &QTableViewPanel::showDialog);

    copy_tips1 = new QLabel(QStringLiteral("暂未复制任何内容！"));
    copy_tips2 = new QLabel;
    copy_tips2->setWordWrap(true);
    label_users_num = new QLabel(count_text(users_num));

    btn_close = new QPushButton(QStringLiteral("关闭"));
    connect(btn_close, &QPushButton::clicked, this, &QTableViewPanel::close_window);
    btn_close->setFixedSize(80, 32);

    mini_win = new QPushButton(QStringLiteral("最小化"));
    connect(mini_win, &QPushButton::clicked, this, &QTableViewPanel::mini_window);
    mini_win->setFixedSize(80, 32);

    max_win = new QPushButton(QStringLiteral("最大化"));
    connect(max_win, &QPushButton::clicked, this, &QTableViewPanel::max_window);
    max_win->setFixedSize(80, 32);

    pic_label = new QLabel;
    pic_label->setFixedWidth(256);
    pic_label->setFixedHeight(256);
}

void QTableViewPanel::qpbar() {
    progress = new QProgressBar;
    progress->setRange(0, 100);
    progress->setValue(0);
}

void QTableViewPanel::set_panel_layout() {
    qh_layout = new QHBoxLayout;
    splitter = new QSplitter(Qt::Horizontal);

    splitter1 = new QSplitter(Qt::Vertical);
    const std::initializer_list<QWidget*> controls{
        search_text, search_button, search_button_more, create_qrc_button, about_button,
        progress,    copy_tips1,    copy_tips2,         label_users_num,   pic_label};
    for (QWidget* w : controls) {
        splitter1->addWidget(w);
    }
    splitter3 = new QSplitter(Qt::Horizontal);
    splitter3->addWidget(mini_win);
    splitter3->addWidget(max_win);
    splitter3->addWidget(btn_close);
    splitter1->addWidget(splitter3);

    splitter2 = new QSplitter(Qt::Horizontal);
    splitter2->addWidget(table_view);

    splitter->addWidget(splitter1);
    splitter->addWidget(splitter2);
    qh_layout->addWidget(splitter);
    setLayout(qh_layout);
}

// Tab walks the controls column from top to bottom, then the table as one stop (the arrow keys move inside
// it), and round again.
void QTableViewPanel::set_keyboard() {
    table_view->setTabKeyNavigation(false);
    const std::initializer_list<QWidget*> order{search_text,       search_button, search_button_more,
                                                create_qrc_button, about_button,  mini_win,
                                                max_win,           btn_close,     table_view};
    for (auto w = order.begin(); w + 1 != order.end(); ++w) {
        setTabOrder(*w, *(w + 1));
    }
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_F), QKeySequence(Qt::CTRL | Qt::Key_L)}) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, &QTableViewPanel::focus_keyword);
    }
}

// Names for a screen reader where the visible text does not give one (buttons and labels are named by their
// texts, which Qt keeps up to date), and descriptions where a name alone does not tell what a control does.
void QTableViewPanel::set_accessible_names() {
    search_text->setAccessibleName(QStringLiteral("商品关键词"));
    search_text->setAccessibleDescription(QStringLiteral("输入要搜索的商品，按回车键搜索"));
    search_button->setAccessibleDescription(QStringLiteral("搜索关键词的第一页商品"));
    search_button_more->setAccessibleDescription(QStringLiteral("搜索关键词的下一页商品"));
    create_qrc_button->setAccessibleDescription(QStringLiteral("为表格当前行的购买链接生成二维码"));
    about_button->setAccessibleDescription(QStringLiteral("显示软件的使用说明"));
    progress->setAccessibleName(QStringLiteral("搜索进度"));
    copy_tips2->setAccessibleDescription(QStringLiteral("最近复制的内容"));
    label_users_num->setAccessibleDescription(QStringLiteral("本次搜索找到的商品数"));
    pic_label->setAccessibleName(QStringLiteral("商品图片"));
    table_view->setAccessibleName(QStringLiteral("搜索结果"));
    table_view->setAccessibleDescription(
        QStringLiteral("回车或空格显示单元格内容和商品图片，Ctrl+C 复制单元格，菜单键打开行菜单"));
    mini_win->setAccessibleDescription(QStringLiteral("最小化窗口"));
    max_win->setAccessibleDescription(QStringLiteral("最大化窗口"));
    btn_close->setAccessibleDescription(QStringLiteral("退出软件"));
}
