#!/usr/bin/env python3
"""Checks that CMake's own gtest_discover_tests (the GoogleTest module) drives a velt::gtest_main
program as it drives a GoogleTest one: tests/gtest_discovery/project is configured and built in
a temporary directory, `ctest -j2` runs what the module registered, and every test must be
there, parameterised and typed names included, with the passing ones passed, exactly the
failing ones failed, the skipped one skipped and the disabled one not run."""
import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

# By the names CMake 3.25's module gives: the parameter's value in place of its index, the type
# in angle brackets, a disabled test without its prefix.
EXPECTED = {
    "Basic.Passes": "Passed",
    "Basic.Fails": "Failed",
    "Basic.Skips": "Skipped",
    "Basic.Off": "Disabled",
    "Nums/Small.BelowThree/1": "Passed",
    "Nums/Small.BelowThree/5": "Failed",
    "Typed.Zero<int>": "Passed",
    "Typed.Zero<double>": "Passed",
}
# The same tests as other CMake versions name them.
ALIASES = {
    "Basic.DISABLED_Off": "Basic.Off",
    "Typed/int.Zero": "Typed.Zero<int>",
    "Typed/double.Zero": "Typed.Zero<double>",
}

LINE = re.compile(r"Test +#\d+: (\S+) \.*\s*(?:\*\*\*)?(Passed|Failed|Skipped|Not Run \(Disabled\))")


def run(cmd, **kw):
    proc = subprocess.run(cmd, capture_output=True, timeout=900, **kw)
    return proc.returncode, proc.stdout.decode(errors="replace") + proc.stderr.decode(errors="replace")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cmake", required=True)
    ap.add_argument("--ctest", required=True)
    ap.add_argument("--generator", required=True)
    ap.add_argument("--cxx", required=True)
    ap.add_argument("--source", required=True, help="velt-test's source tree")
    args = ap.parse_args()
    env = {k: v for k, v in os.environ.items() if not k.startswith(("VELT", "GTEST_"))}
    with tempfile.TemporaryDirectory() as d:
        build = os.path.join(d, "build")
        configure = [args.cmake, "-S", os.path.join(HERE, "project"), "-B", build,
                     "-G", args.generator, "-DCMAKE_CXX_COMPILER=" + args.cxx,
                     # No optimisation and no debug information: the quickest build, and one
                     # that ccache finds again from any build directory.
                     "-DCMAKE_BUILD_TYPE=", "-DVELT_SOURCE_DIR=" + args.source]
        if subprocess.run(["ccache", "--version"], capture_output=True).returncode == 0:
            configure.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
        status, out = run(configure, env=env)
        if status != 0:
            print(f"FAIL configuring:\n{out}")
            return 1
        status, out = run([args.cmake, "--build", build, "--target", "suite", "-j2"], env=env)
        if status != 0:
            print(f"FAIL building:\n{out}")
            return 1
        status, out = run([args.ctest, "--test-dir", build, "-j2", "--output-on-failure"], env=env)
    got = {}
    for m in LINE.finditer(out):
        got[ALIASES.get(m.group(1), m.group(1))] = "Disabled" if m.group(2).startswith("Not Run") else m.group(2)
    problems = []
    if got != EXPECTED:
        for name in sorted(set(got) | set(EXPECTED)):
            if got.get(name) != EXPECTED.get(name):
                problems.append(f"{name}: expected {EXPECTED.get(name, 'no such test')}, "
                                f"got {got.get(name, 'no such test')}")
    if status == 0:
        problems.append("ctest passed although two tests fail")
    for p in problems:
        print("FAIL " + p)
    if problems:
        print("ctest's output:\n" + out)
    print("gtest_discover_tests: " + ("ok" if not problems else f"{len(problems)} problems"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
