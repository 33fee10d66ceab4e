#!/usr/bin/env python3
"""Runs fixture executables with real command lines and environments and compares their exact
stdout, stderr and exit status with the expected texts in tests/e2e/cases/*.case.

A case file holds header lines, then sections:

    # comment
    run: example --test-threads 1        program (a fixture name, or "velt-test") and arguments;
                                         the program sees its name as written here in argv[0];
                                         several run lines must all give the expected results
    env: VELT_TEST_THREADS=1             extra environment (repeatable); "env: -NAME" unsets
    status: 101
    stdout-to: broken-pipe | full        stdout is a pipe nobody reads, or /dev/full, or closed,
             | closed | file             or a regular file (compared like a pipe's text)
    sort-stdout: yes                     compare stdout lines as a multiset (parallel runs)
    json-lines: yes                      every stdout line must parse with Python's json module
    xml: yes                             stdout must be well-formed XML (`xmllint --noout -`)
    gone: a.pid b.pid                    files the run leaves, each naming a process that
                                         must have ended (within 5 s of the run's end)
    ulimit-v: 400000                     the program runs under `ulimit -v` (KiB); such cases are
                                         skipped for sanitizer builds, which reserve far more
                                         address space than any useful limit
    skip-sanitized: yes                  not run for sanitizer builds (their larger frames
                                         overflow the small stacks such a case sets)
    --- stdout
    ...exact text...
    --- stderr
    ...
    --- file out.txt                     a file the run writes in its working directory
    ...
    --- absent out.txt                   a file that must not exist after the run (no text)

A table file (*.table) holds one run per line, for errors that fit on one line:

    VELTC_BOOTSTRAP=1 velt-test -Z bad | 101 | "error: Unrecognized option to `Z`\n"

that is: environment assignments, program and arguments (shell words) | exit status | the
exact stderr as a Python string literal. Standard output must be empty.

A section's text runs to the next "--- " line; add "noeol" after the section name when the
text has no final line end. Durations are the only thing normalised: "finished in 0.01s"
becomes "finished in N.NNs" and " <0.012s>" becomes " <N.NNNs>"; the machine-read formats
carry them as plain numbers, so the JSON pair "exec_time": 0.004131 becomes "exec_time": N
and the JUnit attribute time="0.004131" becomes time="N"; a whole number such as the time="0"
of a test without a measured duration stays (the JSON and XML checks see the raw output).
A report file's timestamp="2026-01-31T12:00:00" and hostname="box" become timestamp="T" and
hostname="H"; a file whose name ends in ".xml" must be well-formed XML. GoogleTest's layout
has its own: "(3 ms)" becomes "(N ms)", "(12 ms total)" "(N ms total)", and its reports'
time="0.003" timestamp="2026-01-31T12:00:00.123" pair and JSON "time": "0.003s" and
"timestamp": "2026-01-31T12:00:00Z" become time="N" timestamp="T", "Ns" and "T".
Measured benchmark figures vary too: a figure with the padding before it, such as
"      1,234.50 ns/iter (+/- 100.25)", becomes " N ns/iter (+/- N)" and " = 400 MB/s" becomes
" = N MB/s"; the figure of a benchmark that never measured, "0.00 ns/iter (+/- 0.00)", stays.

Source locations in the expected texts are where g++ places std::source_location::current():
the first character of a macro's name for a location taken inside a function-like macro
invocation, the opening parenthesis for one taken as a call's default argument. Clang places
them at the invocation's closing parenthesis and at the first character of the callee
expression (qualification included). `--compiler clang` (default `gcc`; the build passes the
compiler it uses) moves every location in the expected texts to Clang's place before comparing:
"path:line:col", "path:line" (which stays where the line's parentheses balance), and the JSON
fields "source_path", "start_line", "start_col", "end_line", "end_col". The path, relative to
the repository root, names the fixture or harness source that is read to find the place. A
location that neither rule explains fails its case with the reason, rather than being guessed.
With `--compiler gcc` the expected texts are compared as written.
"""
import argparse
import ast
import bisect
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

