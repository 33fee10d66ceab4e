#include "src/worker_pool.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "include/velt/test.h"
#include "src/helpers/overloaded.h"
#include "src/platform/panic.h"

namespace velt {
namespace {

struct Job {
  std::string name;
  DynamicTestBody body;
};

// Runs `jobs` on the pool and returns the events, written "start a", "ok a", "failed b".
std::vector<std::string> run(const PoolOptions& options, std::vector<Job> jobs,
                             IoResult<bool>* outcome = nullptr) {
  std::vector<TestDescAndFn> tests;
  std::vector<TestId> ids;
  for (Job& s : jobs) {
    ids.push_back(tests.size());
    tests.push_back(TestDescAndFn{TestDesc{DynamicName{s.name}}, DynamicTest{std::move(s.body)}});
  }
  std::vector<std::string> events;
  IoResult<bool> r =
      run_on_workers(options, std::move(tests), std::move(ids), [&](TestEvent e) -> IoResult<void> {
        std::visit(
            Overloaded{[&](event::Started& s) {
                         events.push_back("start " + std::string(s.desc.name.as_slice()));
                       },
                       [&](event::Result& res) {
                         events.push_back(
                             (std::holds_alternative<Ok>(res.test.result) ? "ok " : "failed ") +
                             std::string(res.test.desc.name.as_slice()));
                       },
                       [&](auto&) { events.push_back("other"); }},
            e);
        return {};
      });
  if (outcome) *outcome = std::move(r);
  return events;
}

PoolOptions with(std::size_t threads, bool fresh) {
  PoolOptions o;
  o.concurrency = threads;
  o.watch_timeouts = threads > 1;
  o.fresh_threads = fresh;
  return o;
}

std::string kernel_thread_name() {
  char buf[16] = {};
  pthread_getname_np(pthread_self(), buf, sizeof buf);
  return buf;
}

}  // namespace
}  // namespace velt

// Whether workers are kept or every body gets a thread of its own, each body runs on a thread
// that carries its name, for the kernel (cut to 15 bytes) and for panic reports.
VELT_TEST(worker_pool::bodies_run_on_threads_named_after_them) {
  for (bool fresh : {false, true}) {
    for (std::size_t threads : {1u, 3u}) {
      std::vector<velt::Job> jobs;
      std::mutex mutex;
      std::vector<std::string> wrong;
      for (std::string name : {"short", "a_rather_long_test_name", "x", "another::long::name"}) {
        jobs.push_back({name, [&, name] {
                          std::string kernel = velt::kernel_thread_name();
                          std::string report = velt::platform::current_thread_name();
                          if (kernel != name.substr(0, 15) || report != name) {
                            std::lock_guard held(mutex);
                            wrong.push_back(name + " ran as " + kernel + "/" + report);
                          }
                          return velt::test::ok();
                        }});
      }
      std::vector<std::string> events = velt::run(velt::with(threads, fresh), std::move(jobs));
      VELT_ASSERT_EQ(events.size(), 8u);
      VELT_ASSERT(wrong.empty(), "fresh {} threads {}: {}", fresh, threads,
                  wrong.empty() ? "" : wrong.front());
    }
  }
}

// Kept workers share thread-local state between the tests they run; fresh threads do not.
VELT_TEST(worker_pool::thread_locals_are_shared_only_by_kept_workers) {
  for (bool fresh : {false, true}) {
    static thread_local int runs_on_this_thread = 0;
    std::vector<int> seen;
    std::vector<velt::Job> jobs;
    for (const char* name : {"a", "b", "c"}) {
      jobs.push_back({name, [&] {
                        seen.push_back(++runs_on_this_thread);
                        return velt::test::ok();
                      }});
    }
    velt::run(velt::with(1, fresh), std::move(jobs));
    std::vector<int> want = fresh ? std::vector<int>{1, 1, 1} : std::vector<int>{1, 2, 3};
    VELT_ASSERT(seen == want, "fresh {}", fresh);
  }
}

// With one thread every test is reported before the next starts; with more, the first
// `threads` are announced before any result and each result frees one place.
VELT_TEST(worker_pool::order_of_events) {
  struct Case {
    std::size_t threads;
    std::vector<const char*> names;
    std::vector<std::string> want;  // the whole sequence, where it is fixed
  };
  const Case cases[] = {
      {1, {"a", "b", "c"}, {"start a", "ok a", "start b", "ok b", "start c", "ok c"}},
      {2, {"a", "b", "c", "d", "e"}, {}},
  };
  for (bool fresh : {false, true}) {
    for (const Case& c : cases) {
      std::vector<velt::Job> jobs;
      for (const char* name : c.names) jobs.push_back({name, [] { return velt::test::ok(); }});
      std::vector<std::string> events = velt::run(velt::with(c.threads, fresh), std::move(jobs));
      if (!c.want.empty()) VELT_ASSERT(events == c.want, "fresh {}", fresh);
      VELT_ASSERT_EQ(events.size(), 2 * c.names.size(), "fresh {} threads {}", fresh, c.threads);
      for (std::size_t i = 0; i < c.threads; ++i) {
        VELT_ASSERT_EQ(events[i], std::string("start ") + c.names[i], "fresh {}", fresh);
      }
      std::size_t running = 0;
      for (const std::string& e : events) {
        running += e.starts_with("start") ? 1 : 0;
        running -= e.starts_with("ok") ? 1 : 0;
        VELT_ASSERT(running <= c.threads, "{} at once", running);
      }
    }
  }
}

