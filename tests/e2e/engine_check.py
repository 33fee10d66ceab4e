#!/usr/bin/env python3
"""Checks what a test engine relies on, with the `engine` fixture: shards that split a
selection exactly (whatever the count, filter or shuffle), report files that validate against
junit_report.xsd, a report that holds the results known so far when SIGINT or SIGTERM ends
the run, the premature-exit file left behind by a test that calls exit(), and report paths
that name something other than a regular file (a FIFO with its reader waiting, a device, a
symbolic link), which are written through, never replaced."""
import argparse
import os
import signal
import stat
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
ALL = ["a_passes", "b_fails", "c_ignored", "d_error", "e_passes", "f_last"]


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("VELT", "__VELT", "TEST_", "XML_OUTPUT_FILE"))}
    env.update(extra)
    return env


def validate(path):
    proc = subprocess.run(["xmllint", "--noout", "--schema", os.path.join(HERE, "junit_report.xsd"),
                           path], capture_output=True, timeout=60)
    return [] if proc.returncode == 0 else [f"{path} does not validate:\n{proc.stderr.decode()}"]


def reported(path):
    return [c.get("name") for c in ET.parse(path).getroot().iter("testcase")]


def check_shards(exe, d):
    problems = []
    runs = [([], {}), (["_"], {}),  # a filter that keeps everything but the listing order
            (["-Z", "unstable-options", "--shuffle-seed", "7"], {"VELTC_BOOTSTRAP": "1"}),
            (["--skip", "c_"], {})]
    for args, extra in runs:
        whole_path = os.path.join(d, "whole.xml")
        subprocess.run([exe, "--test-threads", "1"] + args, capture_output=True, timeout=120,
                       env=clean_env(XML_OUTPUT_FILE=whole_path, **extra))
        whole = sorted(reported(whole_path))
        for total in (1, 2, 3, 7):
            union = []
            for index in range(total):
                path = os.path.join(d, f"shard_{index}_of_{total}.xml")
                status = os.path.join(d, "status")
                if os.path.exists(status):
                    os.remove(status)
                subprocess.run([exe, "--test-threads", "2"] + args, capture_output=True,
                               timeout=120, env=clean_env(
                                   XML_OUTPUT_FILE=path, TEST_TOTAL_SHARDS=str(total),
                                   TEST_SHARD_INDEX=str(index), TEST_SHARD_STATUS_FILE=status,
                                   **extra))
                problems += validate(path)
                if not os.path.exists(status):
                    problems.append(f"{args} {index}/{total}: status file not touched")
                names = reported(path)
                # Position in name order modulo the count picks the shard.
                want = [n for i, n in enumerate(whole) if i % total == index]
                if sorted(names) != want:
                    problems.append(f"{args} shard {index}/{total}: {names}, expected {want}")
                union += names
            if sorted(union) != whole:
                problems.append(f"{args} {total} shards: union {sorted(union)} != {whole}")
    return problems


def check_signal(exe, d, signo, isolated_note=""):
    problems = []
    path = os.path.join(d, "report.xml")
    if os.path.exists(path):
        os.remove(path)
    blocked = os.path.join(d, "blocked")
    if os.path.exists(blocked):
        os.remove(blocked)
    proc = subprocess.Popen([exe, "--test-threads", "1"], cwd=d, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL,
                            # A run started in the background may inherit SIGINT ignored.
                            preexec_fn=lambda: signal.signal(signal.SIGINT, signal.SIG_DFL),
                            env=clean_env(XML_OUTPUT_FILE=path, ENGINE_BLOCK="1"))
    deadline = time.monotonic() + 60
    while not os.path.exists(blocked) and time.monotonic() < deadline and proc.poll() is None:
        time.sleep(0.05)
    proc.send_signal(signo)
    try:
        status = proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        return [f"signal {signo}: the run did not end"]
    if status != -signo:
        problems.append(f"signal {signo}: status {status}, expected death by the signal")
    if not os.path.exists(path):
        return problems + [f"signal {signo}: no report file"]
    problems += validate(path)
    names = reported(path)
    if names != ALL[:-1]:
        problems.append(f"signal {signo}: report holds {names}, expected {ALL[:-1]}")
    leftovers = [f for f in os.listdir(d) if f.startswith(".report.xml.")]
    if leftovers:
        problems.append(f"signal {signo}: temporary files left behind: {leftovers}")
    return problems


def check_premature_exit(exe, d):
    problems = []
    marker = os.path.join(d, "premature")
    subprocess.run([exe, "--test-threads", "1"], capture_output=True, timeout=120,
                   env=clean_env(TEST_PREMATURE_EXIT_FILE=marker))
    if os.path.exists(marker):
        problems.append("premature-exit file left behind by a run that ended normally")
    subprocess.run([exe, "--test-threads", "1"], capture_output=True, timeout=120,
                   env=clean_env(TEST_PREMATURE_EXIT_FILE=marker, ENGINE_EXIT="1"))
    if not os.path.exists(marker):
        problems.append("premature-exit file removed although a test called exit()")
    return problems


