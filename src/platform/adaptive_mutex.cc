#include "src/platform/adaptive_mutex.h"

namespace velt::platform {

AdaptiveMutex::AdaptiveMutex() {
  pthread_mutexattr_t attributes;
  ::pthread_mutexattr_init(&attributes);
  // The C library's own spinning kind; should it be refused, a plain mutex is as correct.
  ::pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
  ::pthread_mutex_init(&mutex_, &attributes);
  ::pthread_mutexattr_destroy(&attributes);
}

AdaptiveMutex::~AdaptiveMutex() { ::pthread_mutex_destroy(&mutex_); }

}  // namespace velt::platform
