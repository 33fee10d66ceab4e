#!/usr/bin/env python3
"""Checks velt_discover_tests end to end: the CTest files it generated for tests/discovery/names.cc
are loaded into a CTest directory of their own (so the test that fails on purpose stays out of
our suite), then listed and run with `ctest -j2`. Every name must be registered once, run exactly
its own test, and only the failing test may fail; ignored tests are disabled unless asked for, and
a test that skips itself at run time is counted as skipped."""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

NAMES = [
    "disc::plain", "disc::plain_longer", "disc::with space", 'disc::double"quote',
    "disc::single'quote", "disc::semi;colon", "disc::[brackets]", "disc::back\\slash",
    "disc::dollar$HOME", "disc::cmake${VAR}", "disc::bracket]==]end", "disc::colon: space",
    "disc::non-ascii \u00e9\u2713", "-disc::leading dash", "disc::typed<std::map<int, int>>",
]
IGNORED = "disc::ignored"
FAILS = "disc::fails"
SKIPS = "disc::skips"
# (prefix, suffix, whether ignored tests run, names skipped) of each registration in
# tests/CMakeLists.txt.
REGISTRATIONS = [("post/", "", False, {"disc::colon: space"}), ("pre/", "/x", True, set())]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--ctest", required=True)
    ap.add_argument("include_files", nargs="+")
    args = ap.parse_args()
    problems = []
    with tempfile.TemporaryDirectory() as d:
        with open(os.path.join(d, "CTestTestfile.cmake"), "w", encoding="utf-8") as f:
            for inc in args.include_files:
                f.write(f"include([==[{inc}]==])\n")
        env = {k: v for k, v in os.environ.items() if not k.startswith("VELT")}
        listed = subprocess.run([args.ctest, "--show-only=json-v1"], cwd=d, env=env,
                                capture_output=True, timeout=120)
        if listed.returncode != 0:
            print(listed.stdout.decode(errors="replace"), listed.stderr.decode(errors="replace"))
            return 1
        tests = {t["name"]: t for t in json.loads(listed.stdout)["tests"]}

        expected = {}
        for prefix, suffix, run_ignored, skipped in REGISTRATIONS:
            for name in NAMES + [IGNORED, FAILS, SKIPS]:
                if name in skipped:
                    continue
                expected[prefix + name + suffix] = (name, name == IGNORED and not run_ignored)
        if set(tests) != set(expected):
            problems.append(f"registered {sorted(tests)}, expected {sorted(expected)}")
        for full, (name, disabled) in expected.items():
            t = tests.get(full)
            if t is None:
                continue
            cmd = t.get("command", [])
            if cmd[-2:] != ["--", name] or "--exact" not in cmd:
                problems.append(f"{full!r}: command {cmd!r}")
            props = {p["name"]: p["value"] for p in t.get("properties", [])}
            if bool(props.get("DISABLED")) != disabled:
                problems.append(f"{full!r}: DISABLED is {props.get('DISABLED')}, expected {disabled}")
            if full.startswith("post/") and sorted(props.get("LABELS", [])) != ["discovery", "velt"]:
                problems.append(f"{full!r}: LABELS {props.get('LABELS')!r}")

        report = os.path.join(d, "ctest.xml")
        run = subprocess.run([args.ctest, "-j2", "--output-junit", report], cwd=d, env=env,
                             capture_output=True, timeout=600)
        if run.returncode == 0:
            problems.append("ctest passed although a test fails on purpose")
        root = ET.parse(report).getroot()
        for case in root.iter("testcase"):
            full = case.get("name")
            name, disabled = expected.get(full, (None, False))
            status = case.get("status")
            out = case.findtext("system-out") or ""
            if name is None:
                problems.append(f"unexpected test {full!r} ran")
            elif disabled:
                if status != "disabled":
                    problems.append(f"{full!r}: status {status}, expected disabled")
            elif name == FAILS:
                if status != "fail":
                    problems.append(f"{full!r}: status {status}, expected fail")
            elif name == SKIPS:
                if status != "notrun" or "ignored, not on this machine" not in out:
                    problems.append(f"{full!r}: status {status}, expected notrun; output:\n{out}")
            elif status != "run" or "1 passed" not in out:
                problems.append(f"{full!r}: status {status}, output:\n{out}")
            elif name != IGNORED and [l for l in out.splitlines() if l.startswith("ran <")] != \
                    [f"ran <{name}>"]:
                problems.append(f"{full!r} did not run exactly its own test:\n{out}")
    for p in problems:
        print("FAIL " + p)
    print("discovery: " + ("ok" if not problems else f"{len(problems)} problems"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
