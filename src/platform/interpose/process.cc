#include "src/platform/interpose/process.h"

#include <spawn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>  // rather than <stdio.h>, whose name platform/stdio.h shares

#include "src/platform/next_definition.h"

namespace velt::platform::interpose {
namespace {

std::atomic<void (*)() noexcept> before_program{nullptr};

void run_before_another_program() noexcept {
  if (auto* run = before_program.load(std::memory_order_acquire)) run();
}

}  // namespace

void before_another_program(void (*run)() noexcept) noexcept {
  before_program.store(run, std::memory_order_release);
}

}  // namespace velt::platform::interpose

using velt::platform::next_definition;
using velt::platform::interpose::run_before_another_program;
namespace stand_in = velt::platform::stand_in;

namespace {

using SpawnFn = int (*)(pid_t*, const char*, const posix_spawn_file_actions_t*,
                        const posix_spawnattr_t*, char* const[], char* const[]);

}  // namespace

extern "C" {

int system(const char* command) {
  run_before_another_program();
  static const auto next = next_definition<int (*)(const char*)>("system", stand_in::system);
  return next(command);
}

FILE* popen(const char* command, const char* mode) {
  run_before_another_program();
  static const auto next =
      next_definition<FILE* (*)(const char*, const char*)>("popen", stand_in::popen);
  return next(command, mode);
}

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  static const auto next = next_definition<SpawnFn>("posix_spawn", stand_in::posix_spawn);
  run_before_another_program();
  return next(pid, path, actions, attributes, argv, envp);
}

int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attributes, char* const argv[], char* const envp[]) {
  static const auto next = next_definition<SpawnFn>("posix_spawnp", stand_in::posix_spawnp);
  run_before_another_program();
  return next(pid, file, actions, attributes, argv, envp);
}

// vfork: the child borrows the caller's stack until it calls exec or _exit, so no function
// may stand between the caller and the C library's vfork, which must return straight to it.
// The entry below runs what is registered, then jumps to that vfork with the caller's return
// address still on the stack. A static program has no other vfork to jump to: it gets fork,
// which may always stand in for vfork.
[[gnu::used]] void* velt_interpose_before_vfork() {
  run_before_another_program();
  static void* const next = next_definition<void*>("vfork", reinterpret_cast<void*>(&::fork));
  return next;
}

}  // extern "C"

// On entry the stack is 8 bytes off 16-byte alignment, as after any call: one push realigns it
// for the call, and the pop restores the caller's frame exactly before the jump.
__asm__(
    ".text\n"
    ".globl vfork\n"
    ".type vfork, @function\n"
    "vfork:\n"
    "  .cfi_startproc\n"
    "  pushq %rbp\n"
    "  .cfi_adjust_cfa_offset 8\n"
    "  call velt_interpose_before_vfork\n"
    "  popq %rbp\n"
    "  .cfi_adjust_cfa_offset -8\n"
    "  jmp *%rax\n"
    "  .cfi_endproc\n"
    ".size vfork, .-vfork\n");
