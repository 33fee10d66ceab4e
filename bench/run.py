#!/usr/bin/env python3
"""Per-test overhead of velt-test against GoogleTest, Catch2 and doctest, side by side.

    python3 bench/run.py                    # everything, a few minutes on 2 cores
    python3 bench/run.py --quick            # fewer repetitions, no 10k or 1M workloads
    python3 bench/run.py --compare OLD_DIR  # also run a second velt-test build (before/after)
    python3 bench/run.py --only "1k trivial,scaling"   # some workloads (names as printed)

Needs a release build of velt-test (default: build-rel, made with
`cmake -S . -B build-rel -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELT_TESTS=OFF &&
cmake --build build-rel`) and, for the peers, Debian's libgtest-dev, catch2 and doctest-dev
(benchmarks only; velt-test never depends on them). A missing peer is left out.

The same generated workloads are built for every framework (tests compiled at -O0 in units
of 1,000, each framework's own main at -O2; objects are cached in --work) and run
interleaved: each round runs every (workload, program) once, in a shuffled order, so that a
burst of load elsewhere hits all of them alike. Shown: the median wall time and the median
CPU time (user + system, from wait4) of each, and velt-test's ratio to the best peer, then
each program's peak resident memory against the lightest peer's. A small C launcher starts
every run and measures it, so that neither Python's fork nor its pages count. The same
GoogleTest sources built against velt-test's GoogleTest-compatible API (velt-gtest; serial by
default, and with --velt_threads for the sleeping tests) are compared with GoogleTest itself. Standard
output and error go to regular files, truncated for each run, as in a CI log. Compile time per test is (time for 200 tests - time for 0) / 200 at
-O2, one translation unit. The scaling table runs velt-test alone on tests registered at run
time (velt/dynamic.h) and shows time per test and peak memory beyond the table (peak RSS of
the run minus that of the same program run with a filter that selects nothing, which builds
the table and runs no test).
"""
import argparse
import atexit
import hashlib
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PEERS = ("gtest", "catch2", "doctest")
UNIT = 1000  # tests per translation unit

# Per framework: file head, one test (with {s} the unit and {i} the test number), the
# separate main unit, link flags.
FRAMEWORKS = {
    "velt": {
        "head": "#include <velt/test.h>\n#include <cstdio>\n#include <chrono>\n#include <thread>\n",
        "test": "VELT_TEST(s{s}::case_{i}) {{ {body} }}\n",
        "fail": "VELT_ASSERT_EQ(x, -1);",
        "check": "VELT_ASSERT_EQ(x, {i});",
        "main": None,
        "link": [],
    },
    "gtest": {
        "head": "#include <gtest/gtest.h>\n#include <cstdio>\n#include <chrono>\n#include <thread>\n",
        "test": "TEST(s{s}, case_{i}) {{ {body} }}\n",
        "fail": "EXPECT_EQ(x, -1);",
        "check": "EXPECT_EQ(x, {i});",
        "main": None,
        "link": ["-lgtest_main", "-lgtest", "-pthread"],
    },
    # GoogleTest's source unchanged, built against velt-test's GoogleTest-compatible API.
    "velt-gtest": {
        "head": "#include <gtest/gtest.h>\n#include <cstdio>\n#include <chrono>\n#include <thread>\n",
        "test": "TEST(s{s}, case_{i}) {{ {body} }}\n",
        "fail": "EXPECT_EQ(x, -1);",
        "check": "EXPECT_EQ(x, {i});",
        "main": None,
        "link": ["-pthread"],
    },
    "catch2": {
        "head": "#include <catch2/catch.hpp>\n#include <cstdio>\n#include <chrono>\n#include <thread>\n",
        "test": "TEST_CASE(\"s{s}::case_{i}\") {{ {body} }}\n",
        "fail": "REQUIRE(x == -1);",
        "check": "REQUIRE(x == {i});",
        "main": "#define CATCH_CONFIG_MAIN\n#include <catch2/catch.hpp>\n",
        "link": ["-pthread"],
    },
    "doctest": {
        "head": "#include <doctest/doctest.h>\n#include <cstdio>\n#include <chrono>\n#include <thread>\n",
        "test": "TEST_CASE(\"s{s}::case_{i}\") {{ {body} }}\n",
        "fail": "CHECK(x == -1);",
        "check": "CHECK(x == {i});",
        "main": "#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN\n#include <doctest/doctest.h>\n",
        "link": ["-pthread"],
    },
}

