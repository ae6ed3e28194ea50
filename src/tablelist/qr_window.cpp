#include "qr_window.h"

#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

QrImageWindow::QrImageWindow(const QImage& image, QWidget* parent) : QDialog(parent) {
    // Every click makes a window of its own, as every hand-over to a viewer would.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("二维码"));
    image_label = new QLabel;
    image_label->setPixmap(QPixmap::fromImage(image));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(image_label);
    // A phone scans the modules as drawn: nothing may stretch or squeeze them.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}
