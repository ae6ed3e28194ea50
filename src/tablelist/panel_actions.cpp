// What a click and a double-click on a result cell do: the tooltip, the thumbnail and the deferred copy.
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QPixmap>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolTip>
#include <QVariant>

#include "tablelist.h"
#include "thread_release.h"
#include "thumbnail/thumbnail.h"

namespace {

// Prices are numbers to sort by, not texts to show or copy: they are skipped by column, whatever they hold.
bool is_price_column(int column) {
    return column == getdata::col_market_price || column == getdata::col_price;
}

bool is_text(const QVariant& data) {
    return data.userType() == QMetaType::QString;
}

}  // namespace

void QTableViewPanel::get_cell_tip() {
    show_cell_tip(QCursor::pos());
}

void QTableViewPanel::show_cell_tip(const QPoint& at) {
    const QModelIndex current = table_view->currentIndex();
    if (is_price_column(current.column())) {
        return;
    }
    const QVariant data = current.data(Qt::DisplayRole);
    if (!is_text(data) || data.toString().isEmpty()) {
        return;
    }
    QToolTip::showText(at, data.toString());
}

// Holds the window for as long as the request takes; the fetch carries its own time limit.
void QTableViewPanel::open_item_pic() {
    const int row = table_view->currentIndex().row();
    const QVariant address = model->index(row, getdata::col_thumbnail).data(Qt::DisplayRole);
    if (!is_text(address)) {
        return;
    }
    const std::optional<QImage> picture = thumbnail::fetch(address.toString(), pic_label->size());
    if (!picture) {
        return;
    }
    pic_label->setPixmap(QPixmap::fromImage(*picture));
    // A screen reader hears whose picture it is while one shows.
    const QVariant name = model->index(row, getdata::col_goods_name).data(Qt::DisplayRole);
    pic_label->setAccessibleDescription(!picture->isNull() && is_text(name) ? name.toString() : QString());
}

// Return or Space is the click of a keyboard (its tooltip at the cell, not at the mouse), Ctrl+C the
// double-click.
bool QTableViewPanel::cell_key(const QKeyEvent& key) {
    const bool plain = key.modifiers() == Qt::NoModifier || key.modifiers() == Qt::KeypadModifier;
    const bool press = plain && (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter ||
                                 key.key() == Qt::Key_Space || key.key() == Qt::Key_Select);
    const bool copy = key.matches(QKeySequence::Copy);
    if (!press && !copy) {
        return false;
    }
    const QModelIndex current = table_view->currentIndex();
    if (!current.isValid()) {
        return true;
    }
    table_view->scrollTo(current);
    if (copy) {
        thread_copy();
        return true;
    }
    show_cell_tip(table_view->viewport()->mapToGlobal(table_view->visualRect(current).center()));
    open_item_pic();
    return true;
}

void QTableViewPanel::thread_copy() {
    tablelist::start_in_place(Copy_Thread_1, new ::Copy_Thread_1, &::Copy_Thread_1::copy_signal, this,
                              &QTableViewPanel::get_table_item);
}

void QTableViewPanel::get_table_item() {
    const QModelIndex current = table_view->currentIndex();
    if (is_price_column(current.column())) {
        return;
    }
    const QVariant data = current.data(Qt::DisplayRole);
    // No data (or no current cell any more) copies the empty text; a value of another kind is not copied.
    if (data.isValid() && !is_text(data)) {
        return;
    }
    copy_text(data.toString());
}

void QTableViewPanel::copy_text(const QString& text) {
    QApplication::clipboard()->setText(text);
    copy_tips1->setText(QStringLiteral("已复制: "));
    copy_tips2->setText(text);
    copy_tips2->setStyleSheet(QStringLiteral("font-size: 12px; color: red;"));
}