def run_report_to(exe, d, path, **kw):
    """Runs the first two tests with XML_OUTPUT_FILE=path; the process, or None on a hang."""
    try:
        kw.setdefault("capture_output", "stdout" not in kw)
        return subprocess.run([exe, "--test-threads", "1", "engine::a", "engine::b"], cwd=d,
                              timeout=60, env=clean_env(XML_OUTPUT_FILE=path), **kw)
    except subprocess.TimeoutExpired:
        return None


def holds_report(data):
    try:
        root = ET.fromstring(data)
    except ET.ParseError as e:
        return f"not a report ({e}): {data[:200]!r}"
    names = [c.get("name") for c in root.iter("testcase")]
    return None if names == ["a_passes", "b_fails"] else f"report holds {names}"


def check_report_targets(exe, d):
    problems = []
    d = os.path.join(d, "targets")
    os.mkdir(d)

    # A symbolic link to a file: the file gets the report, the link stays.
    real = os.path.join(d, "real.xml")
    with open(real, "w") as f:
        f.write("an older and much longer report than the one to come " * 100)
    os.symlink("real.xml", os.path.join(d, "link.xml"))
    # A link whose target is yet to be created; and a relative path through a link.
    os.symlink("later.xml", os.path.join(d, "dangling.xml"))
    for path, target in (("link.xml", real), ("dangling.xml", os.path.join(d, "later.xml"))):
        proc = run_report_to(exe, d, path)
        if proc is None or proc.returncode != 101:
            problems.append(f"{path}: {proc}")
        if not os.path.islink(os.path.join(d, path)):
            problems.append(f"{path}: the symbolic link was replaced")
        if not os.path.isfile(target):
            problems.append(f"{path}: {target} not written")
            continue
        with open(target, "rb") as f:
            problem = holds_report(f.read())
        if problem:
            problems.append(f"{path}: {problem}")
        problems += validate(target)

    # A FIFO whose reader is already waiting: it gets the whole report, and the FIFO stays.
    fifo = os.path.join(d, "fifo")
    os.mkfifo(fifo)
    got = []

    def read_fifo():
        with open(fifo, "rb") as f:
            got.append(f.read())
    reader = threading.Thread(target=read_fifo, daemon=True)
    reader.start()
    proc = run_report_to(exe, d, "fifo")
    reader.join(timeout=10)
    if proc is None or proc.returncode != 101:
        problems.append(f"fifo: {proc}")
    if reader.is_alive():
        problems.append("fifo: the reader still waits")
        with open(fifo, "wb"):  # releases it
            pass
    elif holds_report(got[0]):
        problems.append(f"fifo: {holds_report(got[0])}")
    if not stat.S_ISFIFO(os.lstat(fifo).st_mode):
        problems.append("fifo: replaced")

    # Standard output through /proc/self/fd/1 (and a link to it): the report follows the run's
    # output in the pipe.
    os.symlink("/proc/self/fd/1", os.path.join(d, "stdout.xml"))
    for path in ("/proc/self/fd/1", "stdout.xml"):
        proc = run_report_to(exe, d, path)
        if proc is None or proc.returncode != 101:
            problems.append(f"{path}: {proc}")
            continue
        text, _, document = proc.stdout.partition(b"<?xml")
        if b"test result: FAILED. 1 passed; 1 failed" not in text or \
                holds_report(b"<?xml" + document):
            problems.append(f"{path}: standard output {proc.stdout[:300]!r}...")
    if not os.path.islink(os.path.join(d, "stdout.xml")):
        problems.append("stdout.xml: the symbolic link was replaced")
    # Standard output going to a file: the report comes after what the run wrote there.
    with open(os.path.join(d, "out.txt"), "w+b") as out:
        proc = run_report_to(exe, d, "/proc/self/fd/1", stdout=out, stderr=subprocess.PIPE)
        out.seek(0)
        text, _, document = out.read().partition(b"<?xml")
    if proc is None or proc.returncode != 101 or not text.startswith(b"\nrunning 2 tests\n") or \
            b"test result: FAILED. 1 passed; 1 failed" not in text or \
            holds_report(b"<?xml" + document):
        problems.append(f"/proc/self/fd/1 to a file: {proc}: {text[:300]!r}...")

    # A character device of our own (the null device's numbers), made only where we may.
    if os.geteuid() == 0:
        null = os.path.join(d, "null")
        os.mknod(null, 0o666 | stat.S_IFCHR, os.makedev(1, 3))
        proc = run_report_to(exe, d, null)
        if proc is None or proc.returncode != 101:
            problems.append(f"device: {proc}")
        if not stat.S_ISCHR(os.lstat(null).st_mode):
            problems.append("device: replaced by a file")
    else:
        print("skipped: the device node case needs root")

    leftovers = [f for f in os.listdir(d) if f.startswith(".")]
    if leftovers:
        problems.append(f"temporary files left behind: {leftovers}")
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--fixtures", required=True)
    args = ap.parse_args()
    exe = os.path.join(os.path.abspath(args.fixtures), "engine")
    problems = []
    with tempfile.TemporaryDirectory() as d:
        problems += check_shards(exe, d)
        problems += check_signal(exe, d, signal.SIGTERM)
        problems += check_signal(exe, d, signal.SIGINT)
        problems += check_premature_exit(exe, d)
        problems += check_report_targets(exe, d)
    for p in problems:
        print("FAIL " + p)
    print("engine protocol: " + ("ok" if not problems else f"{len(problems)} problems"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
