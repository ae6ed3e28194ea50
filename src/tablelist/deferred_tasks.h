// Deferred tasks: short-lived threads whose only work is to emit one signal, so that the slot connected to it
// runs on the GUI thread once the event loop delivers it, after the handler that started the task returned.
#pragma once

#include <QThread>

class Copy_Thread_1 : public QThread {
    Q_OBJECT
  public:
    Copy_Thread_1() = default;
  signals:
    void copy_signal();

  protected:
    void run() override { emit copy_signal(); }
};

class Qrc_Thread_1 : public QThread {
    Q_OBJECT
  public:
    Qrc_Thread_1() = default;
  signals:
    void qrc_signal();

  protected:
    void run() override { emit qrc_signal(); }
};
