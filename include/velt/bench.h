// Benchmarks: VELT_BENCH, the Bencher its body receives, and black_box.
#pragma once

#include <cstdint>      // std::uint64_t
#include <optional>     // Bencher::summary
#include <type_traits>  // what a routine returns

#include "registration.h"  // VELT_REGISTER_, Outcome

namespace velt::test {

// ---------------------------------------------------------------------------------------------
// Benchmarks.

// Statistics over a benchmark's samples (nanoseconds per iteration).
struct Summary {
  double sum = 0, min = 0, max = 0, mean = 0, median = 0, var = 0, std_dev = 0, std_dev_pct = 0,
         median_abs_dev = 0, median_abs_dev_pct = 0;
  double quartiles[3] = {0, 0, 0};
  double iqr = 0;
};

enum class BenchMode : unsigned char { Auto, Single };

// Returns `value` unchanged, but the optimiser must assume that it was read and rewritten by
// code it cannot see: the work that computed it is kept, and the result is no known constant
// that could be folded into what follows or hoisted out of a loop.
template <class T>
inline T black_box(T value) {
  // The asm takes the value's address and may touch any memory, so the value has to be in
  // memory before it and is read back after it; it emits no instruction.
  asm volatile("" : : "r"(&value) : "memory");
  return value;
}

// What a benchmark body receives:
//
//   VELT_BENCH(copy_4k) {
//     std::vector<char> src(4096, 'x'), dst(4096);
//     b.bytes = src.size();  // adds "= N MB/s" to the report
//     b.iter([&] { return std::memcpy(dst.data(), src.data(), src.size()); });
//   }
//
// Measured (with --bench), a routine runs first to warm up and to find how many iterations
// make a sample of about a millisecond, then for 50 such samples or one second, whichever
// ends first (at least 5 samples, however slow the routine); the extreme 5% at either end
// are clamped, and `summary` holds the statistics of nanoseconds per iteration. Run as a test,
// the routine runs once.
class Bencher {
 public:
  explicit Bencher(BenchMode m) : mode(m) {}

  // Times `routine()`. What it returns goes through black_box, so the work behind it is kept;
  // a routine that returns nothing has its writes to memory kept instead.
  template <class F>
  void iter(F&& routine) {
    run(
        [](void* f, std::uint64_t n) {
          auto& r = *static_cast<std::remove_reference_t<F>*>(f);
          for (std::uint64_t i = 0; i < n; ++i) call_kept(r);
        },
        erase(routine));
  }
  // Times `routine(n)`, which runs n iterations itself: for set-up that would dwarf one
  // iteration, done once per call and spread over its n iterations.
  template <class F>
  void iter_batched(F&& routine) {
    run(
        [](void* f, std::uint64_t n) {
          auto& r = *static_cast<std::remove_reference_t<F>*>(f);
          call_kept(r, n);
        },
        erase(routine));
  }

  BenchMode mode;
  std::optional<Summary> summary;  // set by iter and iter_batched when measured
  std::uint64_t bytes = 0;         // bytes one iteration processes; 0: no throughput figure

 private:
  // The routine passes through `run` untyped; the batch function casts it back to its own
  // type, const included, so the const_cast never lets a const routine be changed.
  template <class F>
  static void* erase(F& routine) {
    return const_cast<void*>(static_cast<const void*>(&routine));
  }
  template <class F, class... A>
  static void call_kept(F& f, A... a) {
    if constexpr (std::is_void_v<decltype(f(a...))>) {
      f(a...);
      asm volatile("" : : : "memory");  // its stores happen in every iteration, not once
    } else {
      black_box(f(a...));
    }
  }
  // Runs batches of the routine, `batch(routine, n)` running n iterations, and records the
  // time per iteration in `summary`; in Single mode runs one iteration.
  void run(void (*batch)(void*, std::uint64_t), void* routine);
};

namespace detail {

Outcome run_checked(void (*body)(Bencher&), Bencher& b);

template <void (*F)(Bencher&)>
Outcome run_bench(Bencher& b) {
  return run_checked(F, b);
}

}  // namespace detail
}  // namespace velt::test

#define VELT_BENCH_IMPL_(id, name, ...)                                                         \
  static void id(::velt::test::Bencher&);                                                       \
  VELT_REGISTER_(id, name, Bench, nullptr, &::velt::test::detail::run_bench<&id>, __VA_ARGS__); \
  static void id([[maybe_unused]] ::velt::test::Bencher& b)

// A benchmark; the body receives `velt::test::Bencher& b` and times its routine with b.iter.
#define VELT_BENCH(name, ...) \
  VELT_BENCH_IMPL_(VELT_CAT_(velt_bench_, __COUNTER__), name __VA_OPT__(, ) __VA_ARGS__)
