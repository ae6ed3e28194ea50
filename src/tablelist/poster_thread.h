// The worker that makes a poster for the window: the thumbnail download, the drawing and the file, off the
// GUI thread so that the window keeps answering. It touches no widget and hands its outcome over only through
// its signal.
#pragma once

#include <QString>
#include <QThread>

#include "getdata/product_row.h"

class Poster_Thread_1 : public QThread {
    Q_OBJECT
  public:
    // The row as it was when the poster was asked for, and the file the user chose.
    Poster_Thread_1(getdata::ProductRow row, QString path);

  signals:
    // Emitted exactly once: an empty text when the file is written, else why not, in Chinese.
    void poster_signal(const QString& failure);

  protected:
    void run() override;

  private:
    getdata::ProductRow row_;
    QString path_;
};