DURATIONS = [
    (re.compile(rb"finished in \d+\.\d\ds"), b"finished in N.NNs"),
    (re.compile(rb" <\d+\.\d{3}s>"), b" <N.NNNs>"),
    (re.compile(rb'"exec_time": \d+\.\d+'), b'"exec_time": N'),
    (re.compile(rb' time="\d+\.\d+"'), b' time="N"'),
    (re.compile(rb' timestamp="[0-9T:-]+"'), b' timestamp="T"'),
    (re.compile(rb' hostname="[^"]*"'), b' hostname="H"'),
    # GoogleTest's layout: "(3 ms)", "(12 ms total)", and its reports' times and timestamps.
    (re.compile(rb"\(\d+ ms( total)?\)"), rb"(N ms\1)"),
    (re.compile(rb' time="[\dN.]+" timestamp="\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}"'),
     b' time="N" timestamp="T"'),
    (re.compile(rb'"timestamp": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ"'), b'"timestamp": "T"'),
    (re.compile(rb'"time": "[\d.]+s"'), b'"time": "Ns"'),
]
FIGURES = [
    (re.compile(rb" *(?! *0\.00 ns/iter \(\+/- 0\.00\))[\d,]+\.\d\d ns/iter \(\+/- [\d,]+\.\d\d\)"),
     b" N ns/iter (+/- N)"),
    (re.compile(rb" = \d+ MB/s"), b" = N MB/s"),
]


def normalise(data):
    for pattern, repl in DURATIONS + FIGURES:
        data = pattern.sub(repl, data)
    return data


# Where each compiler puts std::source_location::current() (which every location the harness
# prints comes from), for the two forms our sources use:
#   - inside a function-like macro invocation: g++ gives the macro name's first character (the
#     start of the outermost invocation), Clang the invocation's closing parenthesis;
#   - as the default argument of a plain call: g++ gives the call's opening parenthesis, Clang
#     the first character of the callee expression (qualification included).
# The cases hold g++'s places; under --compiler clang each location in an expected text is
# moved to Clang's place by reading the source file it names.

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class LocationError(Exception):
    pass


PUNCT3 = (b"...", b"->*", b"<=>")
PUNCT2 = (b"::", b"->", b"##")
LITERAL_PREFIXES = (b"L", b"u", b"U", b"u8", b"R", b"LR", b"uR", b"UR", b"u8R")
STOP_WORDS = {b"return", b"co_return", b"co_yield", b"co_await", b"throw", b"case", b"else",
              b"do", b"if", b"while", b"for", b"switch", b"new", b"delete", b"sizeof",
              b"alignof", b"decltype", b"noexcept", b"and", b"or", b"not"}


def is_ident_start(c):
    return c == 95 or 65 <= c <= 90 or 97 <= c <= 122


def is_ident_char(c):
    return is_ident_start(c) or 48 <= c <= 57