LINE = "x" * 79  # with its line end, 80 bytes


def body(kind, variant, s, i):
    fw = FRAMEWORKS[kind]
    b = f"volatile int y = {i}; int x = y; "
    if variant == "fail" and s == 0 and i == 0:
        return b + fw["fail"]
    if variant == "print":
        b += f'for (int k = 0; k < 100; ++k) std::puts("{LINE}"); '
    if variant == "sleep":
        b += "std::this_thread::sleep_for(std::chrono::milliseconds(10)); "
    return b + fw["check"].format(i=i)


def unit_source(kind, variant, s, n):
    fw = FRAMEWORKS[kind]
    return fw["head"] + "".join(
        fw["test"].format(s=s, i=i, body=body(kind, variant, s, i)) for i in range(n))


class Builder:
    def __init__(self, work, velt_libs):
        self.work = work
        self.velt_libs = velt_libs  # name -> build dir holding libvelt_test*.a
        self.guard = threading.Lock()
        self.locks = {}  # object path -> lock held while it is built
        os.makedirs(work, exist_ok=True)

    @staticmethod
    def headers_of(velt_dir):
        """The public headers a velt-test build was made from: a test compiled against another
        version's headers may not link with its library."""
        try:
            with open(os.path.join(velt_dir, "CMakeCache.txt")) as cache:
                for line in cache:
                    if line.startswith("CMAKE_HOME_DIRECTORY:INTERNAL="):
                        return os.path.join(line.split("=", 1)[1].strip(), "include")
        except (OSError, TypeError):
            pass
        return os.path.join(ROOT, "include")

    def flags(self, kind, opt, velt_dir=None):
        f = ["g++", "-std=c++20", opt, "-w"]
        if kind == "velt":
            f += ["-I", self.headers_of(velt_dir)]
        if kind == "velt-gtest":
            include = self.headers_of(velt_dir)
            f += ["-I", os.path.join(os.path.dirname(include), "compat", "gtest", "include"),
                  "-I", include]
        return f

    def obj(self, kind, source, opt, velt_dir=None):
        headers = self.headers_of(velt_dir) if kind in ("velt", "velt-gtest") else ""
        # The headers' contents, not only where they are: an object built against an edited
        # header must not be taken from the cache.
        digest = hashlib.sha1((kind + opt + headers + source).encode())
        if headers:
            roots = [headers, os.path.join(os.path.dirname(headers), "compat", "gtest", "include")]
            for root in roots:
                for d, _, files in sorted(os.walk(root)):
                    for name in sorted(files):
                        with open(os.path.join(d, name), "rb") as f:
                            digest.update(f.read())
        key = digest.hexdigest()[:16]
        out = os.path.join(self.work, f"{kind}-{key}.o")
        # Two programs built at once (velt and velt-old) may want the same object: one builds it.
        with self.guard:
            lock = self.locks.setdefault(out, threading.Lock())
        with lock:
            if not os.path.exists(out):
                src = out[:-2] + ".cc"
                with open(src, "w") as f:
                    f.write(source)
                subprocess.run(self.flags(kind, opt, velt_dir) + ["-c", src, "-o", out + ".tmp"],
                               check=True)
                os.rename(out + ".tmp", out)
        return out

    def link(self, kind, objs, exe, velt_dir=None):
        cmd = ["g++", "-o", exe] + objs
        if kind == "velt":
            cmd += [os.path.join(velt_dir, "libvelt_test_main.a"),
                    os.path.join(velt_dir, "libvelt_test.a"), "-pthread"]
        if kind == "velt-gtest":
            cmd += [os.path.join(velt_dir, "compat", "gtest", "libvelt_gtest_main.a"),
                    os.path.join(velt_dir, "compat", "gtest", "libvelt_gtest.a"),
                    os.path.join(velt_dir, "libvelt_test.a")]
        cmd += FRAMEWORKS[kind]["link"]
        subprocess.run(cmd, check=True)


