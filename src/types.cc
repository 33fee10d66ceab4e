/*
 * Gives test names, descriptors and bodies their behaviour. A TestName yields text and padding
 * from whichever alternative it holds, and TestDesc appends that text padded and picks a mode
 * label. A TestFn is consumed by into_runnable into a RunnableTest or a RunnableBench, whose
 * bodies all enter through velt_begin_short_backtrace. make_owned_test turns a registered entry
 * into a TestDescAndFn with a static body.
 */
#include "src/types.h"

#include "include/velt/assertions.h"  // test::panic
#include "src/helpers/overloaded.h"

namespace velt {

// For DynamicName and owned AlignedName text the view points into this TestName's own storage, so
// it is valid only while the name lives unchanged.
std::string_view TestName::as_slice() const {
  return std::visit(Overloaded{[](const StaticName& n) { return n.text; },
                               [](const DynamicName& n) { return std::string_view(n.text); },
                               [](const AlignedName& n) {
                                 return std::visit(
                                     [](const auto& t) { return std::string_view(t); }, n.text);
                               }},
                    v_);
}

// Only AlignedName carries padding; the other two alternatives report NoPadding.
NamePadding TestName::padding() const {
  if (const auto* a = std::get_if<AlignedName>(&v_)) return a->padding;
  return NamePadding::NoPadding;
}

// Every alternative becomes AlignedName, so the result's index() is 2 whatever it was; static text
// stays a borrowed view, while DynamicName text is copied into an owned string.
TestName TestName::with_padding(NamePadding padding) const {
  return std::visit(Overloaded{[&](const StaticName& n) {
                                 return TestName(AlignedName{n.text, padding});
                               },
                               [&](const DynamicName& n) {
                                 return TestName(AlignedName{n.text, padding});
                               },
                               [&](const AlignedName& n) {
                                 return TestName(AlignedName{n.text, padding});
                               }},
                    v_);
}

// Padding counts bytes, and text at or over column_count is appended whole, never cut: with
// column_count 5, "ab" gets three spaces.
void TestDesc::append_padded_name(std::string& out, std::size_t column_count,
                                  NamePadding padding) const {
  const std::string_view text = name.as_slice();
  out += text;
  if (padding == NamePadding::PadRight && text.size() < column_count) {
    out.append(column_count - text.size(), ' ');
  }
}

// Checked in priority order: an ignored test gets no label, should-panic beats compile-fail, which
// beats compile-only.
std::optional<std::string_view> TestDesc::test_mode() const {
  if (ignore) return std::nullopt;
  if (should_panic.kind != ShouldPanic::No) return "should panic";
  if (compile_fail) return "compile fail";
  if (compile_only) return "compile";
  return std::nullopt;
}

// Only measured bodies pad right; a bench run as a test counts as a test here.
NamePadding TestFn::padding() const {
  return is_bench() ? NamePadding::PadRight : NamePadding::NoPadding;
}

// Rvalue-qualified because dynamic bodies are moved out; the BenchAsTest kinds become
// RunnableTest, so only StaticBench and DynamicBench reach RunnableBench.
Runnable TestFn::into_runnable() && {
  return std::visit(
      Overloaded{
          [](StaticTest& f) -> Runnable { return RunnableTest(runnable_test::Static{f.fn}); },
          [](DynamicTest& f) -> Runnable {
            return RunnableTest(runnable_test::Dynamic{std::move(f.fn), f.found_by_child});
          },
          [](StaticBenchAsTest& f) -> Runnable {
            return RunnableTest(runnable_test::StaticBenchAsTest{f.fn});
          },
          [](DynamicBenchAsTest& f) -> Runnable {
            return RunnableTest(runnable_test::DynamicBenchAsTest{std::move(f.fn)});
          },
          [](StaticBench& f) -> Runnable { return RunnableBench(runnable_bench::Static{f.fn}); },
          [](DynamicBench& f) -> Runnable {
            return RunnableBench(runnable_bench::Dynamic{std::move(f.fn)});
          }},
      v_);
}

namespace {

// Every body is entered through this frame so that a backtrace of a failure can be cut here;
// the barrier keeps the call from being folded into its caller.
template <class F>
[[gnu::noinline]] Outcome velt_begin_short_backtrace(F&& f) {
  Outcome result = f();
  // The statement after the call keeps f() from being a tail call, so this frame stays on the
  // stack while the body runs.
  asm volatile("" : : "r"(&result) : "memory");
  return result;
}

// A failing outcome's error is rewrapped with test::error; a passing one is replaced by a default
// Outcome.
template <class Body>
Outcome run_once_impl(Body&& body) {
  Bencher b(test::BenchMode::Single);
  Outcome o = body(b);
  if (!o.ok()) return test::error(std::move(o.error()));
  return {};
}

}  // namespace

Outcome run_once(BenchBodyFn body) { return run_once_impl(body); }
Outcome run_once(const DynamicBenchBody& body) { return run_once_impl(body); }

Outcome RunnableTest::run() && {
  return std::visit(
      Overloaded{[](runnable_test::Static& t) { return velt_begin_short_backtrace(t.fn); },
                 [](runnable_test::Dynamic& t) {
                   DynamicTestBody body = std::move(t.fn);  // released when this returns
                   return velt_begin_short_backtrace(body);
                 },
                 [](runnable_test::StaticBenchAsTest& t) {
                   // The bench body runs once, inside the same backtrace frame as a plain test.
                   return velt_begin_short_backtrace([&] { return run_once(t.fn); });
                 },
                 [](runnable_test::DynamicBenchAsTest& t) {
                   DynamicBenchBody body = std::move(t.fn);
                   return velt_begin_short_backtrace([&] { return run_once(body); });
                 }},
      v_);
}

// Static and StaticBenchAsTest bodies give false; DynamicBenchAsTest always gives true.
bool RunnableTest::only_in_this_process() const {
  if (const auto* dynamic = std::get_if<runnable_test::Dynamic>(&v_)) {
    return !dynamic->found_by_child;
  }
  return std::holds_alternative<runnable_test::DynamicBenchAsTest>(v_);
}

// Not rvalue-qualified, unlike RunnableTest::run, so the same body can be called again with each
// Bencher.
Outcome RunnableBench::call(Bencher& b) {
  return std::visit(Overloaded{[&](runnable_bench::Static& f) {
                                 return velt_begin_short_backtrace([&] { return f.fn(b); });
                               },
                               [&](runnable_bench::Dynamic& f) {
                                 return velt_begin_short_backtrace([&] { return f.fn(b); });
                               }},
                    v_);
}

// The name is borrowed as StaticName, so entry.name must outlive the test; a null file becomes an
// empty path.
TestDescAndFn make_owned_test(const test::TestEntry& entry) {
  TestDesc desc{StaticName{entry.name}};
  desc.ignore = entry.attrs.ignore;
  if (entry.attrs.ignore_message) desc.ignore_message = entry.attrs.ignore_message;
  desc.source_path = entry.file ? entry.file : "";
  desc.start_line = desc.end_line = entry.line;
  desc.start_col = desc.end_col = entry.column;
  // With expects_message set but no expected_panic text, the expected message is empty.
  if (entry.attrs.should_panic) {
    desc.should_panic =
        entry.attrs.expects_message
            ? ShouldPanic{ShouldPanic::YesWithMessage,
                          entry.attrs.expected_panic ? entry.attrs.expected_panic : ""}
            : ShouldPanic{ShouldPanic::Yes, {}};
  }
  desc.test_type = entry.attrs.type;
  if (entry.kind == test::EntryKind::Test && entry.test) {
    return TestDescAndFn{std::move(desc), StaticTest{entry.test}};
  }
  if (entry.kind == test::EntryKind::Bench && entry.bench) {
    return TestDescAndFn{std::move(desc), StaticBench{entry.bench}};
  }
  // Reached when the entry's kind has no matching function pointer, or neither kind applies.
  test::panic("non-static tests passed to test::test_main_static");
}

}  // namespace velt
