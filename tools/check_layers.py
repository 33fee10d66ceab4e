#!/usr/bin/env python3
"""Checks the shape of the source tree's #include graph, a header and its source counted as one
unit (src/console.h and src/console.cc are the unit src/console):

- no cycle among the units of src/ and include/;
- every #include between layers points down: the platform layer (src/platform) and the helpers
  (src/helpers) include only each other and the value-or-error type (src/result), and so know
  nothing of tests, formats or the public API's macros; the terminal code (src/term) adds only
  itself to that; the formatters know nothing of the console run or what drives it.

Usage: check_layers.py [CHECKOUT]. Prints each problem and exits 1 if there is any."""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.M)
SOURCES = (".h", ".cc")


def units(root):
    """Maps each unit to the set of units it includes."""
    files = []
    for top in ("src", "include"):
        for folder, _, names in os.walk(os.path.join(root, top)):
            files += [os.path.join(folder, n) for n in names if n.endswith(SOURCES)]
    known = {os.path.relpath(f, root): f for f in files}

    def unit(path):
        return os.path.splitext(os.path.relpath(path, root))[0]

    graph = {unit(f): set() for f in files}
    for f in files:
        with open(f, errors="replace") as text:
            names = INCLUDE.findall(text.read())
        for name in names:
            for base in (os.path.dirname(f), root, os.path.join(root, "include")):
                candidate = os.path.relpath(os.path.normpath(os.path.join(base, name)), root)
                if candidate in known:
                    if unit(known[candidate]) != unit(f):
                        graph[unit(f)].add(unit(known[candidate]))
                    break
    return graph


def cycles(graph):
    """Strongly connected sets of more than one unit (Tarjan's algorithm, without recursion)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    for start in sorted(graph):
        if start in index:
            continue
        work = [(start, iter(sorted(graph[start])))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, edges = work[-1]
            advanced = False
            for nxt in edges:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter
                    counter += 1
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(graph[nxt]))))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                members = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    members.append(member)
                    if member == node:
                        break
                if len(members) > 1:
                    found.append(sorted(members))
    return found


# What each lower layer may include besides itself. The value-or-error type is everyone's.
FOUNDATION = ("src/platform/", "src/helpers/")
VOCABULARY = {"src/result"}
# The one helper that works on the test list itself: the reproducible shuffle of the test order
# takes the run configuration's seed and reorders descriptors.
ALLOWED = {("src/helpers/shuffle", "src/cli"), ("src/helpers/shuffle", "src/types")}
# The console run and what sits above the formats; a format must not know them.
ABOVE_FORMATS = {"src/console", "src/driver", "src/engine_run", "src/report_file", "src/runner",
                 "src/scheduler", "src/worker_pool"}


def upward(graph):
    problems = []
    for unit in sorted(graph):
        for target in sorted(graph[unit]):
            if (unit, target) in ALLOWED:
                continue
            if unit.startswith(FOUNDATION) or unit.startswith("src/term/"):
                allowed = target.startswith(FOUNDATION) or target in VOCABULARY or (
                    unit.startswith("src/term/") and target.startswith("src/term/"))
                if not allowed:
                    problems.append(f"{unit} includes {target}, which is above it")
            elif unit.startswith("src/formatters/") and target in ABOVE_FORMATS:
                problems.append(f"{unit} includes {target}, which is above the formats")
    return problems


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    graph = units(root)
    problems = ["include cycle: " + " <-> ".join(c) for c in cycles(graph)] + upward(graph)
    for p in problems:
        print(p)
    print(f"{len(graph)} units, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