def programs_for(kinds, velt_libs):
    """(label, kind, velt build dir) of every program a workload is built as."""
    out = []
    for label, d in velt_libs.items():
        out.append((label, "velt", d))
    for k in kinds:
        if k == "velt-gtest":
            out.append((k, k, velt_libs["velt"]))
        elif k != "velt":
            out.append((k, k, None))
    return out


# Where every run's output goes: a regular file, truncated for each run, as a CI log or ctest
# has it. /dev/null would hide the cost of writing (a write there costs next to nothing) and
# never exercise the harness's gathering of output.
OUTPUT_DIR = tempfile.mkdtemp(prefix="velt-bench-out-")
atexit.register(shutil.rmtree, OUTPUT_DIR, True)


# Runs one program and reports its wall time, CPU time and peak resident memory. Python would
# start it by forking itself, and the kernel counts the forked copy's pages (some 14 MB of
# Python) in the program's peak, hiding it entirely; the fork and the copy's teardown would also
# add to every time. A small C program starts it instead (posix_spawn, so the pages counted
# before exec are the launcher's few hundred KB) and takes the times around it alone.
LAUNCHER_SRC = r"""
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
extern char** environ;
int main(int argc, char** argv) {
  if (argc < 4) return 2;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, argv[1], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
  struct timespec a, b;
  clock_gettime(CLOCK_MONOTONIC, &a);
  pid_t pid;
  if (posix_spawn(&pid, argv[3], &fa, NULL, argv + 3, environ) != 0) return 2;
  int status;
  struct rusage ru;
  if (wait4(pid, &status, 0, &ru) != pid) return 2;
  clock_gettime(CLOCK_MONOTONIC, &b);
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  printf("%lld %lld %lld %ld %d\n", (b.tv_sec - a.tv_sec) * 1000000000LL + (b.tv_nsec - a.tv_nsec),
         ru.ru_utime.tv_sec * 1000000LL + ru.ru_utime.tv_usec,
         ru.ru_stime.tv_sec * 1000000LL + ru.ru_stime.tv_usec, ru.ru_maxrss, code);
  return 0;
}
"""
LAUNCHER = None


def build_launcher(work):
    global LAUNCHER
    src = os.path.join(work, "launcher.c")
    exe = os.path.join(work, "launcher")
    with open(src, "w") as f:
        f.write(LAUNCHER_SRC)
    subprocess.run(["cc", "-O2", "-o", exe, src], check=True)
    LAUNCHER = exe


def run_once(argv, env=None):
    """(wall s, CPU s, peak RSS KB, exit code) of one run, output to regular files."""
    out_path = os.path.join(OUTPUT_DIR, "stdout")
    err_path = os.path.join(OUTPUT_DIR, "stderr")
    argv = [shutil.which(argv[0]) or argv[0]] + list(argv[1:])
    done = subprocess.run([LAUNCHER, out_path, err_path] + argv, env=env, stdout=subprocess.PIPE,
                          check=True, text=True)
    wall_ns, user_us, sys_us, rss, code = (int(x) for x in done.stdout.split())
    return wall_ns / 1e9, (user_us + sys_us) / 1e6, rss, code


def peer_args(kind, fmt, tmp):
    if kind in ("gtest", "velt-gtest"):
        return {"default": [], "quiet": ["--gtest_brief=1"],
                "junit": [f"--gtest_output=xml:{tmp}/gtest.xml"]}[fmt]
    if kind == "catch2":
        return {"default": [], "quiet": [], "junit": ["-r", "junit"]}[fmt]
    if kind == "doctest":
        return {"default": [], "quiet": ["--minimal"], "junit": ["-r=junit"]}[fmt]
    return {"default": [], "quiet": ["-q"],
            "junit": ["-Z", "unstable-options", "--format", "junit"]}[fmt]


def fmt_ms(s):
    return f"{s * 1000:.1f}"


