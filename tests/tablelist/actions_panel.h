// Helpers for tests that drive a real panel: rows put into the model the way a search cycle leaves them,
// and mouse gestures on cells.
#pragma once

#include <QStandardItem>
#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>
#include <memory>

#include "tablelist/tablelist.h"
#include "widgets.h"

namespace actions_test {

// One cell as a search cycle stores it: a text, a number in the display role, or no data at all.
struct Cell {
    enum Kind { absent, text, number } kind = absent;
    QString str;
    double value = 0;
};
inline Cell text(const QString& s) {
    return {Cell::text, s, 0};
}
inline Cell number(double v) {
    return {Cell::number, {}, v};
}
inline Cell none() {
    return {};
}

inline QStandardItem* make_item(const Cell& cell) {
    auto* item = new QStandardItem;
    if (cell.kind == Cell::text) {
        item->setText(cell.str);
    } else if (cell.kind == Cell::number) {
        item->setData(cell.value, Qt::DisplayRole);
    }
    return item;
}

// Replaces the table's rows; each row holds the eight columns.
inline void fill(QTableViewPanel& panel, const std::vector<std::vector<Cell>>& rows) {
    panel.model->removeRows(0, panel.model->rowCount());
    for (const auto& row : rows) {
        QList<QStandardItem*> items;
        for (const Cell& cell : row) {
            items << make_item(cell);
        }
        panel.model->appendRow(items);
    }
}

inline std::unique_ptr<QTableViewPanel> shown_panel() {
    tablelist::reset_state();
    auto panel = std::make_unique<QTableViewPanel>(getdata::ProductList{getdata::ProductRow{}});
    panel->show();
    if (!QTest::qWaitForWindowExposed(panel.get())) {
        qWarning("panel not exposed");
    }
    return panel;
}

inline QPoint cell_centre(QTableViewPanel& panel, int row, int column) {
    return panel.table_view->visualRect(panel.model->index(row, column)).center();
}

inline void click(QTableViewPanel& panel, int row, int column, Qt::MouseButton button = Qt::LeftButton) {
    const QPoint at = cell_centre(panel, row, column);
    QCursor::setPos(panel.table_view->viewport()->mapToGlobal(at));
    QTest::mouseClick(panel.table_view->viewport(), button, Qt::NoModifier, at);
}

inline void double_click(QTableViewPanel& panel, int row, int column,
                         Qt::MouseButton button = Qt::LeftButton) {
    // The view acts on a double-click only on the cell that the first press hit.
    test_support::double_click(panel.table_view->viewport(), cell_centre(panel, row, column), button);
}

}  // namespace actions_test
