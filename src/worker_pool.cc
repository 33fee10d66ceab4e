#include "src/worker_pool.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "include/velt/test.h"
#include "src/bench.h"
#include "src/helpers/overloaded.h"
#include "src/platform/adaptive_mutex.h"
#include "src/platform/held_output.h"
#include "src/platform/panic.h"
#include "src/platform/thread.h"

namespace velt {
namespace {

// An internal failure on a worker, raised as a panic by the calling thread.
struct Fatal {
  std::string message;
};

// A test that has been announced: from its Started event to its Result event.
struct Job {
  TestId id;
  TestDescAndFn* test;  // in the run's start queue, which stays in place until the run ends
  Instant deadline;
  std::uint64_t order;  // start order: warnings go out in it
  bool warned = false;
};

// What one worker (or the calling thread, standing in for one) is running. Others read it,
// under the lock, only to warn about a long run.
struct Slot {
  std::optional<Job> job;
};

// The state of one run, shared by the calling thread and the workers. Everything below the
// lock is touched only with it held; whoever holds it may call the handler. Workers keep the
// state alive when the run ends early and the caller returns without waiting for them.
class PoolRun {
 public:
  PoolRun(const PoolOptions& options, std::vector<TestDescAndFn> tests, std::vector<TestId> ids,
          const EventHandler& notify)
      : options_(options), notify_(&notify), tests_(std::move(tests)), ids_(std::move(ids)) {
    slots_.reserve(options.concurrency);
  }

  // Runs the calling thread's share: starts the workers with their first tests, then waits
  // until every test was reported or the run stopped.
  IoResult<bool> run(const std::shared_ptr<PoolRun>& self);

 private:
  void worker(Slot& slot, bool named);
  TestRun execute(Job& job, bool named);
  [[gnu::noinline, gnu::cold]] TestRun measure(Job& job, RunnableBench bench);
  bool take_next(Slot& slot, Instant now);
  bool announce(Slot& slot);
  bool report(Slot& slot, TestRun run, Instant now);
  void warn_long_runs(Instant now);
  bool send(TestEvent&& event);
  void stop(std::string fatal = {});
  bool finished() const { return next_ == tests_.size() && ready_.empty() && unreported_ == 0; }
  bool work_waiting() const { return next_ < tests_.size() || !ready_.empty(); }
  bool spawn_worker(const std::shared_ptr<PoolRun>& self, Slot& slot,
                    std::vector<platform::Thread>& threads);
  void wait_for_the_end(const std::shared_ptr<PoolRun>& self,
                        std::unique_lock<platform::AdaptiveMutex>& held,
                        std::vector<platform::Thread>& threads);

  const PoolOptions options_;
  const EventHandler* notify_;  // called only under the lock, and never once stopped

