#include "thread_release.h"

namespace tablelist {

void release_when_finished(QThread* thread) {
    if (thread == nullptr) {
        return;
    }
    // Done, or never started: free it now. isRunning() is already false while a thread is inside its finish;
    // wait() covers those last steps.
    if (!thread->isRunning()) {
        thread->wait();
        delete thread;
        return;
    }
    // Connect before looking again, so a thread that finishes in between is still caught. finished() is
    // emitted on the ending thread; the queued deleteLater runs on the GUI thread.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (thread->isFinished()) {
        thread->deleteLater();
    }
}

bool started(const QThread& thread) {
    // start() marks the thread running before it asks for it and unmarks it when that fails; a thread that
    // has already ended is finished (or inside its finish, which isFinished() counts too).
    return thread.isRunning() || thread.isFinished();
}

}  // namespace tablelist
