#include "src/platform/self_symbols.h"

#include <velt/test.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

namespace platform = velt::platform;

// Not exported: only the program's own symbol table names them.
[[gnu::noinline]] int in_anonymous_namespace(int x) { return x * 3 + 1; }

}  // namespace

[[gnu::noinline]] static int static_function(int x) { return x * 5 + 2; }

namespace {

std::uintptr_t address_of(int (*f)(int)) { return reinterpret_cast<std::uintptr_t>(f); }

}  // namespace

VELT_TEST(self_symbols::names_functions_of_the_program) {
  // Called, so that each keeps a body of its own.
  VELT_ASSERT_EQ(in_anonymous_namespace(1) + static_function(1), 11);
  auto symbols = platform::SelfSymbols::open();
  VELT_ASSERT(symbols.ok(), "{}", symbols.ok() ? "" : symbols.error().debug());
  const int stack_value = 0;
  const struct {
    const char* name;
    std::uintptr_t address;
    const char* want;  // the mangled name, or "" for none
  } cases[] = {
      {"anonymous namespace, first byte", address_of(in_anonymous_namespace),
       "_ZN12_GLOBAL__N_122in_anonymous_namespaceEi"},
      {"static function, first byte", address_of(static_function), "_ZL15static_functioni"},
      {"static function, second byte", address_of(static_function) + 1, "_ZL15static_functioni"},
      {"a function of the C library", reinterpret_cast<std::uintptr_t>(&std::abort), ""},
      {"the stack", reinterpret_cast<std::uintptr_t>(&stack_value), ""},
      {"null", 0, ""},
      {"the last address", UINTPTR_MAX, ""},
  };
  for (const auto& c : cases) {
    VELT_ASSERT_EQ(std::string(symbols->function_at(c.address)), c.want, "case {}", c.name);
  }
}

// Moved, the table still names; the moved-from one names nothing and is released once.
VELT_TEST(self_symbols::moves) {
  auto symbols = platform::SelfSymbols::open();
  VELT_ASSERT(symbols.ok());
  platform::SelfSymbols moved = std::move(*symbols);
  VELT_ASSERT_EQ(std::string(moved.function_at(address_of(static_function))),
                 "_ZL15static_functioni");
  VELT_ASSERT(symbols->function_at(address_of(static_function)).empty());
  auto again = platform::SelfSymbols::open();
  VELT_ASSERT(again.ok());
  moved = std::move(*again);
  VELT_ASSERT_EQ(std::string(moved.function_at(address_of(static_function))),
                 "_ZL15static_functioni");
}
