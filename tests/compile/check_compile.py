#!/usr/bin/env python3
"""Compiles tests/compile/format_placeholders.cc once per case with the project's compiler:
case 0 must compile, and each other case must fail with an error that names the mismatch
(format_placeholders_do_not_match_the_arguments), not with some unrelated error.

Usage: check_compile.py --cxx COMPILER --include DIR"""
import argparse
import os
import subprocess
import sys

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "format_placeholders.cc")
CASES = 5
MARK = "format_placeholders_do_not_match_the_arguments"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--include", required=True)
    args = parser.parse_args()
    problems = 0
    for case in range(CASES):
        run = subprocess.run([args.cxx, "-std=c++20", "-fsyntax-only", "-I", args.include,
                              f"-DVELT_CASE={case}", SOURCE],
                             capture_output=True, text=True, timeout=120)
        if case == 0 and run.returncode != 0:
            print(f"case 0 should compile:\n{run.stderr}")
            problems += 1
        elif case > 0 and (run.returncode == 0 or MARK not in run.stderr):
            print(f"case {case} should fail naming {MARK}; status {run.returncode}:\n{run.stderr}")
            problems += 1
        else:
            print(f"ok   case {case}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
