#!/usr/bin/env python3
"""Fails on an include cycle between modules.

A module is a header and the .cc files of its stem: engine/record_check.h
with engine/record_check.cc, platform/terminal.h with terminal-posix.cc and
terminal-sim.cc (a -posix or -sim suffix belongs to the stem). Module A uses
module B when a file of A includes a header of B ("B.h" or "B-posix.h").
The tests and the benchmarks may include anything and are no modules.

    scripts/check-layers.py [ROOT]      (ROOT: the tree, by default this one)

Prints every cycle, one module per line, and exits 1; prints a one-line
summary and exits 0 when there is none.
"""

import os
import re
import subprocess
import sys

# Folders whose files are no module of the layering.
OUTSIDE = ("tests/", "bench/", "examples/", "packaging/", "docs/", "scripts/")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SUFFIX = re.compile(r"-(posix|sim)$")


def module_of(path):
    stem, _ = os.path.splitext(path)
    return SUFFIX.sub("", stem)


def sources(root):
    try:
        listed = subprocess.run(
            ["git", "-C", root, "ls-files", "--cached", "--others", "--exclude-standard",
             "*.h", "*.cc"],
            check=True, capture_output=True, text=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        listed = []
        for folder, _, files in os.walk(root):
            for name in files:
                if name.endswith((".h", ".cc")):
                    listed.append(os.path.relpath(os.path.join(folder, name), root))
    return sorted(p for p in listed if not p.startswith(OUTSIDE) and "/" in p)


def graph(root):
    files = sources(root)
    modules = {module_of(p) for p in files}
    uses = {m: set() for m in modules}
    for path in files:
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for line in f:
                match = INCLUDE.match(line)
                if not match:
                    continue
                used = module_of(match.group(1))
                if used in modules and used != module_of(path):
                    uses[module_of(path)].add(used)
    return uses


def cycles(uses):
    """The strongly connected components of more than one module (Tarjan)."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = [0]

    def visit(start):
        # Iterative, so that no depth of the graph meets Python's recursion limit.
        work = [(start, iter(sorted(uses[start])))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, edges = work[-1]
            advanced = False
            for used in edges:
                if used not in index:
                    index[used] = low[used] = counter[0]
                    counter[0] += 1
                    stack.append(used)
                    on_stack.add(used)
                    work.append((used, iter(sorted(uses[used]))))
                    advanced = True
                    break
                if used in on_stack:
                    low[node] = min(low[node], index[used])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))

    for module in sorted(uses):
        if module not in index:
            visit(module)
    return sorted(found)


def one_path(uses, component):
    """A shortest way round the cycle from its first module, for the message."""
    members = set(component)
    start = component[0]
    previous = {start: None}
    queue = [start]
    while queue:
        node = queue.pop(0)
        for used in sorted(uses[node]):
            if used == start:
                path = [node]
                while previous[path[-1]] is not None:
                    path.append(previous[path[-1]])
                return list(reversed(path)) + [start]
            if used in members and used not in previous:
                previous[used] = node
                queue.append(used)
    return component


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    uses = graph(root)
    found = cycles(uses)
    for component in found:
        print("check-layers: modules that include each other: " + ", ".join(component),
              file=sys.stderr)
        print("  e.g. " + " -> ".join(one_path(uses, component)), file=sys.stderr)
    if found:
        print(f"check-layers: {len(found)} include cycles between modules", file=sys.stderr)
        return 1
    edges = sum(len(v) for v in uses.values())
    print(f"check-layers: {len(uses)} modules, {edges} includes between them, no cycle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
