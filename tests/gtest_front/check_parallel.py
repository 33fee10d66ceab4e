#!/usr/bin/env python3
"""Checks a parallel run of a velt::gtest_main program (--velt_threads): each test's lines come
out together when it ends ("[ RUN      ]", its output, its closing line), every test is there
once with GoogleTest's verdict, and four tests that sleep 200 ms each take about the time of one
instead of four."""
import argparse
import re
import subprocess
import sys
import time

TESTS = {
    "Alpha.Pass": ("OK", ["hello out"]),
    "Alpha.Fail": ("FAILED", None),
    "Alpha.Skip": ("SKIPPED", None),
    "Sleepy.A": ("OK", []),
    "Sleepy.B": ("OK", []),
    "Sleepy.C": ("OK", []),
    "Sleepy.D": ("OK", []),
}
END = re.compile(r"^\[ +(OK|FAILED|SKIPPED) +\] (\S+)")


def run(program, *args):
    start = time.monotonic()
    proc = subprocess.run([program, *args], capture_output=True, timeout=120)
    return proc.returncode, proc.stdout.decode(), time.monotonic() - start


def check_blocks(out, problems):
    lines = out.split("\n")
    seen = {}
    i = 0
    while i < len(lines):
        line = lines[i]
        if not line.startswith("[ RUN      ] "):
            i += 1
            continue
        name = line[len("[ RUN      ] "):]
        body = []
        i += 1
        while i < len(lines) and not END.match(lines[i]):
            if lines[i].startswith("[ RUN      ] "):
                problems.append(f"{name}: another test's lines came before its end: {lines[i]}")
                break
            body.append(lines[i])
            i += 1
        if i == len(lines) or not END.match(lines[i]):
            problems.append(f"{name}: no closing line")
            continue
        verdict, ended = END.match(lines[i]).groups()
        if ended != name:
            problems.append(f"{name}: its lines end with {lines[i]!r}")
        seen[name] = (verdict, body)
        i += 1
    for name, (verdict, body) in TESTS.items():
        if name not in seen:
            problems.append(f"{name}: not run")
            continue
        if seen[name][0] != verdict:
            problems.append(f"{name}: {seen[name][0]}, expected {verdict}")
        if body is not None and seen[name][1] != body:
            problems.append(f"{name}: output {seen[name][1]}, expected {body}")
    for name in seen:
        if name not in TESTS:
            problems.append(f"{name}: ran but was not selected")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", required=True, help="the gtest_front fixture")
    args = ap.parse_args()
    problems = []
    selected = "--gtest_filter=Alpha.*:Sleepy.*"
    status, out, took = run(args.program, selected, "--velt_threads=4")
    if status != 1:
        problems.append(f"status {status}, expected 1 for the failing test")
    check_blocks(out, problems)
    if "[  PASSED  ] 5 tests." not in out or "[  FAILED  ] 1 test, listed below:" not in out:
        problems.append("the summary does not count 5 passed and 1 failed")
    # Serial: at least 4 x 200 ms. Parallel: well under that, though a loaded machine may be slow.
    _, serial_out, serial = run(args.program, "--gtest_filter=Sleepy.*")
    _, _, parallel = run(args.program, "--gtest_filter=Sleepy.*", "--velt_threads=4")
    if serial < 0.8:
        problems.append(f"a serial run of the sleeping tests took {serial:.2f}s, under 0.8s")
    if parallel > serial * 0.75:
        problems.append(f"4 threads took {parallel:.2f}s against {serial:.2f}s for one")
    for p in problems:
        print("FAIL " + p)
    if problems:
        print("the parallel run's output:\n" + out)
    print("parallel GoogleTest run: " + ("ok" if not problems else f"{len(problems)} problems"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
