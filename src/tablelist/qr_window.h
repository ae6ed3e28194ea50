// The program's own window for a QR image, for when the desktop cannot show it: the image at its size, title
// "二维码", closed by Esc, Enter or its frame. Each one lives until it is closed, or with the window it
// belongs to. A screen reader hears "二维码" and the link the code holds.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>

class QKeyEvent;
class QLabel;

class QrImageWindow : public QDialog {
    Q_OBJECT

  public:
    QrImageWindow(const QImage& image, const QString& link, QWidget* parent);

    QLabel* image_label = nullptr;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
};