def load_note():
    try:
        with open("/proc/loadavg") as f:
            return f.read().split()[0]
    except OSError:
        return "?"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default=os.path.join(ROOT, "build-rel"),
                    help="velt-test release build directory (default: build-rel)")
    ap.add_argument("--compare", help="a second velt-test build directory, shown as velt-old")
    ap.add_argument("--work", default=os.path.join(ROOT, "build-bench"),
                    help="where generated sources, objects and programs go (cached)")
    ap.add_argument("--quick", action="store_true", help="5 rounds, no 10k workloads, scaling to 100k")
    ap.add_argument("--rounds", type=int, help="interleaved rounds (default 15, quick 5)")
    ap.add_argument("--only", help="comma-separated workload names to run")
    args = ap.parse_args()
    rounds = args.rounds or (5 if args.quick else 15)

    velt_libs = {"velt": os.path.abspath(args.build)}
    if args.compare:
        velt_libs["velt-old"] = os.path.abspath(args.compare)
    for d in velt_libs.values():
        if not os.path.exists(os.path.join(d, "libvelt_test.a")):
            sys.exit(f"{d}: no libvelt_test.a; build velt-test first (see --help)")

    kinds = ["velt"]
    # GoogleTest sources on velt-test, when the build has the compatible API.
    if os.path.exists(os.path.join(velt_libs["velt"], "compat", "gtest", "libvelt_gtest.a")):
        kinds.append("velt-gtest")
    for k in PEERS:
        probe = {"gtest": "/usr/include/gtest/gtest.h", "catch2": "/usr/include/catch2/catch.hpp",
                 "doctest": "/usr/include/doctest/doctest.h"}[k]
        if os.path.exists(probe):
            kinds.append(k)
        else:
            print(f"note: {k} not installed, left out")

    b = Builder(os.path.abspath(args.work), velt_libs)
    build_launcher(b.work)
    units_big = 1 if args.quick else 10
    # (workload name, variant, units, how it is run: list of (suffix, velt args, peer format))
    workloads = [
        ("1k trivial", "plain", 1, "formats"),
        ("1k one fails", "fail", 1, "default"),
        ("1k x 100 lines", "print", 1, "print"),
        ("200 sleeping 10 ms", "sleep", None, "sleep"),
        ("empty binary", "empty", 0, "default"),
    ]
    if not args.quick:
        workloads.insert(1, ("10k trivial", "plain", units_big, "formats"))
    if args.only:
        wanted = set(args.only.split(","))
        workloads = [w for w in workloads if w[0] in wanted]

    print(f"building workloads in {b.work} ...", flush=True)
    t0 = time.perf_counter()
    exes = {}  # (workload, label) -> exe
    jobs = []
    with ThreadPoolExecutor(max_workers=2) as pool:
        for name, variant, units, _ in workloads:
            for label, kind, vdir in programs_for(kinds, velt_libs):
                def build(name=name, variant=variant, units=units, label=label, kind=kind, vdir=vdir):
                    objs = []
                    if variant == "sleep":
                        objs.append(b.obj(kind, unit_source(kind, variant, 0, 200), "-O0", vdir))
                    elif variant == "empty":
                        objs.append(b.obj(kind, FRAMEWORKS[kind]["head"], "-O0", vdir))
                    else:
                        for s in range(units):
                            objs.append(b.obj(kind, unit_source(kind, variant, s, UNIT), "-O0", vdir))
                    if FRAMEWORKS[kind]["main"]:
                        objs.append(b.obj(kind, FRAMEWORKS[kind]["main"], "-O2", vdir))
                    exe = os.path.join(b.work, f"{label}-{name.replace(' ', '_')}")
                    b.link(kind, objs, exe, vdir)
                    return (name, label), exe
                jobs.append(pool.submit(build))
        for j in jobs:
            k, exe = j.result()
            exes[k] = exe
    print(f"built in {time.perf_counter() - t0:.0f}s", flush=True)

    tmp = tempfile.mkdtemp(prefix="velt-bench-")
    env = dict(os.environ)
    env["VELTC_BOOTSTRAP"] = "1"
    env.pop("VELT_TEST_THREADS", None)
    cases = []  # (row, label, argv)
    for name, variant, units, how in workloads:
        for label, kind, _ in programs_for(kinds, velt_libs):
            exe = exes[(name, label)]
            if how == "formats":
                for fmt in ("default", "quiet", "junit"):
                    row = f"{name}, {fmt}"
                    a = peer_args(kind, fmt, tmp)
                    if kind == "velt":
                        cases.append((row, label, [exe] + a))
                        cases.append((row, label + " t1", [exe, "--test-threads", "1"] + a))
                    else:
                        cases.append((row, label, [exe] + a))
            elif how == "print":
                if kind == "velt":
                    cases.append((f"{name}, captured", label, [exe]))
                    cases.append((f"{name}, captured", label + " t1", [exe, "--test-threads", "1"]))
                    cases.append((f"{name}, --no-capture", label, [exe, "--no-capture"]))
                    cases.append((f"{name}, --no-capture", label + " t1",
                                  [exe, "--no-capture", "--test-threads", "1"]))
                else:
                    cases.append((f"{name}, captured", label, [exe]))
                    cases.append((f"{name}, --no-capture", label, [exe]))
            else:
                cases.append((name, label, [exe]))
                if kind == "velt":
                    cases.append((name, label + " t1", [exe, "--test-threads", "1"]))
                if kind == "velt-gtest" and variant == "sleep":
                    # Serial by default, as GoogleTest; parallel runs are one flag away.
                    cases.append((name, label + " par", [exe, f"--velt_threads={os.cpu_count()}"]))

    loads = [load_note()]
    results = {}
    t0 = time.perf_counter()
    for r in range(rounds):
        order = list(cases)
        random.shuffle(order)
        for row, label, argv in order:
            wall, cpu, rss, code = run_once(argv, env)
            if code not in (0, 1, 101):
                sys.exit(f"{argv} ended with {code}")
            results.setdefault((row, label), []).append((wall, cpu, rss))
        loads.append(load_note())
    elapsed = time.perf_counter() - t0

    labels = []
    for _, label, _ in cases:
        if label not in labels:
            labels.append(label)
    rows = []
    for row, _, _ in cases:
        if row not in rows:
            rows.append(row)

    print(f"\n{rounds} interleaved rounds in {elapsed:.0f}s; load average before/after rounds: "
          f"{' '.join(loads)}; {os.cpu_count()} CPUs")
    print("median wall ms / median CPU ms (user+sys); ratio = velt / best peer\n")
    head = ["workload", "best peer"] + [l for l in labels if l.startswith("velt")] + \
           ["ratio wall/cpu (velt)", "ratio (velt t1)"]
    compat = [l for l in ("velt-gtest", "velt-gtest par") if l in labels] if "gtest" in labels else []
    head += [f"{l} / gtest wall" for l in compat]
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for row in rows:
        med = {}
        for label in labels:
            v = results.get((row, label))
            if v:
                med[label] = (statistics.median(x[0] for x in v), statistics.median(x[1] for x in v))
        peers = [(med[k], k) for k in PEERS if k in med]
        best = min(peers, key=lambda p: p[0][0]) if peers else None
        cells = [row]
        cells.append(f"{best[1]} {fmt_ms(best[0][0])} / {fmt_ms(best[0][1])}" if best else "-")
        for label in labels:
            if label.startswith("velt"):
                cells.append(f"{fmt_ms(med[label][0])} / {fmt_ms(med[label][1])}" if label in med else "-")
        for label in ("velt", "velt t1"):
            if best and label in med:
                bw = min(p[0][0] for p in peers)
                bc = min(p[0][1] for p in peers)
                cells.append(f"{med[label][0] / bw:.2f}x / {med[label][1] / max(bc, 1e-9):.2f}x")
            else:
                cells.append("-")
        for label in compat:
            if label in med and "gtest" in med:
                cells.append(f"{med[label][0] / med['gtest'][0]:.2f}x")
            else:
                cells.append("-")
        print("| " + " | ".join(cells) + " |")

    # Peak memory hardly varies from run to run: the median of the rounds' peaks.
    print("\npeak resident memory, KB (median); ratio = velt / lightest peer\n")
    head = ["workload", "lightest peer"] + [l for l in labels if l.startswith("velt")] + \
           ["ratio (velt)", "ratio (velt t1)"]
    print("| " + " | ".join(head) + " |")
    print("|" + "---|" * len(head))
    for row in rows:
        rss = {l: statistics.median(x[2] for x in results[(row, l)])
               for l in labels if (row, l) in results}
        peers = [(rss[k], k) for k in PEERS if k in rss]
        light = min(peers) if peers else None
        cells = [row, f"{light[1]} {light[0]:,.0f}" if light else "-"]
        cells += [f"{rss[l]:,.0f}" if l in rss else "-" for l in labels if l.startswith("velt")]
        cells += [f"{rss[l] / light[0]:.2f}x" if light and l in rss else "-"
                  for l in ("velt", "velt t1")]
        print("| " + " | ".join(cells) + " |")

    if not args.only or "compile" in args.only.split(","):
        compile_times(b, kinds, 1 if args.quick else 3)
    if not args.only or "scaling" in args.only.split(","):
        scaling(b, velt_libs, [1000, 10000, 100000] if args.quick else [1000, 10000, 100000, 1000000])
    shutil.rmtree(tmp, ignore_errors=True)


