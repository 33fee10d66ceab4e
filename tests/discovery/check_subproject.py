#!/usr/bin/env python3
"""Checks velt_discover_tests in a project that takes velt-test in as a subproject, the two
ways CMake offers (add_subdirectory and FetchContent): tests/discovery/subproject is configured
and built in a temporary directory, and the CTest files it generated must register and run the
tests of tests/discovery/names.cc exactly as in velt-test's own build (check_discovery.py).
Also: a program whose listing fails (tests sharing a name) fails the build that discovers its
tests, with the program's error; and the discovery script refuses to run without its
parameters instead of doing nothing."""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def run(cmd, **kw):
    proc = subprocess.run(cmd, capture_output=True, timeout=600, **kw)
    return proc.returncode, proc.stdout.decode(errors="replace") + proc.stderr.decode(errors="replace")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cmake", required=True)
    ap.add_argument("--ctest", required=True)
    ap.add_argument("--generator", required=True)
    ap.add_argument("--cxx", required=True)
    ap.add_argument("--source", required=True, help="velt-test's source tree")
    ap.add_argument("--program", required=True, help="the built discovery_names program")
    ap.add_argument("--dup-program", required=True, help="a program with tests sharing a name")
    args = ap.parse_args()
    problems = []
    env = {k: v for k, v in os.environ.items() if not k.startswith("VELT")}

    status, out = run([args.cmake, "-D", "VELT_PARAMS_FILE=", "-P",
                       os.path.join(args.source, "cmake", "VeltDiscoverTestsScript.cmake")], env=env)
    if status == 0 or "velt_discover_tests" not in out:
        problems.append(f"the discovery script without parameters: status {status}:\n{out}")

    for how in ("add_subdirectory", "FetchContent"):
        with tempfile.TemporaryDirectory() as d:
            build = os.path.join(d, "build")
            status, out = run([args.cmake, "-S", os.path.join(HERE, "subproject"), "-B", build,
                               "-G", args.generator, "-DCMAKE_CXX_COMPILER=" + args.cxx,
                               "-DVELT_HOW=" + how, "-DVELT_SOURCE_DIR=" + args.source,
                               "-DVELT_PROGRAM=" + args.program,
                               "-DVELT_DUP_PROGRAM=" + args.dup_program], env=env)
            if status != 0:
                problems.append(f"{how}: configuring failed:\n{out}")
                continue
            # Only the program: velt-test's libraries are not needed by it.
            status, out = run([args.cmake, "--build", build, "--target", "names"], env=env)
            if status != 0:
                problems.append(f"{how}: building failed:\n{out}")
                continue
            status, out = run([args.cmake, "--build", build, "--target", "dup"], env=env)
            if status == 0 or "2 tests are named `dup::same`" not in out:
                problems.append(f"{how}: discovering tests that share a name: status {status}:\n"
                                f"{out}")
            status, out = run([sys.executable, os.path.join(HERE, "check_discovery.py"),
                               "--ctest", args.ctest,
                               os.path.join(build, "names_velt_1_include.cmake"),
                               os.path.join(build, "names_velt_2_include.cmake")], env=env)
            if status != 0:
                problems.append(f"{how}: {out}")
    for p in problems:
        print("FAIL " + p)
    print("discovery as a subproject: " + ("ok" if not problems else f"{len(problems)} problems"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