  platform::AdaptiveMutex lock_;
  std::condition_variable_any wakeup_;  // the calling thread waits on it
  std::vector<TestDescAndFn> tests_;    // the start queue; a test stays in place while it runs
  std::vector<TestId> ids_;
  std::size_t next_ = 0;
  std::vector<Job> ready_;  // announced, waiting for a worker, first come first served
  std::vector<std::unique_ptr<Slot>> slots_;
  std::size_t workers_ = 0;     // started; they run the first `workers_` slots
  std::size_t unreported_ = 0;  // announced, not yet reported
  std::uint64_t reported_ = 0;
  std::uint64_t started_ = 0;
  bool stopped_ = false;
  std::optional<IoError> error_;
  std::exception_ptr panic_;  // of the handler, raised again by the calling thread
  std::string fatal_;         // an internal failure the calling thread raises as a panic
};

bool PoolRun::send(TestEvent&& event) {
  try {
    IoResult<void> sent = (*notify_)(std::move(event));
    if (sent.ok()) return true;
    error_ = std::move(sent).error();
  } catch (...) {
    panic_ = std::current_exception();
  }
  stop();
  return false;
}

void PoolRun::stop(std::string fatal) {
  if (!fatal.empty() && fatal_.empty()) fatal_ = std::move(fatal);
  stopped_ = true;
  wakeup_.notify_one();
}

bool PoolRun::announce(Slot& slot) {
  ++unreported_;
  return send(event::Started{slot.job->test->desc});
}

// Gives `slot` the next test: one announced already, else the first of the queue, which is
// announced now (its warning is due a period after `now`, read when the clock is watched).
// False when nothing is left or the run stopped.
bool PoolRun::take_next(Slot& slot, Instant now) {
  if (stopped_) return false;
  if (!ready_.empty()) {
    slot.job.emplace(std::move(ready_.front()));
    ready_.erase(ready_.begin());
    return true;
  }
  if (next_ == tests_.size()) return false;
  const std::size_t at = next_++;
  Instant deadline = options_.watch_timeouts ? get_default_test_timeout(now) : Instant();
  slot.job.emplace(Job{ids_[at], &tests_[at], deadline, started_++});
  return announce(slot);
}

// Warns, in start order, about the tests whose warning period has passed by `now`.
void PoolRun::warn_long_runs(Instant now) {
  for (;;) {
    Job* first = nullptr;
    for (const std::unique_ptr<Slot>& s : slots_) {
      Job* j = s->job ? &*s->job : nullptr;
      if (j && !j->warned && j->deadline <= now && (!first || j->order < first->order)) first = j;
    }
    if (!first || stopped_) return;
    first->warned = true;
    if (!send(event::Timeout{first->test->desc})) return;
  }
}

// Reports the test of `slot`, which ended by `now` (read when the clock is watched); false when
// the run stopped (this result was the last event, or it came too late to be reported).
bool PoolRun::report(Slot& slot, TestRun run, Instant now) {
  if (stopped_) return false;
  if (options_.watch_timeouts) warn_long_runs(now);
  if (stopped_) return false;
  Job& job = *slot.job;
  CompletedTest completed{job.id, std::move(job.test->desc), std::move(run.result), run.exec_time,
                          std::move(run.output)};
  slot.job.reset();
  const bool last = options_.fail_fast && is_failure(completed.result);
  if (!send(event::Result{completed})) return false;
  --unreported_;
  ++reported_;
  if (last) {
    stop();
    return false;
  }
  if (finished()) wakeup_.notify_one();
  return true;
}

// Out of the way of the tests' path: a benchmark is measured here whatever the mode, never
// isolated in a child.
TestRun PoolRun::measure(Job& job, RunnableBench bench) {
  CompletedTest done =
      benchmark(job.id, job.test->desc, options_.settings.nocapture, std::move(bench));
  return TestRun{std::move(done.result), done.exec_time, std::move(done.stdout)};
}

TestRun PoolRun::execute(Job& job, bool named) {
  const TestDesc& desc = job.test->desc;
  if (options_.force_ignore || desc.ignore) return TestRun{Ignored{}, std::nullopt, {}};
  Runnable runnable = std::move(job.test->testfn).into_runnable();
  if (std::holds_alternative<RunnableBench>(runnable)) [[unlikely]] {
    return measure(job, std::get<RunnableBench>(std::move(runnable)));
  }
  RunnableTest& body = std::get<RunnableTest>(runnable);
  if (body.only_in_this_process() && options_.settings.mode == RunMode::SpawnChild) {
    throw Fatal{"Cannot run dynamic test fn out-of-process"};
  }
  if (options_.fresh_threads) {
    std::optional<TestRun> run;
    Result<platform::Thread, int> thread = platform::Thread::spawn(
        std::string(desc.name.as_slice()),
        [&] { run = execute_test(options_.settings, desc, std::move(body)); });
    if (thread.ok()) {
      // A body that returned success and then panicked on its way out has not passed.
      const bool panicked = thread.value().join();
      if (!run) return TestRun{Failed{}, std::nullopt, {}};
      if (panicked && std::holds_alternative<Ok>(run->result)) {
        run->result = FailedWithMessage{"panicked after reporting success"};
      }
      return std::move(*run);
    }
    if (thread.error() != EAGAIN) {
      throw Fatal{"failed to spawn thread to run test: " +
                  io_error_from_code(thread.error()).debug()};
    }
    // The thread limit is reached: the test runs on this thread instead.
  }
  if (named) platform::name_current_thread(desc.name.as_slice(), "velt-worker");
  return execute_test(options_.settings, desc, std::move(body));
}

// Runs the slot's test, reports it and takes the next, until nothing is left. `named`: the
// thread takes each test's name (the calling thread, standing in, keeps its own).
void PoolRun::worker(Slot& slot, bool named) {
  for (;;) {
    TestRun run;
    try {
      run = execute(*slot.job, named);
    } catch (Fatal& fatal) {
      std::lock_guard held(lock_);
      stop(std::move(fatal.message));
      return;
    }
    // One reading serves the warnings due and the next test's deadline.
    const Instant now = options_.watch_timeouts ? Clock::now() : Instant();
    std::lock_guard held(lock_);
    if (!report(slot, std::move(run), now) || !take_next(slot, now)) return;
  }
}

// How often the calling thread looks whether another worker would help, and how many tests one
// such period must report for it not to: fewer means they take over 20 microseconds each,
// which is long enough for a second thread to save more than the turns it costs.
constexpr std::chrono::milliseconds ADD_WORKER_PERIOD{1};
constexpr std::uint64_t QUICK_TESTS_PER_PERIOD = 50;

// The calling thread's part until the run ends: it adds workers while they help, warns about
// tests that run too long, and writes the output held for tests now and then.
void PoolRun::wait_for_the_end(const std::shared_ptr<PoolRun>& self,
                               std::unique_lock<platform::AdaptiveMutex>& held,
                               std::vector<platform::Thread>& threads) {
  // Output held for tests goes out now and then, even while nothing else writes it.
  const bool flush_held = platform::stdout_held();
  std::uint64_t reported_before = reported_;
  while (!stopped_ && !finished()) {
    const bool adding = workers_ < slots_.size() && work_waiting();
    if (!options_.watch_timeouts && !flush_held && !adding) {
      wakeup_.wait(held);
      continue;
    }
    // Sleep until the first warning is due; a test started meanwhile is due later than that.
    const Instant now = Clock::now();
    Instant due = now + TEST_WARN_TIMEOUT;
    for (const std::unique_ptr<Slot>& s : slots_) {
      if (options_.watch_timeouts && s->job && !s->job->warned && s->job->deadline < due) {
        due = s->job->deadline;
      }
    }
    if (flush_held) due = std::min(due, now + platform::HELD_OUTPUT_PERIOD);
    if (adding) due = std::min(due, now + ADD_WORKER_PERIOD);
    if (wakeup_.wait_until(held, due) != std::cv_status::timeout) continue;
    if (adding && reported_ - reported_before < QUICK_TESTS_PER_PERIOD && !stopped_ &&
        take_next(*slots_[workers_], Clock::now())) {
      Slot& slot = *slots_[workers_];
      held.unlock();
      const bool spawned = spawn_worker(self, slot, threads);
      held.lock();
      if (spawned) {
        ++workers_;
      } else {
        // The thread limit is reached: the test waits for a worker that is running.
        ready_.insert(ready_.begin(), std::move(*slot.job));
        slot.job.reset();
        workers_ = slots_.size();
      }
    }
    reported_before = reported_;
    if (flush_held) (void)platform::flush_held_stdout();  // a failure shows at the next line
    if (options_.watch_timeouts) warn_long_runs(Clock::now());
  }
  // What the tests printed comes before the run's summary.
  if (flush_held) (void)platform::flush_held_stdout();
}

// Starts a worker on `slot`, which has a job. False when the thread limit is reached.
bool PoolRun::spawn_worker(const std::shared_ptr<PoolRun>& self, Slot& slot,
                           std::vector<platform::Thread>& threads) {
  Slot* s = &slot;
  Result<platform::Thread, int> thread =
      platform::Thread::spawn(std::string(), [self, s] { self->worker(*s, true); });
  if (thread.ok()) {
    threads.push_back(std::move(thread).value());
    return true;
  }
  if (thread.error() != EAGAIN) {
    test::panic("failed to spawn thread to run test: " +
                io_error_from_code(thread.error()).debug());
  }
  return false;
}

IoResult<bool> PoolRun::run(const std::shared_ptr<PoolRun>& self) {
  std::vector<platform::Thread> threads;
  std::unique_lock held(lock_);
  // Every first test is announced before any can be reported.
  const std::size_t first = std::min(options_.concurrency, tests_.size());
  const Instant now = Clock::now();
  for (std::size_t i = 0; i < first; ++i) {
    slots_.push_back(std::make_unique<Slot>());
    if (!take_next(*slots_.back(), now)) break;
  }
  // A handler error on the way leaves every test unstarted.
  if (stopped_) slots_.clear();
  // One worker starts now; the others wait until the tests show they take long enough to gain
  // from them (see wait_for_the_end). Tests of a few microseconds each run fastest on one
  // thread: two would spend their time taking turns at reporting.
  for (std::size_t i = 1; i < slots_.size(); ++i) {
    if (slots_[i]->job) ready_.push_back(std::move(*slots_[i]->job));
    slots_[i]->job.reset();
  }
  held.unlock();

  if (!slots_.empty() && slots_[0]->job) {
    if (!options_.on_calling_thread && spawn_worker(self, *slots_[0], threads)) {
      workers_ = 1;
    } else {
      // Asked to, or the thread limit is reached: this thread runs the tests itself.
      workers_ = slots_.size();
      worker(*slots_[0], false);
    }
  }

  held.lock();
  wait_for_the_end(self, held, threads);
  const bool stopped = stopped_;
  std::optional<IoError> error = std::move(error_);
  std::exception_ptr panic = panic_;
  std::string fatal = fatal_;
  // Once stopped, nobody calls the handler again: workers still running are left to finish on
  // their own and their results are dropped.
  notify_ = nullptr;
  held.unlock();

  if (panic) std::rethrow_exception(panic);
  if (!fatal.empty()) test::panic(fatal);
  if (error) return Err{std::move(*error)};
  if (stopped) return false;
  for (platform::Thread& t : threads) t.join();
  return true;
}

}  // namespace

bool is_failure(const TestResult& result) {
  return std::visit(
      Overloaded{[](const Ok&) { return false; }, [](const Failed&) { return true; },
                 [](const FailedWithMessage&) { return true; },
                 [](const Ignored&) { return false; }, [](const Bench&) { return false; },
                 [](const TimeLimitExceeded&) { return true; }},
      result);
}

bool fresh_threads_wanted() {
  // Read once, like the other process-wide settings of the thread layer.
  static const bool wanted = [] {
    const char* value = std::getenv("VELT_TEST_FRESH_THREADS");
    return value != nullptr && std::string_view(value) == "1";
  }();
  return wanted;
}

IoResult<bool> run_on_workers(const PoolOptions& options, std::vector<TestDescAndFn> tests,
                              std::vector<TestId> ids, const EventHandler& notify) {
  auto run = std::make_shared<PoolRun>(options, std::move(tests), std::move(ids), notify);
  return run->run(run);
}

}  // namespace velt
