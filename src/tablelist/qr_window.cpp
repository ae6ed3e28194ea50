#include "qr_window.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "focus_return.h"

QrImageWindow::QrImageWindow(const QImage& image, const QString& link, QWidget* parent) : QDialog(parent) {
    // Every click makes a window of its own, as every hand-over to a viewer would.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("二维码"));
    image_label = new QLabel;
    image_label->setPixmap(QPixmap::fromImage(image));
    for (QWidget* named : {static_cast<QWidget*>(this), static_cast<QWidget*>(image_label)}) {
        named->setAccessibleName(QStringLiteral("二维码"));
        named->setAccessibleDescription(link);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(image_label);
    // A phone scans the modules as drawn: nothing may stretch or squeeze them.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    new tablelist::FocusReturn(this);
}

// A window without buttons: Enter, like Esc, means "done with it".
void QrImageWindow::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
            accept();
            return;
        }
    }
    QDialog::keyPressEvent(event);
}
