// The worker that makes a poster for the window: the thumbnail download, the drawing and the file, off the
// GUI thread so that the window keeps answering. It touches no widget and hands its outcome over only through
// its signal.
#pragma once

#include <QString>
#include <QThread>
#include <memory>
#include <string>

#include "getdata/product_row.h"

class Poster_Thread_1 : public QThread {
    Q_OBJECT
  public:
    // The row as it was when the poster was asked for, and the file the user chose.
    Poster_Thread_1(getdata::ProductRow row, const QString& path);

  signals:
    // Emitted exactly once: an empty text when the file is written, else why not, in Chinese.
    void poster_signal(const QString& failure);

  protected:
    void run() override;

  private:
    // The thread holds a reference of its own while it works, and whichever side lets go last frees the job:
    // the thread's release is ordered before the object's end by the reference count alone, in a way that
    // ThreadSanitizer sees (QThread's own wait() is not).
    struct Job {
        getdata::ProductRow row;
        std::string path;  // in the file system's encoding
    };
    std::shared_ptr<const Job> job_;
};
