#include "src/scheduler.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "include/velt/test.h"
#include "src/filter.h"
#include "src/helpers/concurrency.h"
#include "src/helpers/shuffle.h"
#include "src/runner.h"
#include "src/shard.h"
#include "src/worker_pool.h"

namespace velt {

using Entry = std::pair<TestId, TestDescAndFn>;  // for shuffling

IoResult<void> run_tests(const TestOpts& opts, TestList tests,
                         const EventHandler& notify_about_test_event) {
  const std::size_t tests_len = tests.tests.size();

  std::vector<TestDescAndFn> selected = filter_tests(opts, std::move(tests));
  // A shard is taken from the filtered tests, before any shuffle, so that the shards of one
  // selection partition it whatever the seed.
  if (opts.shard) selected = keep_shard(std::move(selected), *opts.shard);
  if (!opts.run_benchmarks) selected = convert_benchmarks_to_tests(std::move(selected));

  // Tests and benchmarks share one id sequence in list order. The tests stay where they are
  // (a second copy of a long table would double its memory); the benchmarks move out.
  std::vector<TestId> ids;
  ids.reserve(selected.size());
  std::vector<TestDescAndFn> benches;
  std::vector<TestId> bench_ids;
  std::size_t kept = 0;
  for (TestId id = 0; id < selected.size(); ++id) {
    TestDescAndFn& t = selected[id];
    t.desc.name = t.desc.name.with_padding(t.testfn.padding());
    if (t.testfn.is_bench()) {
      benches.push_back(std::move(t));
      bench_ids.push_back(id);
    } else {
      if (kept != id) selected[kept] = std::move(t);
      ids.push_back(id);
      ++kept;
    }
  }
  const std::size_t total_len = selected.size();
  selected.erase(selected.begin() + static_cast<std::ptrdiff_t>(kept), selected.end());

  VELT_TRY(notify_about_test_event(event::FilteredOut{tests_len - total_len}));
  std::optional<std::uint64_t> shuffle_seed = get_shuffle_seed(opts);
  VELT_TRY(notify_about_test_event(event::Filtered{total_len, shuffle_seed}));

  PoolOptions pool;
  const std::size_t threads = opts.test_threads ? *opts.test_threads : get_concurrency();
  // More tests never run at once than there are: a count beyond that (up to 2^64 - 1 can be
  // asked for) acts as that many, and nothing is sized by the count as asked.
  pool.concurrency = std::clamp<std::size_t>(threads, 1, std::max<std::size_t>(selected.size(), 1));

  if (shuffle_seed) {
    std::vector<Entry> order;
    order.reserve(selected.size());
    for (std::size_t i = 0; i < selected.size(); ++i) {
      order.emplace_back(ids[i], std::move(selected[i]));
    }
    shuffle_tests(*shuffle_seed, order);
    for (std::size_t i = 0; i < order.size(); ++i) {
      ids[i] = order[i].first;
      selected[i] = std::move(order[i].second);
    }
  }

  const RunMode run_mode = opts.options.panic_abort && !opts.force_run_in_process
                               ? RunMode::SpawnChild
                               : RunMode::InProcess;
  // One test at a time gets no long-running warnings: the next starts only after it anyway.
  pool.watch_timeouts = threads > 1;
  pool.fail_fast = opts.fail_fast;
  pool.force_ignore = !opts.run_tests;
  pool.fresh_threads = fresh_threads_wanted();
  pool.settings = RunSettings::from(opts, run_mode);
  IoResult<bool> go_on =
      run_on_workers(pool, std::move(selected), std::move(ids), notify_about_test_event);
  if (!go_on.ok()) return Err{std::move(go_on).error()};
  if (!*go_on) return {};

  if (opts.run_benchmarks && !benches.empty()) {
    // Benchmarks run after every test, one at a time on this thread, so that nothing else of
    // the run competes with what they measure; a failing one stops none of the others.
    PoolOptions measured;
    measured.on_calling_thread = true;
    measured.settings = pool.settings;
    IoResult<bool> benched =
        run_on_workers(measured, std::move(benches), std::move(bench_ids), notify_about_test_event);
    if (!benched.ok()) return Err{std::move(benched).error()};
  }
  return {};
}

}  // namespace velt
