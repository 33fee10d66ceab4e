// The C library's definition of a function this program defines again in order to hook it
// (puts, pthread_create, system, ...): the definition that comes after ours in lookup order.
//
// A statically linked program has no such definition: ours replaced the C library's at link
// time, and there is nothing to look up. Every hook therefore names a stand-in, built from
// functions that are not hooked, which it gets instead; calling through a null pointer would
// end the program before main.
#pragma once

#include <dlfcn.h>
#include <pthread.h>
#include <spawn.h>

#include <cstdio>  // rather than <stdio.h>, whose name platform/stdio.h shares

namespace velt::platform {

// The interceptor a sanitizer's runtime has for `name`, or null. Clang links that runtime into
// the program itself, where it defines the functions it watches only weakly: ours replace them,
// and the C library's definition that comes next would bypass the runtime (a thread it never
// saw start, say). Its interceptor, still there under its own name, watches the call and goes
// on to the C library. GCC's runtime is a shared library, which the lookup below finds anyway.
void* sanitizer_interceptor(const char* name) noexcept;

template <class F>
F next_definition(const char* name, F stand_in) noexcept {
  void* found = sanitizer_interceptor(name);
  if (found == nullptr) found = ::dlsym(RTLD_NEXT, name);
  return found != nullptr ? reinterpret_cast<F>(found) : stand_in;
}

// Stand-ins for a statically linked program, where the C library's own definitions are gone.
// Each does what the C library's function does, from functions this program does not hook,
// or fails as the function may fail (ENOSYS) where no such way exists.
namespace stand_in {

int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*routine)(void*),
                   void* arg) noexcept;
int system(const char* command) noexcept;
FILE* popen(const char* command, const char* mode) noexcept;
int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[],
                char* const envp[]) noexcept;
int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attributes, char* const argv[],
                 char* const envp[]) noexcept;

}  // namespace stand_in
}  // namespace velt::platform
