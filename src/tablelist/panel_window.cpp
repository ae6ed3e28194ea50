#include "tablelist.h"

#include <QCloseEvent>
#include <QMouseEvent>

// Placeholders until the window controls are written.
void QTableViewPanel::mini_window() {}
void QTableViewPanel::max_window() {}
void QTableViewPanel::close_window() {}
void QTableViewPanel::showDialog() {}
void QTableViewPanel::closeEvent(QCloseEvent* event) { QWidget::closeEvent(event); }
void QTableViewPanel::mousePressEvent(QMouseEvent* event) { QWidget::mousePressEvent(event); }
void QTableViewPanel::mouseMoveEvent(QMouseEvent* event) { QWidget::mouseMoveEvent(event); }
void QTableViewPanel::mouseReleaseEvent(QMouseEvent* event) { QWidget::mouseReleaseEvent(event); }
