#!/usr/bin/env python3
"""Runs googletest's samples, built unchanged against velt::gtest_main, and checks that each
reports the passed, failed and skipped counts GoogleTest itself reports for it.

GoogleTest's counts were recorded once by building the same sources against GoogleTest 1.12
and running them; GoogleTest is never linked here.

Usage: check_samples.py --bin-dir DIR [--samples DIR]
Exits 77 (skipped) when the samples' folder is absent.
"""
import argparse
import os
import re
import subprocess
import sys

# sample: (passed, failed, skipped), as GoogleTest runs it.
EXPECTED = {
    1: (6, 0, 0),
    2: (4, 0, 0),
    3: (3, 0, 0),
    4: (1, 0, 0),
    5: (4, 0, 0),
    6: (12, 0, 0),
    7: (6, 0, 0),
    8: (12, 0, 0),
}

SKIP = 77


def counts(output):
    """(passed, failed, skipped) from either summary the program may print: velt-test's
    "test result:" line, or GoogleTest's "[  PASSED  ]" lines."""
    m = re.search(r"test result: \w+\. (\d+) passed; (\d+) failed; (\d+) ignored", output)
    if m:
        return tuple(int(g) for g in m.groups())
    def grab(word):
        m = re.search(r"^\[  %s\s*\] (\d+) tests?" % word, output, re.M)
        return int(m.group(1)) if m else 0
    if re.search(r"^\[  PASSED  \]", output, re.M):
        return grab("PASSED"), grab("FAILED"), grab("SKIPPED")
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin-dir", required=True)
    ap.add_argument("--samples", default="/usr/src/googletest/googletest/samples")
    args = ap.parse_args()
    if not os.path.isdir(args.samples):
        print(f"skipped: {args.samples} is absent (install the googletest package for it)")
        return SKIP
    bad = 0
    for n, want in EXPECTED.items():
        exe = os.path.join(args.bin_dir, f"gtest_sample{n}")
        if not os.path.exists(exe):
            print(f"sample{n}: {exe} was not built")
            bad += 1
            continue
        env = dict(os.environ)
        env.pop("VELT_TEST_THREADS", None)
        r = subprocess.run([exe], capture_output=True, text=True, timeout=120, env=env)
        got = counts(r.stdout)
        want_status = 0 if want[1] == 0 else 1
        ok = got == want and (r.returncode == 0) == (want_status == 0)
        print(f"sample{n}: passed/failed/skipped {got} (GoogleTest: {want}), exit {r.returncode}"
              + ("" if ok else "  <-- differs"))
        if not ok:
            print(r.stdout[-2000:], r.stderr[-2000:])
            bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
