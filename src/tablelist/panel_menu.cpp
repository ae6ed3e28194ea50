// The row menu: opened by a right-button click on a cell once the double-click interval has passed without a
// second click (a right-button double-click only copies), or at once by the Menu key or Shift+F10 for the
// current cell's row. Its items act on the current row: the purchase link in the browser, the link and the
// share text to the clipboard, the QR code, the poster.
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include "focus_return.h"
#include "getdata/share_text.h"
#include "poster_dialog.h"
#include "poster_thread.h"
#include "tablelist.h"
#include "thread_release.h"
#include "thumbnail/thumbnail.h"

namespace {

// A cell's value as the field it was made from (the search cycle's cell_value the other way round).
getdata::Field field_of(const QVariant& value) {
    switch (value.userType()) {
        case QMetaType::QString:
            return getdata::Field::text(value.toString().toStdString());
        case QMetaType::Double:
            return getdata::Field::real(value.toDouble());
        case QMetaType::LongLong:
        case QMetaType::Int:
            return getdata::Field::whole(value.toString().toStdString());
        case QMetaType::Bool:
            return getdata::Field::boolean(value.toBool());
        case QMetaType::QByteArray:
            return getdata::Field::json(value.toByteArray().toStdString());
        default:
            return {};
    }
}

getdata::ProductRow row_at(const QStandardItemModel& model, int row) {
    getdata::ProductRow fields;
    for (int column = 0; column < getdata::column_count; ++column) {
        fields.push_back(field_of(model.index(row, column).data(Qt::DisplayRole)));
    }
    return fields;
}

bool opens_row_menu(const QKeyEvent& key) {
    return key.key() == Qt::Key_Menu || (key.key() == Qt::Key_F10 && key.modifiers() == Qt::ShiftModifier);
}

}  // namespace

void QTableViewPanel::set_row_menu() {
    row_menu = new QMenu(this);
    open_link_action = row_menu->addAction(QStringLiteral("打开购买链接"));
    copy_link_action = row_menu->addAction(QStringLiteral("复制购买链接"));
    copy_share_action = row_menu->addAction(QStringLiteral("复制推广文案"));
    qrc_action = row_menu->addAction(QStringLiteral("生成二维码"));
    poster_action = row_menu->addAction(QStringLiteral("保存推广海报…"));
    connect(open_link_action, &QAction::triggered, this, &QTableViewPanel::open_purchase_link);
    connect(copy_link_action, &QAction::triggered, this, &QTableViewPanel::copy_purchase_link);
    connect(copy_share_action, &QAction::triggered, this, &QTableViewPanel::copy_share_text);
    connect(qrc_action, &QAction::triggered, this, &QTableViewPanel::thread_qrc);
    connect(poster_action, &QAction::triggered, this, &QTableViewPanel::save_poster);

    menu_timer = new QTimer(this);
    menu_timer->setSingleShot(true);
    connect(menu_timer, &QTimer::timeout, this, &QTableViewPanel::show_row_menu);
    table_view->installEventFilter(this);
    table_view->viewport()->installEventFilter(this);
}

bool QTableViewPanel::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == table_view->viewport() &&
        (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick)) {
        // Any second click within the interval, of any button, means the first one opens no menu.
        menu_timer->stop();
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (type == QEvent::MouseButtonPress && mouse->button() == Qt::RightButton &&
            table_view->indexAt(mouse->pos()).isValid()) {
            // The press makes the cell current as any press does; the menu waits to see whether a second
            // click makes this a double-click, measured from the press as Qt measures it.
            menu_pos = mouse->globalPos();
            menu_timer->start(QApplication::doubleClickInterval());
        }
    } else if (watched == table_view && type == QEvent::KeyPress &&
               cell_key(*static_cast<QKeyEvent*>(event))) {
        return true;
    } else if (watched == table_view && type == QEvent::KeyPress &&
               opens_row_menu(*static_cast<QKeyEvent*>(event))) {
        menu_timer->stop();
        const QModelIndex current = table_view->currentIndex();
        if (current.isValid()) {
            table_view->scrollTo(current);
            menu_pos = table_view->viewport()->mapToGlobal(table_view->visualRect(current).center());
            show_row_menu();
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QString QTableViewPanel::current_link() const {
    const QModelIndex current = table_view->currentIndex();
    if (!current.isValid()) {
        return {};
    }
    const QVariant link = model->index(current.row(), getdata::col_purchase_link).data(Qt::DisplayRole);
    return link.userType() == QMetaType::QString ? link.toString() : QString();
}

void QTableViewPanel::show_row_menu() {
    const QString link = current_link();
    const bool has_link = !link.isEmpty();
    // The link comes from outside: only a web address goes to the browser, never javascript: or file:.
    open_link_action->setEnabled(has_link && thumbnail::is_web_address(QUrl(link)));
    for (QAction* action : {copy_link_action, copy_share_action, qrc_action, poster_action}) {
        action->setEnabled(has_link);
    }
    row_menu->popup(menu_pos);
}

void QTableViewPanel::open_purchase_link() {
    const QUrl url(current_link());
    if (!thumbnail::is_web_address(url)) {
        return;
    }
    if (!open_browser(url)) {
        const tablelist::FocusReturn back;
        QMessageBox::warning(this, QStringLiteral("打开失败"),
                             QStringLiteral("没有找到能打开购买链接的浏览器。\n可以用“复制购买链接”复制后，"
                                            "粘贴到浏览器中打开。"));
    }
}

void QTableViewPanel::copy_purchase_link() {
    const QString link = current_link();
    if (!link.isEmpty()) {
        copy_text(link);
    }
}

void QTableViewPanel::copy_share_text() {
    if (current_link().isEmpty()) {
        return;
    }
    copy_text(QString::fromStdString(getdata::share_text(row_at(*model, table_view->currentIndex().row()))));
}

// The row is taken now: the dialog holds the window, and a search that ends meanwhile replaces the rows.
void QTableViewPanel::save_poster() {
    if (current_link().isEmpty()) {
        return;
    }
    const getdata::ProductRow row = row_at(*model, table_view->currentIndex().row());
    QString path;
    {
        const tablelist::FocusReturn back;
        path = ask_poster_path(tablelist::suggested_poster_path(row));
    }
    if (path.isEmpty()) {
        return;
    }
    if (!tablelist::start_in_place(Poster_Thread_1, new ::Poster_Thread_1(row, path),
                                   &::Poster_Thread_1::poster_signal, this, &QTableViewPanel::poster_done)) {
        poster_done(QStringLiteral("系统无法再创建线程，海报没有生成"));
    }
}

void QTableViewPanel::poster_done(const QString& failure) {
    if (!failure.isEmpty()) {
        const tablelist::FocusReturn back;
        QMessageBox::critical(this, QStringLiteral("保存失败"), failure);
    }
}
