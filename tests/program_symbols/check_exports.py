#!/usr/bin/env python3
"""Checks that the C library functions velt-test defines again stay in the dynamic symbol table
of a program linked with it, although nothing asks the linker to export the program's symbols:
calls from shared libraries (libstdc++'s std::cout, a user's own library calling printf or
starting a thread) reach those definitions only through it.

For each linker the compiler can use (its default, and GNU ld, gold and lld where installed) a
test program is linked whose test calls a shared library that prints and starts a thread that
prints. Every function of the C library that the velt-test library defines must be in the
program's dynamic symbol table, and the output of the library and of its thread must be
captured as the test's. Programs named with --program (linked by the build) are checked for the
symbols too.

Usage: check_exports.py --cxx CXX --include DIR --lib libvelt_test.a --main-lib
libvelt_test_main.a [--flag FLAG ...] [--program PATH ...]. Prints each problem, exits 1 if any."""
import argparse
import os
import subprocess
import sys
import tempfile

TEST = r"""
#include <velt/test.h>

extern "C" void say_from_library();

VELT_TEST(from_library) { say_from_library(); }
"""

# Stdio on the standard streams is captured whichever function writes it; a thread started from
# the library belongs to the test only when its pthread_create is velt-test's.
LIBRARY = r"""
#include <pthread.h>

#include <cstdio>

extern "C" void say_from_library() {
  std::printf("printf from a library: %d\n", 42);
  pthread_t thread;
  void* (*say)(void*) = [](void*) -> void* {
    std::puts("puts from a library's thread");
    return nullptr;
  };
  if (pthread_create(&thread, nullptr, say, nullptr) == 0) pthread_join(thread, nullptr);
}
"""

CAPTURED = ("---- from_library stdout ----\n"
            "printf from a library: 42\n"
            "puts from a library's thread\n")


def output(cmd):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, timeout=300).stdout.decode()


def defined(nm_args, path):
    """The defined global symbols, as `nm` lists them."""
    names = set()
    for line in output(["nm", "--defined-only", "-g", "--format=posix"] + nm_args + [path]).split("\n"):
        fields = line.split()
        if len(fields) >= 2 and fields[1] in "TtWwiV":
            names.add(fields[0].split("@")[0])
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cxx", required=True)
    parser.add_argument("--include", required=True)
    parser.add_argument("--lib", required=True)
    parser.add_argument("--main-lib", required=True)
    parser.add_argument("--flag", action="append", default=[])
    parser.add_argument("--program", action="append", default=[])
    args = parser.parse_args()

    libc = output([args.cxx, "-print-file-name=libc.so.6"]).strip()
    redefined = sorted(n for n in defined([], args.lib) if not n.startswith("_Z")
                       and n in defined(["-D"], libc))
    if len(redefined) < 10:
        print(f"check_exports: only {redefined} of {args.lib} are found in {libc}")
        return 1
    problems = []

    def check_exported(program, label):
        missing = [n for n in redefined if n not in defined(["-D"], program)]
        if missing:
            problems.append(f"{label}: not in the dynamic symbol table: {' '.join(missing)}")

    with tempfile.TemporaryDirectory() as tmp:
        def path(name):
            return os.path.join(tmp, name)
        with open(path("test.cc"), "w") as f:
            f.write(TEST)
        with open(path("say.cc"), "w") as f:
            f.write(LIBRARY)
        output([args.cxx, "-std=c++20", "-I", args.include] + args.flag +
               ["-c", path("test.cc"), "-o", path("test.o")])
        output([args.cxx, "-shared", "-fPIC", "-pthread"] + args.flag +
               [path("say.cc"), "-o", path("libsay.so")])

        for linker in ("", "bfd", "gold", "lld"):
            use = [f"-fuse-ld={linker}"] if linker else []
            label = f"linked with {linker or 'the default linker'}"
            found = subprocess.run([args.cxx] + use + ["-Wl,--version"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, timeout=60).returncode == 0
            if not found:
                print(f"check_exports: {linker} is not installed; not checked")
                continue
            program = path(f"test_{linker or 'default'}")
            output([args.cxx] + use + args.flag + ["-o", program, path("test.o"),
                   args.main_lib, args.lib, "-L" + tmp, "-lsay", "-Wl,-rpath," + tmp, "-pthread"])
            check_exported(program, label)
            ran = subprocess.run([program, "--show-output"], stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, timeout=60)
            out = ran.stdout.decode(errors="replace")
            if ran.returncode != 0 or CAPTURED not in out:
                problems.append(f"{label}: the library's output is not all the test's "
                                f"(status {ran.returncode}):\n{out}{ran.stderr.decode()}")

    for program in args.program:
        check_exported(program, program)

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