// Workers beyond the first start when tests take a while: tests that can only pass together
// all get one, up to the limit.
VELT_TEST(worker_pool::tests_that_wait_for_each_other_all_run) {
  for (std::size_t threads : {2u, 4u}) {
    std::atomic<std::size_t> arrived{0};
    std::vector<velt::Job> jobs;
    for (std::size_t i = 0; i < threads; ++i) {
      jobs.push_back({"t" + std::to_string(i), [&, threads] {
                        ++arrived;
                        for (int wait = 0; arrived.load() < threads; ++wait) {
                          VELT_ASSERT(wait < 5000, "{} of {} tests running", arrived.load(),
                                      threads);
                          std::this_thread::sleep_for(std::chrono::milliseconds(1));
                        }
                        return velt::test::ok();
                      }});
    }
    std::vector<std::string> events = velt::run(velt::with(threads, false), std::move(jobs));
    for (const std::string& e : events) VELT_ASSERT(!e.starts_with("failed"), "{}", e);
  }
}

// A failure with fail-fast is the last event; tests still running are neither waited for nor
// reported, and nothing after them starts.
VELT_TEST(worker_pool::fail_fast_stops_every_worker) {
  // Outlives the test: the abandoned worker may look at it after the test has returned.
  static std::atomic<bool> release{false};
  for (std::size_t threads : {1u, 2u}) {
    std::vector<velt::Job> jobs;
    jobs.push_back({"fails", [] { return velt::test::error("no"); }});
    jobs.push_back({"slow", [&] {
                      while (!release.load()) std::this_thread::yield();
                      return velt::test::ok();
                    }});
    jobs.push_back({"never", [] { return velt::test::ok(); }});
    velt::PoolOptions options = velt::with(threads, false);
    options.fail_fast = true;
    velt::IoResult<bool> outcome = true;
    std::vector<std::string> events = velt::run(options, std::move(jobs), &outcome);
    VELT_ASSERT(outcome.ok() && !*outcome);
    VELT_ASSERT_EQ(events.back(), "failed fails");
    for (const std::string& e : events) VELT_ASSERT(e != "start never", "{} threads", threads);
  }
  release = true;  // the abandoned worker ends on its own; its result is dropped
}

// A handler error on a worker's report ends the run at once and comes back to the caller.
VELT_TEST(worker_pool::handler_error_from_a_worker_ends_the_run) {
  for (std::size_t threads : {1u, 2u}) {
    std::vector<velt::TestDescAndFn> tests;
    for (const char* name : {"a", "b", "c", "d"}) {
      tests.push_back(velt::TestDescAndFn{velt::TestDesc{velt::StaticName{name}},
                                          velt::StaticTest{[] { return velt::test::ok(); }}});
    }
    std::atomic<int> results{0};
    velt::IoResult<bool> r = velt::run_on_workers(
        velt::with(threads, false), std::move(tests), {0, 1, 2, 3},
        [&](velt::TestEvent e) -> velt::IoResult<void> {
          if (std::holds_alternative<velt::event::Result>(e) && ++results == 1) {
            return velt::Err{velt::IoError{32, "Broken pipe"}};
          }
          return {};
        });
    VELT_ASSERT(!r.ok());
    VELT_ASSERT_EQ(r.error().code, 32);
    VELT_ASSERT_EQ(results.load(), 1);
  }
}

// Benchmarks go through the pool at capacity one on the calling thread, which keeps its name:
// each is measured (or reported ignored) in order, announced before it runs, and a failing one
// stops none of the others.
VELT_TEST(worker_pool::benchmarks_run_on_the_calling_thread) {
  using namespace velt;
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<std::thread::id> ran_on;
  auto bench = [&](bool fails) {
    return [&ran_on, fails](test::Bencher& b) -> Outcome {
      ran_on.push_back(std::this_thread::get_id());
      b.iter([] {});
      if (fails) return Outcome::failure("no");
      return {};
    };
  };
  std::vector<TestDescAndFn> tests;
  tests.push_back({TestDesc{DynamicName{"a"}}, DynamicBench{bench(true)}});
  TestDesc ignored{DynamicName{"b"}};
  ignored.ignore = true;
  tests.push_back({std::move(ignored), DynamicBench{bench(false)}});
  tests.push_back({TestDesc{DynamicName{"c"}}, DynamicBench{bench(false)}});
  PoolOptions options;
  options.on_calling_thread = true;
  std::vector<std::string> events;
  IoResult<bool> r = run_on_workers(options, std::move(tests), {4, 5, 6}, [&](TestEvent e) {
    std::visit(Overloaded{[&](event::Started& s) {
                            events.push_back("start " + std::string(s.desc.name.as_slice()));
                          },
                          [&](event::Result& res) {
                            const char* kind =
                                std::holds_alternative<Bench>(res.test.result)     ? "measured "
                                : std::holds_alternative<Ignored>(res.test.result) ? "ignored "
                                                                                   : "failed ";
                            events.push_back(kind + std::string(res.test.desc.name.as_slice()) +
                                             " " + std::to_string(res.test.id));
                          },
                          [&](auto&) { events.push_back("other"); }},
               e);
    return IoResult<void>();
  });
  VELT_ASSERT(r.ok() && *r);
  const std::vector<std::string> want = {"start a",     "failed a 4", "start b",
                                         "ignored b 5", "start c",    "measured c 6"};
  VELT_ASSERT_EQ(events, want);
  VELT_ASSERT_EQ(ran_on.size(), 2u);
  for (const std::thread::id id : ran_on) VELT_ASSERT(id == caller);
}
