// A mutex whose waiters spin a moment before they sleep. For a lock held only briefly, each
// time by a different thread: a waiter put to sleep costs it and the holder a system call each
// and a trip through the scheduler, many times the time the lock is held.
#pragma once

#include <pthread.h>

namespace velt::platform {

class AdaptiveMutex {
 public:
  AdaptiveMutex();
  ~AdaptiveMutex();
  AdaptiveMutex(const AdaptiveMutex&) = delete;
  AdaptiveMutex& operator=(const AdaptiveMutex&) = delete;

  void lock() { ::pthread_mutex_lock(&mutex_); }
  bool try_lock() { return ::pthread_mutex_trylock(&mutex_) == 0; }
  void unlock() { ::pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_;
};

}  // namespace velt::platform