def compile_times(b, kinds, reps):
    print("\ncompile time per test (-O2, one unit: (200 tests - 0 tests) / 200), median of "
          f"{reps}:")
    per_test = {}
    for kind in kinds:
        t = {}
        for n in (0, 200):
            src = os.path.join(b.work, f"compile-{kind}-{n}.cc")
            with open(src, "w") as f:
                f.write(unit_source(kind, "plain", 0, n))
            samples = []
            for _ in range(reps):
                s = time.perf_counter()
                vdir = b.velt_libs["velt"] if kind == "velt-gtest" else None
                subprocess.run(b.flags(kind, "-O2", vdir) + ["-c", src, "-o", src + ".o"],
                               check=True)
                samples.append(time.perf_counter() - s)
            t[n] = statistics.median(samples)
        per_test[kind] = (t[200] - t[0]) / 200
        print(f"  {kind:10} {per_test[kind] * 1000:6.1f} ms/test  (empty unit {t[0]:.2f}s)")
    if "velt-gtest" in per_test and per_test.get("gtest"):
        print(f"  velt-gtest / gtest, same source: {per_test['velt-gtest'] / per_test['gtest']:.2f}x")


SCALING_SRC = r"""
#include <velt/dynamic.h>
#include <cstdlib>
#include <string>
#include <vector>
int main() {
  const long n = std::atol(std::getenv("BENCH_N"));
  std::vector<velt::test::DynamicTest> tests;
  tests.reserve(n);
  for (long i = 0; i < n; ++i)
    tests.emplace_back("s" + std::to_string(i / 1000) + "::case_" + std::to_string(i), [] {
      volatile int y = 1; VELT_ASSERT_EQ(y, 1); return velt::test::ok(); });
  velt::test::test_main(std::move(tests));
}
"""


