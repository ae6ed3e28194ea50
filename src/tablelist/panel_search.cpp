// The search cycle: five platform workers per click, their reports merged on the GUI thread in the order
// they arrive, and the table refilled once the fifth report is in.
#include <QByteArray>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTableView>
#include <QThreadPool>
#include <QVariant>

#include "focus_return.h"
#include "getdata/http.h"
#include "tablelist.h"
#include "thread_release.h"

namespace tablelist {
QString search_text;
long long pagecount = 1;
const long long pagenum = 20;
getdata::ProductList list_all_thr;
int progress_value = 0;
int failed_reports = 0;
QString first_failure;

namespace {
// Back to idle: the next cycle starts from nothing.
void end_cycle() {
    list_all_thr.clear();
    progress_value = 0;
    failed_reports = 0;
    first_failure.clear();
}
}  // namespace

void reset_state() {
    search_text.clear();
    pagecount = 1;
    end_cycle();
}
}  // namespace tablelist

namespace {

// Every report adds this much; the fifth report of a cycle brings the bar to its end.
constexpr int progress_step = 20;
constexpr int progress_done = 100;
constexpr int platform_count = progress_done / progress_step;

// A value the service sent that is not text keeps its kind in the cell, so it sorts as what it is: a whole
// number as qlonglong, another number as double, true/false as bool, an array or object as its JSON text in a
// QByteArray. A whole number past 64 bits becomes a double; a number beyond a double's range shows its
// digits.
QVariant number_value(const getdata::Field& field) {
    if (const auto whole = field.int64()) {
        return qlonglong(*whole);
    }
    if (field.in_double_range()) {
        return field.real();
    }
    return QByteArray::fromStdString(field.str());
}

QVariant cell_value(const getdata::Field& field) {
    switch (field.kind()) {
        case getdata::Field::Kind::Text:
            return QString::fromStdString(field.str());
        case getdata::Field::Kind::Real:
            // A number in the display role sorts by value: 9.9 before 19.9.
            return field.real();
        case getdata::Field::Kind::Whole:
        case getdata::Field::Kind::Number:
            return number_value(field);
        case getdata::Field::Kind::Bool:
            return field.boolean();
        case getdata::Field::Kind::Json:
            return QByteArray::fromStdString(field.str());
        case getdata::Field::Kind::Absent:
            break;
    }
    return {};
}

QStandardItem* make_item(const getdata::Field& field) {
    auto* item = new QStandardItem;
    const QVariant value = cell_value(field);
    if (value.isValid()) {
        item->setData(value, Qt::DisplayRole);
    }
    // A screen reader reads the number as the cell shows it, not as Qt writes a double.
    if (const auto shown = tablelist::number_text(value)) {
        item->setData(*shown, Qt::AccessibleTextRole);
    }
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

// Creates the platform's worker for the current search parameters, puts it in place of the previous cycle's
// one, and starts it once its report has somewhere to go. A worker whose thread cannot start still reports,
// or the cycle would never end.
template <class Worker, class Signal>
void launch(QTableViewPanel* panel, Worker*& member, Signal signal) {
    if (!tablelist::start_in_place(
            member, new Worker(tablelist::search_text, tablelist::pagecount, tablelist::pagenum), signal,
            panel, &QTableViewPanel::data_all_get)) {
        member->report_not_started();
    }
}

}  // namespace

void QTableViewPanel::click_search() {
    tablelist::search_text = search_text->text();
    if (tablelist::search_text.isEmpty()) {
        show_warning_message();
        return;
    }
    tablelist::pagecount = 1;
    progress->setValue(20);
    start_cycle();
}

void QTableViewPanel::click_next() {
    tablelist::search_text = search_text->text();
    if (tablelist::search_text.isEmpty()) {
        show_warning_message();
        return;
    }
    tablelist::pagecount += 1;
    progress->setValue(25);
    start_cycle();
}

// The HTTP library is loaded with the first request, not with the window (see getdata/curl_library.cpp), and
// that takes some 20 ms. Every search needs a keyword typed or pasted first, so the first edit of the box
// starts the loading on a pool thread: done long before a person clicks "搜索", and never done in a window
// nobody searches in. Workers that ask before it is done wait for it rather than load it again.
void QTableViewPanel::prepare_http() {
    disconnect(search_text, &QLineEdit::textEdited, this, &QTableViewPanel::prepare_http);
    QThreadPool::globalInstance()->start([] { getdata::http::global_init(); });
}

void QTableViewPanel::start_cycle() {
    launch(this, Search_Thread_jd, &::Search_Thread_jd::signal_jd);
    launch(this, Search_Thread_pdd, &::Search_Thread_pdd::signal_pdd);
    launch(this, Search_Thread_tb, &::Search_Thread_tb::signal_tb);
    launch(this, Search_Thread_vip, &::Search_Thread_vip::signal_vip);
    launch(this, Search_Thread_douyin, &::Search_Thread_douyin::signal_douyin);
    // Disabled before any report can be handled, so a second click cannot start an overlapping cycle.
    search_button->setEnabled(false);
    search_button_more->setEnabled(false);
    create_qrc_button->setEnabled(false);
}

void QTableViewPanel::data_all_get(const tablelist::PlatformReport& report) {
    tablelist::list_all_thr.insert(tablelist::list_all_thr.end(), report.rows.begin(), report.rows.end());
    if (report.failed() && tablelist::failed_reports++ == 0) {
        tablelist::first_failure = QString::fromStdString(report.failure->text);
    }
    tablelist::progress_value += progress_step;
    progress->setValue(tablelist::progress_value);
    // The count of reports alone completes a cycle, whichever platform comes last.
    if (tablelist::progress_value == progress_done) {
        search_item(tablelist::list_all_thr);
    }
}

void QTableViewPanel::search_item(const getdata::ProductList& rows) {
    if (rows.empty()) {
        search_button->setEnabled(true);
        search_button_more->setEnabled(true);
        // "Nothing found" only when some platform answered: an offline user must not be told that nothing
        // exists.
        if (tablelist::failed_reports == platform_count) {
            show_service_failure(tablelist::first_failure);
        } else {
            warnning_empty();
        }
        tablelist::end_cycle();
        return;
    }
    model->removeRows(0, model->rowCount());
    users_num = static_cast<int>(rows.size());
    label_users_num->setText(count_text(users_num));
    user_info_num = static_cast<int>(rows.front().size());
    for (int i = 0; i < users_num; ++i) {
        const getdata::ProductRow& row = rows[static_cast<std::size_t>(i)];
        for (int j = 0; j < user_info_num; ++j) {
            const auto field = static_cast<std::size_t>(j);
            model->setItem(i, j, make_item(field < row.size() ? row[field] : getdata::Field{}));
        }
    }
    // Turning sorting on sorts once by the header's indicator; later fills keep the merged order. Qt 5.15
    // sorts again on every setSortingEnabled(true), so it is called only while sorting is still off.
    if (!table_view->isSortingEnabled()) {
        table_view->setSortingEnabled(true);
    }
    show_first_cell();
    search_button->setEnabled(true);
    search_button_more->setEnabled(true);
    create_qrc_button->setEnabled(true);
    // `rows` may be this very list: it is emptied only after its last use.
    tablelist::end_cycle();
}

void QTableViewPanel::show_first_cell() {
    table_view->scrollToTop();
    const QHeaderView* columns = table_view->horizontalHeader();
    for (int place = 0; place < columns->count(); ++place) {
        const int column = columns->logicalIndex(place);
        if (!columns->isSectionHidden(column)) {
            // Current without being selected: the fill does not mark a cell the user never chose.
            table_view->selectionModel()->setCurrentIndex(
                model->index(table_view->verticalHeader()->logicalIndex(0), column),
                QItemSelectionModel::NoUpdate);
            return;
        }
    }
}

void QTableViewPanel::focus_keyword() {
    search_text->setFocus(Qt::ShortcutFocusReason);
    search_text->selectAll();
}

void QTableViewPanel::show_warning_message() {
    const tablelist::FocusReturn back;
    QMessageBox::critical(this, QStringLiteral("错误"), QStringLiteral("请在左上角的输入框\n输入搜索关键词"));
}

void QTableViewPanel::warnning_empty() {
    const tablelist::FocusReturn back;
    QMessageBox::about(this, QStringLiteral("温馨提示"), QStringLiteral("非常抱歉没有为您找到相关商品"));
}

void QTableViewPanel::show_service_failure(const QString& reason) {
    const tablelist::FocusReturn back;
    QMessageBox::critical(
        this, QStringLiteral("连接失败"),
        QStringLiteral("无法连接推广服务，或推广服务的应答无法读取，请稍后再试。\n原因：") + reason);
}
