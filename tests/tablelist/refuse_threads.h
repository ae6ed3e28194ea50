// Makes the system refuse to create threads, for real, while the object lives: every thread created without a
// stack size of its own (QThread's default) asks for a stack larger than the address space, so pthread_create
// fails and QThread::start only warns, as it does when a process has run out of threads or memory.
#pragma once

#include <pthread.h>

#include <cstddef>

namespace window_test {

class RefuseThreadCreation {
  public:
    RefuseThreadCreation() {
        if (pthread_getattr_default_np(&saved_) != 0) {
            return;
        }
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        ok_ = pthread_attr_setstacksize(&huge, std::size_t(1) << 50) == 0 &&
              pthread_setattr_default_np(&huge) == 0;
        pthread_attr_destroy(&huge);
        if (!ok_) {
            pthread_attr_destroy(&saved_);
        }
    }
    ~RefuseThreadCreation() {
        if (ok_) {
            pthread_setattr_default_np(&saved_);
            pthread_attr_destroy(&saved_);
        }
    }
    RefuseThreadCreation(const RefuseThreadCreation&) = delete;
    RefuseThreadCreation& operator=(const RefuseThreadCreation&) = delete;

    // Whether the refusal is in place.
    bool ok() const { return ok_; }

  private:
    pthread_attr_t saved_;
    bool ok_ = false;
};

}  // namespace window_test
