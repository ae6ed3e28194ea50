// The program's own window for a QR image, for when the desktop cannot show it: the image at its size, title
// "二维码", closed by Esc or its frame. Each one lives until it is closed, or with the window it belongs to.
#pragma once

#include <QDialog>
#include <QImage>

class QLabel;

class QrImageWindow : public QDialog {
    Q_OBJECT

  public:
    QrImageWindow(const QImage& image, QWidget* parent);

    QLabel* image_label = nullptr;
};
