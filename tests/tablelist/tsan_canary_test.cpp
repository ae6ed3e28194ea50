// The ThreadSanitizer job's canary: a deliberate race between a worker thread and the slot that its queued
// signal reaches on the GUI thread, the way the search workers report to the window. The job must report it:
// a suppression, or a Qt whose frames hid it, would hide the same race in our own code. Built in the
// ThreadSanitizer tree only; its test passes only when ThreadSanitizer names this race
// (tests/CMakeLists.txt).
#include <QThread>
#include <QtTest>

#include "tablelist/search_threads.h"

namespace {

// Written by the worker after its report left, read by the slot: nothing orders the two.
int raced = 0;

}  // namespace

class Canary_Thread : public QThread {
    Q_OBJECT
  signals:
    void signal_canary(const tablelist::PlatformReport& report);

  protected:
    void run() override {
        emit signal_canary(tablelist::PlatformReport());
        raced = 1;
    }
};

class TsanCanaryTest : public QObject {
    Q_OBJECT

  public slots:
    void data_all_get(const tablelist::PlatformReport&) { seen = raced + 1; }

  private slots:
    void worker_races_with_the_queued_slot();

  private:
    int seen = 0;
};

void TsanCanaryTest::worker_races_with_the_queued_slot() {
    qRegisterMetaType<tablelist::PlatformReport>();
    Canary_Thread worker;
    connect(&worker, &Canary_Thread::signal_canary, this, &TsanCanaryTest::data_all_get);
    worker.start();
    QTRY_VERIFY_WITH_TIMEOUT(seen != 0, 10000);
    QVERIFY(worker.wait(10000));
}

QTEST_MAIN(TsanCanaryTest)
#include "tsan_canary_test.moc"
