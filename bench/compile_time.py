#!/usr/bin/env python3
"""Measures how long g++ takes to compile a file of N generated tests, per test: the cost a test
file pays for velt-test's header and assertions.

    python3 bench/compile_time.py [--tests 1000] [--repeat 3] [--kinds basic,assertions]
                                  [--include DIR]

Kinds of file:
  basic       each test compares an int and a std::string with VELT_ASSERT_EQ
  assertions  each test uses a mix of the assertions and checks (ordering, NEAR, CHECK_EQ,
              THROWS, a vector), each with a value of its own so nothing is shared between tests

The file is compiled with `g++ -std=c++20 -O2 -c` (no link) `--repeat` times; the median
CPU time is shown, total and per test, with the time of an empty file including the header, so
the header's fixed cost can be told from the per-test cost.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

HEADER = "#include <velt/test.h>\n#include <string>\n#include <vector>\n#include <stdexcept>\n"

BODIES = {
    "basic": ("VELT_TEST(suite::case_{i}) {{\n"
              "  int x = {i};\n  VELT_ASSERT_EQ(x, {i});\n"
              "  std::string s = \"s{i}\";\n  VELT_ASSERT_EQ(s, \"s{i}\");\n}}\n"),
    "assertions": ("VELT_TEST(suite::case_{i}) {{\n"
                   "  int x = {i};\n  VELT_ASSERT_LT(x, {i} + 1);\n"
                   "  VELT_ASSERT_NEAR(x * 0.5, {i} * 0.5, 1e-9);\n"
                   "  VELT_CHECK_EQ(x, {i}, \"row {{}}\", x);\n"
                   "  std::vector<int> v{{x, {i}}};\n  VELT_ASSERT_EQ(v.size(), 2u);\n"
                   "  VELT_ASSERT_THROWS(throw std::runtime_error(\"e{i}\"), std::runtime_error);\n"
                   "}}\n"),
}


def compile_seconds(src, repeat, include):
    """The median CPU time (user + system) of the compiler: unlike wall time, it does not grow
    when other work shares the machine."""
    times = []
    for _ in range(repeat):
        proc = subprocess.Popen(["g++", "-std=c++20", "-O2", "-c", src, "-o", os.devnull,
                                 "-I", include], stderr=subprocess.DEVNULL)
        _, status, usage = os.wait4(proc.pid, 0)
        if os.waitstatus_to_exitcode(status) != 0:
            raise subprocess.CalledProcessError(os.waitstatus_to_exitcode(status), "g++")
        times.append(usage.ru_utime + usage.ru_stime)  # g++ and the cc1plus it waits for
    return statistics.median(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tests", type=int, default=1000)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--kinds", default="basic,assertions")
    ap.add_argument("--include", default=os.path.join(ROOT, "include"),
                    help="the include directory to measure (another checkout's, for a before)")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        empty = os.path.join(tmp, "empty.cc")
        with open(empty, "w") as f:
            f.write(HEADER)
        base = compile_seconds(empty, args.repeat, args.include)
        print(f"header only: {base * 1000:.0f} ms")
        for kind in args.kinds.split(","):
            src = os.path.join(tmp, kind + ".cc")
            with open(src, "w") as f:
                f.write(HEADER)
                for i in range(args.tests):
                    f.write(BODIES[kind].format(i=i))
            try:
                total = compile_seconds(src, args.repeat, args.include)
            except subprocess.CalledProcessError:
                print(f"{kind}: does not compile with this header")
                continue
            per_test = (total - base) / args.tests * 1000
            print(f"{kind}: {total:.2f} s for {args.tests} tests, "
                  f"{per_test:.1f} ms per test beyond the header")
    return 0


if __name__ == "__main__":
    sys.exit(main())
