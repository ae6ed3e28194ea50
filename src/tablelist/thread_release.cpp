#include "thread_release.h"

namespace tablelist {

void release_when_finished(QThread* thread) {
    // Connect before looking, so a thread that finishes in between is still caught. finished() is emitted on
    // the ending thread; the queued deleteLater runs on the GUI thread, and ~QThread waits out the last steps
    // of a thread that is inside its finish.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (thread->isFinished()) {
        thread->deleteLater();
    }
}

}  // namespace tablelist