def scaling(b, velt_libs, sizes):
    print("\nvelt-test with tests registered at run time (median of 3; default output, "
          "default threads):")
    print("| tests | " + " | ".join(f"{l} wall us/test | {l} CPU us/test | {l} B/test beyond table"
                                   for l in velt_libs) + " |")
    print("|---|" + "---|---|---|" * len(velt_libs))
    exes = {}
    for label, d in velt_libs.items():
        exe = os.path.join(b.work, f"{label}-scaling")
        b.link("velt", [b.obj("velt", SCALING_SRC, "-O2", d)], exe, d)
        exes[label] = exe
    for n in sizes:
        cells = [f"{n:,}"]
        reps = 3 if n <= 100000 else 1
        for label, exe in exes.items():
            env = dict(os.environ, BENCH_N=str(n))
            env.pop("VELT_TEST_THREADS", None)
            # The table as the harness holds it: built, filtered to nothing, not run.
            base = max(run_once([exe, "--exact", "no such test"], env)[2] for _ in range(2))
            v = [run_once([exe], env) for _ in range(reps)]
            wall = statistics.median(x[0] for x in v)
            cpu = statistics.median(x[1] for x in v)
            rss = max(x[2] for x in v)
            cells += [f"{wall / n * 1e6:.2f}", f"{cpu / n * 1e6:.2f}", f"{(rss - base) * 1024 / n:.0f}"]
        print("| " + " | ".join(cells) + " |", flush=True)


if __name__ == "__main__":
    main()