class Source:
    """A C++ source file as tokens (kind, start, end): kinds "id", "num", "str", "chr", "op".
    Comments, white space and line splices are dropped; literals are whole tokens."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = data = f.read()
        self.path = path
        self.line_starts = [0] + [m.end() for m in re.finditer(rb"\n", data)]
        self.tokens = []
        i, n = 0, len(data)
        while i < n:
            c = data[i]
            if c in b" \t\r\n\f\v":
                i += 1
            elif data.startswith(b"\\\n", i):
                i += 2
            elif data.startswith(b"//", i):
                end = data.find(b"\n", i)
                i = n if end < 0 else end
            elif data.startswith(b"/*", i):
                end = data.find(b"*/", i + 2)
                if end < 0:
                    raise LocationError(f"{path}: unterminated comment")
                i = end + 2
            elif is_ident_start(c):
                j = i
                while j < n and is_ident_char(data[j]):
                    j += 1
                if j < n and data[j] in b"\"'" and data[i:j] in LITERAL_PREFIXES:
                    i = self.literal(i, j)
                else:
                    self.tokens.append(("id", i, j))
                    i = j
            elif 48 <= c <= 57 or (c == 46 and i + 1 < n and 48 <= data[i + 1] <= 57):
                j = i + 1
                while j < n:
                    if data[j] in b"eEpP" and j + 1 < n and data[j + 1] in b"+-":
                        j += 2
                    elif data[j] == 39 and j + 1 < n and is_ident_char(data[j + 1]):
                        j += 2  # a digit separator
                    elif is_ident_char(data[j]) or data[j] == 46:
                        j += 1
                    else:
                        break
                self.tokens.append(("num", i, j))
                i = j
            elif c in b"\"'":
                i = self.literal(i, i)
            else:
                for width, ops in ((3, PUNCT3), (2, PUNCT2)):
                    if data[i:i + width] in ops:
                        break
                else:
                    width = 1
                self.tokens.append(("op", i, i + width))
                i += width
        self.index = {start: k for k, (_, start, _) in enumerate(self.tokens)}

    def literal(self, start, quote):
        """Adds the string or character literal whose prefix starts at `start` and whose
        opening quote is at `quote`; returns the offset after it."""
        data = self.data
        kind = "str" if data[quote] == 34 else "chr"
        if kind == "str" and data[start:quote].endswith(b"R"):
            paren = data.find(b"(", quote)
            end = data.find(b")" + data[quote + 1:paren] + b'"', paren)
            if paren < 0 or end < 0:
                raise LocationError(f"{self.path}: unterminated raw string at {self.where(start)}")
            end += paren - quote + 1
        else:
            end = quote + 1
            while end < len(data) and data[end] != data[quote]:
                if data[end] == 10:
                    raise LocationError(f"{self.path}: unterminated literal at {self.where(start)}")
                end += 2 if data[end] == 92 else 1
            end += 1
        self.tokens.append((kind, start, end))
        return end

    def where(self, offset):
        line = bisect.bisect_right(self.line_starts, offset)
        return line, offset - self.line_starts[line - 1] + 1

    def offset(self, line, col):
        if not 1 <= line <= len(self.line_starts):
            raise LocationError(f"{self.path} has no line {line}")
        return self.line_starts[line - 1] + col - 1

    def text(self, k):
        _, start, end = self.tokens[k]
        return self.data[start:end]

    def match(self, k, step):
        """The index of the bracket matching the one at k, searching forward (step 1) or
        backward (step -1)."""
        pairs = {b"(": b")", b"[": b"]", b"{": b"}", b"<": b">"}
        if step < 0:
            pairs = {v: key for key, v in pairs.items()}
        open_, close = self.text(k), pairs[self.text(k)]
        depth = 0
        while 0 <= k < len(self.tokens):
            if self.tokens[k][0] == "op":
                t = self.text(k)
                if t == open_:
                    depth += 1
                elif t == close:
                    depth -= 1
                    if depth == 0:
                        return k
                elif open_ in b"<>" and t in b";{}":
                    break  # a comparison, not a template argument list
            k += step
        raise LocationError(f"{self.path}: no bracket matches {open_.decode()} at "
                            f"{self.where(self.tokens[k - step][1])}")

    def is_op(self, k, *ops):
        return 0 <= k < len(self.tokens) and self.tokens[k][0] == "op" and self.text(k) in ops

    def is_name(self, k):
        return (0 <= k < len(self.tokens) and self.tokens[k][0] == "id"
                and self.text(k) not in STOP_WORDS)

    def callee_start(self, k):
        """The first token of the postfix expression that ends at token k (a callee)."""
        while True:
            if self.is_name(k):
                start = k
            elif self.is_op(k, b">"):
                start = self.match(k, -1) - 1  # name<args>
                if not self.is_name(start):
                    raise LocationError(f"{self.path}: no template name before "
                                        f"{self.where(self.tokens[start + 1][1])}")
            elif self.is_op(k, b")", b"]"):
                start = self.match(k, -1)
                if self.is_name(start - 1) or self.is_op(start - 1, b")", b"]", b">"):
                    k = start - 1  # a call or subscript: its own postfix expression
                    continue
                if self.is_op(k, b"]"):
                    raise LocationError(f"{self.path}: cannot tell where the expression before "
                                        f"{self.where(self.tokens[start][1])} starts")
            else:
                raise LocationError(f"{self.path}: no callee before "
                                    f"{self.where(self.tokens[k + 1][1])}")
            while self.is_op(start - 1, b"::"):  # qualification, or the global scope
                if self.is_name(start - 2):
                    start -= 2
                elif self.is_op(start - 2, b">"):
                    start = self.match(start - 2, -1) - 1
                else:
                    start -= 1
                    break
            if not self.is_op(start - 1, b".", b"->"):
                return start
            k = start - 2  # a member: the object expression comes first


def function_like_macros():
    """Names of the function-like macros our headers and sources define."""
    names = set()
    for top in ("include", "src"):
        for folder, _, files in os.walk(os.path.join(ROOT, top)):
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    names.update(re.findall(rb"^\s*#\s*define\s+([A-Za-z_]\w*)\(", f.read(),
                                            re.M))
    return names


class ClangLocations:
    """Moves g++'s source locations in expected texts to where Clang puts them."""

    LOCATION = re.compile(rb"((?:tests|src|include|examples|bench|fuzz)/[\w./-]*?\.(?:cc|h)):"
                          rb"(\d+)(?::(\d+))?")
    SPAN = re.compile(rb'("source_path": ")([^"]*)(", "start_line": )(\d+)(, "start_col": )(\d+)'
                      rb'(, "end_line": )(\d+)(, "end_col": )(\d+)')

    def __init__(self):
        self.sources = {}
        self.macros = function_like_macros()

    def source(self, path):
        path = path.decode()
        if path not in self.sources:
            full = os.path.join(ROOT, path)
            if not os.path.isfile(full):
                raise LocationError(f"{path}: no such source file under {ROOT}")
            src = Source(full)
            with open(full, "rb") as f:
                self.macros.update(re.findall(rb"^\s*#\s*define\s+([A-Za-z_]\w*)\(", f.read(),
                                              re.M))
            self.sources[path] = src
        return self.sources[path]

    def move(self, path, line, col):
        src = self.source(path)
        k = src.index.get(src.offset(line, col))
        if k is None:
            raise LocationError(f"{src.path}:{line}:{col}: no token starts there")
        if src.is_op(k, b"("):
            return src.where(src.tokens[src.callee_start(k - 1)][1])
        if src.tokens[k][0] == "id" and src.text(k) in self.macros and src.is_op(k + 1, b"("):
            return src.where(src.tokens[src.match(k + 1, 1)][1])
        raise LocationError(f"{src.path}:{line}:{col}: neither a macro invocation nor the "
                            f"parenthesis of a call starts there")

    def move_line(self, path, line):
        """A location given by its line alone stays where every parenthesis opened on the line
        closes on it and none closes there that opened before; anything else would need the
        column to be moved by rule."""
        src = self.source(path)
        begin = src.offset(line, 1)
        end = src.line_starts[line] if line < len(src.line_starts) else len(src.data)
        depth = 0
        for kind, start, stop in src.tokens:
            if begin <= start < end and kind == "op" and src.data[start:stop] in b"()":
                depth += 1 if src.data[start:stop] == b"(" else -1
                if depth < 0:
                    break
        if depth != 0:
            raise LocationError(f"{src.path}:{line}: a location without a column on a line "
                                f"whose parentheses do not balance")
        return line

    def translate(self, text):
        def location(m):
            path, line = m.group(1), int(m.group(2))
            if m.group(3) is None:
                return b"%s:%d" % (path, self.move_line(path, line))
            return b"%s:%d:%d" % ((path,) + self.move(path, line, int(m.group(3))))

        def span(m):
            g = list(m.groups())
            if g[1]:
                g[3], g[5] = (b"%d" % n for n in self.move(g[1], int(g[3]), int(g[5])))
                g[7], g[9] = (b"%d" % n for n in self.move(g[1], int(g[7]), int(g[9])))
            return b"".join(g)

        return self.SPAN.sub(span, self.LOCATION.sub(location, text))


