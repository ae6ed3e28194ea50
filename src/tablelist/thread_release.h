// Worker and task threads are replaced by the next use, but a QThread object must never be destroyed while
// its thread runs.
#pragma once

#include <QThread>

namespace tablelist {

// Deletes the thread object once its thread has finished: at once when it is done or never ran.
void release_when_finished(QThread* thread);

// Puts `next` into `member` and releases the object it held before.
template <class T>
void replace_thread(T*& member, T* next) {
    release_when_finished(member);
    member = next;
}

// Whether start() gave the thread a life: it runs, or has run already. False when the system refused to
// create it (too many threads, no memory for its stack); Qt then only prints a warning and never runs it.
bool started(const QThread& thread);

// The one way a thread of the panel starts: it takes the member's place, its signal is connected before it
// runs, so its one emission cannot be missed, and then it starts. Returns started(): a thread that could not
// start never emits, so a caller that counts on the emission must make up for it. A deferred task does not:
// its action then simply does not happen, as any action that fails.
template <class T, class Signal, class Receiver, class Slot>
bool start_in_place(T*& member, T* next, Signal signal, Receiver* receiver, Slot slot) {
    replace_thread(member, next);
    QObject::connect(next, signal, receiver, slot);
    next->start();
    return started(*next);
}

}  // namespace tablelist
