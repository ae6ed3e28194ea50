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

// The one way a thread of the panel starts: it takes the member's place, its signal is connected before it
// runs, so its one emission cannot be missed, and then it starts.
template <class T, class Signal, class Receiver, class Slot>
void start_in_place(T*& member, T* next, Signal signal, Receiver* receiver, Slot slot) {
    replace_thread(member, next);
    QObject::connect(next, signal, receiver, slot);
    next->start();
}

}  // namespace tablelist