def parse_case(path):
    header = {"env": []}
    sections = {}
    current = None
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    # The final element after the last "\n" is empty for a well-formed file.
    if lines and lines[-1] == b"":
        lines.pop()
    for raw in lines:
        if raw.startswith(b"--- "):
            words = raw[4:].decode().split()
            name = " ".join(w for w in words if w != "noeol")
            current = name
            sections[current] = {"lines": [], "noeol": "noeol" in words}
            continue
        if current is None:
            line = raw.decode()
            if not line.strip() or line.startswith("#"):
                continue
            key, _, value = line.partition(":")
            value = value.strip()
            if key == "env":
                header["env"].append(value)
            elif key == "run":
                header.setdefault("runs", []).append(value)
            else:
                header[key] = value
        else:
            sections[current]["lines"].append(raw)
    texts = {}
    for name, sec in sections.items():
        text = b"\n".join(sec["lines"])
        if sec["lines"] and not sec["noeol"]:
            text += b"\n"
        texts[name] = text
    return header, texts


def run_case(path, harness, fixtures, locations=None):
    header, expected = parse_case(path)
    if locations is not None:
        try:
            expected = {name: locations.translate(text) for name, text in expected.items()}
        except LocationError as e:
            return [f"an expected location cannot be moved to where Clang puts it: {e}"]
    problems = []
    for run in header["runs"]:
        problems += [f"{run}: {p}" for p in run_once(run, header, expected, harness, fixtures)]
    return problems


