#!/usr/bin/env python3
"""Checks that a backtrace (VELT_BACKTRACE=1) names the functions of the test program that it
does not export (static ones, those of an anonymous namespace, one whose last instruction is the
call that failed), both on the failing thread and on the thread that names the frames when the
failing one is short of stack; and that a stripped copy of the program shows those frames as
module and offset.

Usage: check_backtrace.py --program PATH/backtrace_names. Prints each problem, exits 1 if any."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

# The functions that fail, as the report names them; GCC may name a clone of one.
NAMED = {
    "backtrace::anonymous_namespace": r"\(anonymous namespace\)::fails_in_anonymous_namespace\(int\)",
    "backtrace::static_function": r"fails_in_static_function\(char const\*\)",
    # The call that does not return is its last instruction.
    "backtrace::ends_in_a_call": r"ends_in_a_call\(int\)",
}
CLONE = r"(?: \[clone [^\]]+\])*"


def run(program, test, extra_env):
    env = dict(os.environ, VELT_BACKTRACE="1")
    env.update(extra_env)
    done = subprocess.run([program, "--exact", test], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    return done.returncode, done.stdout.decode(errors="replace")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    args = parser.parse_args()
    problems = []
    module = re.escape(args.program)
    # On the test's own thread (2 MiB of stack), and on the naming thread (128 KiB).
    for label, env in (("", {}), (" with a small stack", {"VELT_MIN_STACK": "131072"})):
        for test, name in NAMED.items():
            status, out = run(args.program, test, env)
            frame = re.compile(r"\n  \d+: " + name + CLONE + r"\n             at " + module +
                               r"\(\+0x[0-9a-f]+\) \[0x[0-9a-f]+\]\n")
            if status != 101 or not frame.search(out):
                problems.append(f"{test}{label}: no frame names {name} (status {status}):\n{out}")

    strip = shutil.which("strip")
    if strip is None:
        print("check_backtrace: no strip program; the stripped program is not checked")
    else:
        with tempfile.TemporaryDirectory() as tmp:
            stripped = os.path.join(tmp, "stripped")
            subprocess.run([strip, "-o", stripped, args.program], check=True, timeout=60)
            status, out = run(stripped, "backtrace::static_function", {})
            lines = out.split("stack backtrace:\n", 1)[-1].split("\n")
            own = [line for line in lines if stripped + "(" in line]
            plain = re.compile(r"  \d+: " + re.escape(stripped) + r"\(\+0x[0-9a-f]+\) \[0x[0-9a-f]+\]$")
            if status != 101 or not own or not all(plain.match(line) for line in own):
                problems.append(f"stripped: frames of the program not shown as module and offset:\n{out}")

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
