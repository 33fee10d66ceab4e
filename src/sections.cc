#include "src/sections.h"

#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "include/velt/assertions.h"
#include "include/velt/sections.h"
#include "src/platform/panic.h"
#include "src/skip.h"

namespace velt {
namespace {

// A body that keeps discovering new sections (names made from a counter) would run for ever.
constexpr std::size_t MAX_RUNS = 10000;

struct Node {
  std::string name;
  test::SourceLocation where;  // where it was first met
  std::vector<std::unique_ptr<Node>> children;
  // Where each child is among `children`, by name (the names live in the children).
  std::unordered_map<std::string_view, std::size_t> index;
  Node* parent = nullptr;
  bool done = false;  // every leaf under it has run (or it failed, or went away)
  // A run went through all of it: every child it has is known (others come after a failure).
  bool scanned = false;
  unsigned long met_in_run = 0;  // the last run of the body that met it
  std::size_t undone = 0;        // children not done
  // The children not done, and some that are done since the last look (a body with many
  // sections makes many runs: each looks at what is left, not at all there was).
  std::vector<Node*> open;
};

struct Frame {
  Node* node;
  bool entered_child;          // in this run: its other children wait for a later one
  int uncaught;                // exceptions in flight when it was entered
  std::size_t next_child = 0;  // the child met next if this run meets them in the last order
};

// The first failure of a sectioned body, which becomes the body's.
struct FirstFailure {
  std::exception_ptr thrown;
  bool thrown_reported_here = false;  // reported by note_thrown, not where it was raised
  std::optional<test::Outcome> returned;
  bool any() const { return thrown || returned; }
};

// The sections of the body running on this thread, and where its current run is.
struct SectionRun {
  Node root;
  std::vector<Frame> path;  // the sections the run is in, root first
  unsigned long run = 0;
  std::size_t done_count = 0;
  std::size_t done_before_run = 0;
  std::vector<Node*> entered;  // the sections this run entered, outermost first
  // Where an exception left the innermost section it unwound, while it is unwinding.
  std::vector<Node*> failed_at;
  // Sections are being left before the end of their blocks: by an exception, a return or a
  // break, from the innermost one out.
  bool leaving_early = false;
  // Some section was left early in this run: the body may not have met all it has.
  bool ended_early = false;
  // How the runs so far ended: the first failure, a skip, and whether this run threw.
  FirstFailure first;
  std::optional<std::string> skipped;
  bool threw = false;

