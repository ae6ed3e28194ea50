// The panel's own window behaviour: its three window buttons, the question asked before every close, the drag
// by the background and the usage box.
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMouseEvent>
#include <QStringList>
#include <QWindow>

#include <mihuotong/config.h>

#include "focus_return.h"
#include "tablelist.h"

bool tablelist::moves_through_window_system(const QString& platform_name) {
    // "wayland", "wayland-egl", "wayland-xcomposite-glx"...
    return platform_name.startsWith(QLatin1String("wayland"));
}

void QTableViewPanel::mini_window() {
    showMinimized();
}

// No toggle here: the window system's own controls restore the window.
void QTableViewPanel::max_window() {
    showMaximized();
}

void QTableViewPanel::close_window() {
    // close() runs closeEvent, so the question is asked exactly once whichever way the close comes.
    if (close()) {
        // Platform workers may still wait on the service; their results are of no use any more.
        exit_process(0);
    }
}

void QTableViewPanel::showDialog() {
    const QStringList lines{
        QStringLiteral("软件下载更新地址或有问题请移步Q群") +
            QLatin1String(mihuotong::config::support_group) + QStringLiteral("。"),
        QStringLiteral("1.软件左上角输入要搜索的商品。"),
        QStringLiteral("2.鼠标单击商品列可以生成购买二维码，使用手机对应平台软件搜码即可跳转到相应商品。"),
        QStringLiteral("3.使用鼠标双击平台，店铺名称或商品可以复制信息。"),
        QStringLiteral("4.鼠标点击原价或者实际价格可以对价格进行排序。"),
        QStringLiteral("5.所有信息来自网络采取，产生的任何纠纷本人不负任何责任。"),
    };
    const tablelist::FocusReturn back;
    QMessageBox::about(this, QStringLiteral("使用说明"), lines.join(QLatin1Char('\n')));
}

void QTableViewPanel::closeEvent(QCloseEvent* event) {
    const tablelist::FocusReturn back;
    const auto answer = QMessageBox::question(this, QStringLiteral("确认"), QStringLiteral("确定要退出吗？"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes) {
        event->accept();
    } else {
        event->ignore();
    }
}

void QTableViewPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // The compositor then follows the pointer itself until the button goes up. Should it refuse, the drag
    // below is all there is.
    if (system_move && windowHandle() && windowHandle()->startSystemMove()) {
        return;
    }
    _isTracking = true;
    _startPos = event->pos();
}

void QTableViewPanel::mouseMoveEvent(QMouseEvent* event) {
    if (_isTracking && _startPos) {
        _endPos = event->pos() - *_startPos;
        move(pos() + *_endPos);
    }
}

void QTableViewPanel::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        _isTracking = false;
        _startPos.reset();
        _endPos.reset();
    }
}
