// Helpers for tests that drive a real panel: rows put into the table by the search cycle's fill, and mouse
// gestures on cells.
#pragma once

#include <QStandardItemModel>
#include <QTableView>
#include <QtTest>
#include <memory>

#include "getdata/product_row.h"
#include "tablelist/tablelist.h"
#include "widgets.h"

namespace actions_test {

// Fields of a product row as the client hands them over.
inline getdata::Field text(const QString& s) {
    return getdata::Field::text(s.toStdString());
}
inline getdata::Field real(double d) {
    return getdata::Field::real(d);
}
inline getdata::Field none() {
    return {};
}

// Puts the rows into the table through the window's own fill: a search cycle's five reports, delivered as
// the workers deliver them (the rows in the first, nothing in the others), so that the cells are of every
// kind the fill makes. A panel's first cycle sorts by the header's indicator and a later one keeps the order
// the rows came in, so a panel that was never filled gets the rows twice: they stand in the order given.
// At least one row: a cycle that found nothing shows a box instead.
inline void fill(QTableViewPanel& panel, const getdata::ProductList& rows) {
    for (int cycle = panel.table_view->isSortingEnabled() ? 1 : 0; cycle < 2; ++cycle) {
        panel.data_all_get(tablelist::PlatformReport(rows));
        for (int others = 0; others < 4; ++others) {
            panel.data_all_get(tablelist::PlatformReport());
        }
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