  void begin_run() {
    ++run;
    path.assign(1, Frame{&root, false, std::uncaught_exceptions()});
    entered.clear();
    failed_at.clear();
    leaving_early = false;
    ended_early = false;
    done_before_run = done_count;
  }
  void mark_done(Node* n) {
    if (n->done) return;
    n->done = true;
    ++done_count;
    if (n->parent != nullptr) --n->parent->undone;
  }
  // A run went through all of `n`. Children it did not meet are in a branch not taken, or a
  // loop that ran fewer times: they are not waited for.
  void close(Node* n) {
    std::size_t kept = 0;
    for (Node* c : n->open) {
      if (c->met_in_run != run) mark_done(c);
      if (!c->done) n->open[kept++] = c;
    }
    n->open.resize(kept);
    n->scanned = true;
    settle(n);
  }
  // `n` is done when all its children are, once they are all known.
  void settle(Node* n) {
    if (n->scanned && n->undone == 0) mark_done(n);
  }
  // After a run: whether another is needed.
  bool end_run() {
    if (threw || ended_early) {
      settle(&root);
    } else {
      close(&root);
    }
    // A run that finished nothing (set-up that fails before any section) would fail the same
    // way again.
    if (done_count == done_before_run) mark_done(&root);
    return !root.done;
  }
};

// Created by the first section a body enters; the body's runner deletes it. A plain pointer,
// so that a body without sections pays one look at it and nothing at the thread's end.
thread_local SectionRun* sections_here = nullptr;

void end_sections() { delete std::exchange(sections_here, nullptr); }

std::string path_text(const std::vector<Node*>& nodes) {
  std::string text;
  for (const Node* n : nodes) {
    text += text.empty() ? "in section " : " / ";
    text += test::detail::quoted(n->name);
  }
  return text;
}

std::vector<Node*> current_path(const SectionRun& run) {
  std::vector<Node*> nodes;
  for (std::size_t i = 1; i < run.path.size(); ++i) nodes.push_back(run.path[i].node);
  return nodes;
}

// Inside the handler of the exception that ended a run: reports it as the run of a test body
// reports it, naming the section it left, and keeps it when it is the first failure. A panic
// was reported where it was raised, with the section path.
void note_thrown(SectionRun& run) {
  // When a failure ends the process, the body's runner reports it and ends it.
  if (platform::panic_aborts()) throw;
  run.threw = true;
  FirstFailure& first = run.first;
  platform::PanicPayload payload = platform::current_payload();
  bool reported_here = false;
  try {
    throw;
  } catch (const platform::PanicException&) {
  } catch (...) {
    reported_here = true;
  }
  if (reported_here) {
    if (payload.kind == platform::PanicPayload::Other) {
      payload.kind = platform::PanicPayload::OwnedText;
      payload.text = "exception of type `" + payload.type_name + "`";
    }
    std::optional<platform::Location> where;
    if (!run.failed_at.empty()) {
      const test::SourceLocation& at = run.failed_at.back()->where;
      where = platform::Location{at.file_name(), at.line(), at.column()};
      payload.text += "\n" + path_text(run.failed_at);
    }
    platform::report_caught(payload, where ? &*where : nullptr);
  }
  if (!first.any()) {
    first.thrown = std::current_exception();
    first.thrown_reported_here = reported_here;
  }
}

// A run that returned: an error text is a failure of the leaf it ran.
void note_returned(SectionRun& run, test::Outcome& outcome, bool print) {
  if (outcome.ok()) return;
  FirstFailure& first = run.first;
  if (!run.entered.empty()) outcome.error() += "\n" + path_text(run.entered);
  if (print) test::detail::print_error(outcome.error());
  if (!first.any()) first.returned = std::move(outcome);
}

// The body entered a section in its first run, which ended with `outcome` (unless it threw or
// skipped): runs it again for each leaf not run yet.
[[gnu::noinline]] test::Outcome run_sections(BodyPass pass, const void* body, bool print,
                                             test::Outcome outcome) {
  SectionRun& run = *sections_here;
  for (std::size_t runs = 1;; ++runs) {
    if (!run.threw && !run.skipped) {
      if (outcome.skipped()) {
        run.skipped = outcome.skip_reason();
      } else {
        note_returned(run, outcome, print);
      }
    }
    if (run.skipped || !run.end_run()) break;
    if (runs == MAX_RUNS) {
      test::panic("a test body with sections ran " + std::to_string(MAX_RUNS) +
                  " times and still meets sections it has not run: are their names made anew "
                  "on each run?");
    }
    run.begin_run();
    outcome = test::Outcome();
    run.threw = false;
    try {
      outcome = pass(body);
    } catch (const SkipSignal& s) {
      run.skipped = s.reason;
    } catch (...) {
      note_thrown(run);
    }
  }

  if (run.first.thrown) {
    // Its report is written; the runner that catches it again must not write another.
    if (run.first.thrown_reported_here) platform::mark_reported(run.first.thrown);
    std::rethrow_exception(std::move(run.first.thrown));
  }
  if (run.first.returned) return std::move(*run.first.returned);
  if (run.skipped) return test::Outcome::skip(std::move(*run.skipped));
  return test::Outcome();
}

// A body run from inside another's section (the harness's own tests do that) keeps its
// sections apart from the outer body's. Its own end with it, in run_body.
[[gnu::noinline]] test::Outcome run_nested(BodyPass pass, const void* body, bool print) {
  struct Restore {
    SectionRun* outer = std::exchange(sections_here, nullptr);
    ~Restore() { sections_here = outer; }
  } restore;
  return run_body(pass, body, print);
}

}  // namespace

test::Outcome run_body(BodyPass pass, const void* body, bool print) {
  if (sections_here != nullptr) [[unlikely]]
    return run_nested(pass, body, print);
  // However the body ends, the sections it entered end with it.
  struct End {
    ~End() {
      if (sections_here != nullptr) [[unlikely]]
        end_sections();
    }
  } end;
  test::Outcome outcome;
  try {
    outcome = pass(body);
  } catch (const SkipSignal& s) {
    if (!sections_here) return test::Outcome::skip(s.reason);
    sections_here->skipped = s.reason;
  } catch (...) {
    if (!sections_here) throw;
    note_thrown(*sections_here);
  }
  if (!sections_here) [[likely]] {
    if (print && !outcome.ok()) test::detail::print_error(outcome.error());
    return outcome;
  }
  return run_sections(pass, body, print, std::move(outcome));
}

void refuse_sections() {
  if (!sections_here) return;
  end_sections();
  test::panic("VELT_SECTION is for test bodies: a benchmark's body runs once");
}

void append_section_path(std::string& out) {
  if (!sections_here) return;
  const std::string text = path_text(current_path(*sections_here));
  if (text.empty()) return;
  if (!out.empty()) out += '\n';
  out += text;
}

namespace test::detail {

bool enter_section(std::string_view name, SourceLocation where) {
  if (!sections_here) {
    auto run = std::make_unique<SectionRun>();
    run->begin_run();
    sections_here = run.release();
  }
  SectionRun& run = *sections_here;
  run.leaving_early = false;
  Frame& top = run.path.back();
  std::vector<std::unique_ptr<Node>>& children = top.node->children;
  std::size_t at = top.next_child;
  if (at >= children.size() || children[at]->name != name) {
    const auto found = top.node->index.find(name);
    at = found != top.node->index.end() ? found->second : children.size();
  }
  if (at == children.size()) {
    children.push_back(std::make_unique<Node>());
    children.back()->name.assign(name);
    children.back()->where = where;
    children.back()->parent = top.node;
    ++top.node->undone;
    top.node->open.push_back(children.back().get());
    top.node->index.emplace(children.back()->name, at);
  }
  top.next_child = at + 1;
  Node* node = children[at].get();
  if (node->met_in_run == run.run) {
    // The parent is not run again: it would meet the same name twice again.
    run.mark_done(top.node);
    panic("section " + quoted(name) +
              " is met twice in one run of the test body (in a loop?): sections are told apart "
              "by name, so give each its own, as in VELT_SECTION(\"name {}\", i)",
          where);
  }
  node->met_in_run = run.run;
  if (node->done || top.entered_child) return false;
  top.entered_child = true;
  run.path.push_back(Frame{node, false, std::uncaught_exceptions()});
  run.entered.push_back(node);
  return true;
}

void leave_section(bool completed) noexcept {
  SectionRun& run = *sections_here;
  const Frame frame = run.path.back();
  if (completed) {
    run.leaving_early = false;
    run.path.pop_back();
    run.close(frame.node);
    return;
  }
  // A failure, a return or a break leaves the section: the innermost one it leaves is where it
  // happened, and is not run again (it would end the same way); the sections around it may
  // have leaves this run did not reach.
  if (!run.leaving_early) {
    run.leaving_early = true;
    run.ended_early = true;
    if (std::uncaught_exceptions() > frame.uncaught) run.failed_at = current_path(run);
    run.mark_done(frame.node);
  } else {
    run.settle(frame.node);
  }
  run.path.pop_back();
}

}  // namespace test::detail
}  // namespace velt
