// The C library's definition of a function this program defines again in order to hook it
// (puts, pthread_create, system, ...): the definition that comes after ours in lookup order.
#pragma once

#include <dlfcn.h>

namespace velt::platform {

// Null in a statically linked program, where there is no other definition to find.
template <class F>
F next_definition(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace velt::platform