def sanitized(program):
    """Whether `program` was built with a sanitizer runtime (ASan, TSan)."""
    with open(program, "rb") as f:
        data = f.read()
    return b"__asan_init" in data or b"__tsan_init" in data


def limit_address_space(kib):
    import resource
    resource.setrlimit(resource.RLIMIT_AS, (kib * 1024, kib * 1024))


def process_gone(pid, wait=5.0):
    import time
    deadline = time.monotonic() + wait
    while True:
        try:
            with open(f"/proc/{pid}/stat") as f:
                state = f.read().rsplit(")", 1)[1].split()[0]
        except (FileNotFoundError, ProcessLookupError):
            return True
        if state == "Z":  # ended, not yet reaped by its new parent
            return True
        if time.monotonic() > deadline:
            return False
        time.sleep(0.05)


def run_once(run, header, expected, harness, fixtures):
    argv = shlex.split(run)
    program = harness if argv[0] == "velt-test" else os.path.join(fixtures, argv[0])
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("VELT") and not k.startswith("__VELT") and k != "TERM"}
    for item in header["env"]:
        if item.startswith("-"):
            env.pop(item[1:], None)
        else:
            k, _, v = item.partition("=")
            env[k] = v
    preexec = None
    if header.get("skip-sanitized") == "yes" and sanitized(program):
        return []
    if "ulimit-v" in header:
        if sanitized(program):
            return []
        preexec = lambda: limit_address_space(int(header["ulimit-v"]))
    with tempfile.TemporaryDirectory() as cwd:
        stdout_mode = header.get("stdout-to")
        if preexec is not None:
            proc = subprocess.run(argv, executable=program, env=env, cwd=cwd,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                                  preexec_fn=preexec)
            out = proc.stdout
        elif stdout_mode == "full":
            with open("/dev/full", "wb") as full:
                proc = subprocess.run(argv, executable=program, env=env, cwd=cwd,
                                      stdout=full, stderr=subprocess.PIPE, timeout=120)
            out = None
        elif stdout_mode == "closed":
            proc = subprocess.run(argv, executable=program, env=env, cwd=cwd,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                                  preexec_fn=lambda: os.close(1))
            out = None
        elif stdout_mode == "file":
            with open(os.path.join(cwd, ".stdout"), "w+b") as f:
                proc = subprocess.run(argv, executable=program, env=env, cwd=cwd,
                                      stdout=f, stderr=subprocess.PIPE, timeout=120)
                f.seek(0)
                out = f.read()
        elif stdout_mode == "broken-pipe":
            r, w = os.pipe()
            os.close(r)
            proc = subprocess.run(argv, executable=program, env=env, cwd=cwd,
                                  stdout=w, stderr=subprocess.PIPE, timeout=120)
            os.close(w)
            out = None
        else:
            proc = subprocess.run(argv, executable=program, env=env, cwd=cwd,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
            out = proc.stdout
        left_running = []
        for name in header.get("gone", "").split():
            fpath = os.path.join(cwd, name)
            if not os.path.exists(fpath):
                left_running.append(f"{name}: missing")
                continue
            pid = int(open(fpath).read().strip())
            if not process_gone(pid):
                left_running.append(f"{name}: process {pid} still running")
                os.kill(pid, 9)
        files = {}
        left_behind = []
        for name in expected:
            if name.startswith("file "):
                fpath = os.path.join(cwd, name[5:])
                files[name] = open(fpath, "rb").read() if os.path.exists(fpath) else None
            elif name.startswith("absent ") and os.path.exists(os.path.join(cwd, name[7:])):
                left_behind.append(name[7:])

    problems = list(left_running)
    want_status = int(header.get("status", "0"))
    if proc.returncode != want_status:
        problems.append(f"exit status {proc.returncode}, expected {want_status}")

    def compare(what, got, want, sort=False):
        if got is None:
            problems.append(f"{what}: missing")
            return
        got = normalise(got)
        if sort:
            got_cmp, want_cmp = sorted(got.split(b"\n")), sorted(want.split(b"\n"))
        else:
            got_cmp, want_cmp = got, want
        if got_cmp != want_cmp:
            problems.append(f"{what} differs:\n--- expected\n{want.decode(errors='replace')}"
                            f"--- got\n{got.decode(errors='replace')}---")

    if out is not None:
        compare("stdout", out, expected.get("stdout", b""), header.get("sort-stdout") == "yes")
        if header.get("json-lines") == "yes":
            problems += check_json_lines(out)
        if header.get("xml") == "yes":
            problems += check_xml(out)
    compare("stderr", proc.stderr, expected.get("stderr", b""))
    for name, data in files.items():
        compare(name, data, expected[name])
        if data is not None and name.endswith(".xml"):
            problems += [f"{name}: {p}" for p in check_xml(data)]
    problems += [f"{name} was left behind" for name in left_behind]
    return problems


def reject_constant(name):
    raise ValueError(f"{name} is not JSON")


def check_json_lines(out):
    problems = []
    for n, line in enumerate(out.split(b"\n")[:-1], 1):
        try:
            json.loads(line, parse_constant=reject_constant)  # strict: no NaN or Infinity
        except ValueError as e:
            problems.append(f"stdout line {n} is not JSON ({e}): {line!r}")
    if out and not out.endswith(b"\n"):
        problems.append("stdout does not end with a line feed")
    return problems


def check_xml(out):
    try:
        proc = subprocess.run(["xmllint", "--noout", "-"], input=out, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
    except FileNotFoundError:
        return ["xmllint is not installed (Debian: libxml2-utils)"]
    if proc.returncode != 0:
        return [f"stdout is not well-formed XML:\n{proc.stderr.decode(errors='replace')}"]
    return []


def run_table(path, harness, fixtures, locations=None):
    results = []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            if not line.strip() or line.startswith("#"):
                continue
            command, status, stderr = (part.strip() for part in line.rsplit(" | ", 2))
            words = shlex.split(command)
            env = {k: v for k, v in os.environ.items()
                   if not k.startswith("VELT") and not k.startswith("__VELT") and k != "TERM"}
            while words and re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", words[0]):
                k, _, v = words.pop(0).partition("=")
                env[k] = v
            program = harness if words[0] == "velt-test" else os.path.join(fixtures, words[0])
            with tempfile.TemporaryDirectory() as cwd:
                proc = subprocess.run(words, executable=program, env=env, cwd=cwd, timeout=120,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            want_err = ast.literal_eval(stderr).encode()
            problems = []
            if locations is not None:
                try:
                    want_err = locations.translate(want_err)
                except LocationError as e:
                    problems.append(f"an expected location cannot be moved to where Clang puts "
                                    f"it: {e}")
            if proc.returncode != int(status):
                problems.append(f"exit status {proc.returncode}, expected {status}")
            if proc.stdout:
                problems.append(f"unexpected stdout: {proc.stdout!r}")
            if proc.stderr != want_err:
                problems.append(f"stderr {proc.stderr!r}, expected {want_err!r}")
            results.append((f"{os.path.basename(path)}:{n} {command}", problems))
    return results


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--harness", required=True)
    ap.add_argument("--fixtures", required=True)
    ap.add_argument("--cases", required=True)
    ap.add_argument("--compiler", choices=("gcc", "clang"), default="gcc",
                    help="the compiler that built the harness and fixtures; the cases hold "
                         "g++'s source locations, moved to Clang's under clang")
    ap.add_argument("only", nargs="*", help="case names to run (default: all)")
    args = ap.parse_args()
    args.harness = os.path.abspath(args.harness)
    args.fixtures = os.path.abspath(args.fixtures)
    locations = ClangLocations() if args.compiler == "clang" else None

    files = sorted(f for f in os.listdir(args.cases) if f.endswith((".case", ".table")))
    if args.only:
        files = [f for f in files if f.rsplit(".", 1)[0] in args.only]
    results = []
    for f in files:
        path = os.path.join(args.cases, f)
        if f.endswith(".case"):
            results.append((f[:-5], run_case(path, args.harness, args.fixtures, locations)))
        else:
            results.extend(run_table(path, args.harness, args.fixtures, locations))
    failed = 0
    for name, problems in results:
        if problems:
            failed += 1
            print(f"FAIL {name}")
            for p in problems:
                print("  " + p.replace("\n", "\n  "))
        else:
            print(f"ok   {name}")
    print(f"{len(results) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
