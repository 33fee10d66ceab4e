#!/usr/bin/env python3
"""A source that includes <gmock/gmock.h> does not compile against velt::gtest, and the error
says that gMock is not provided; <gtest/gtest.h> alone compiles.

Usage: check_gmock_error.py --cxx CXX --include DIR [--include DIR ...]
"""
import argparse
import os
import subprocess
import sys
import tempfile


def compile_source(cxx, includes, text):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "t.cc")
        with open(src, "w") as f:
            f.write(text)
        cmd = [cxx, "-std=c++20", "-fsyntax-only"] + ["-I" + i for i in includes] + [src]
        return subprocess.run(cmd, capture_output=True, text=True, timeout=300)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cxx", required=True)
    ap.add_argument("--include", action="append", required=True)
    args = ap.parse_args()
    bad = 0
    r = compile_source(args.cxx, args.include, "#include <gmock/gmock.h>\n")
    if r.returncode == 0 or "gMock is not provided" not in r.stderr:
        print("including <gmock/gmock.h> should fail saying gMock is not provided; got:")
        print(r.returncode, r.stderr[-2000:])
        bad += 1
    r = compile_source(args.cxx, args.include,
                       "#include <gtest/gtest.h>\nTEST(A, B) { EXPECT_EQ(1, 1); }\n")
    if r.returncode != 0:
        print("<gtest/gtest.h> should compile; got:")
        print(r.stderr[-2000:])
        bad += 1
    print("ok" if bad == 0 else f"{bad} problem(s)")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
