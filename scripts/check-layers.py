#!/usr/bin/env python3
"""Fails on an include against the layers, or a cycle between modules.

The layers are the table of layers.txt: which folder may include which.
Every #include "..." names its folder from the top of the tree; a file may
include its own folder's headers and those of the folders on its folder's
line, no others. A test hook (a header FOLDER/STEM_testing.h) is included
by its own module, the tests, the benchmarks and the tool alone, so that
nothing else of the stub ever uses one.

A module is a header and the .cc files of its stem: engine/record_check.h
with engine/record_check.cc, platform/terminal.h with terminal-posix.cc and
terminal-sim.cc (a -posix or -sim suffix belongs to the stem). Module A uses
module B when a file of A includes a header of B ("B.h" or "B-posix.h").
No two modules may use each other, directly or round a longer cycle. The
tests and the benchmarks may include anything and are no modules.

The table is checked too: every folder it names has a line, none is below
itself, each line holds the lines of the folders it names, and
docs/architecture.md quotes it as it stands.

    scripts/check-layers.py [ROOT]      (ROOT: the tree, by default this one)

Prints every fault and exits 1; prints a one-line summary and exits 0 when
there is none.
"""

import os
import re
import subprocess
import sys

TABLE = "layers.txt"
QUOTED_IN = "docs/architecture.md"
EVERYTHING = "*"
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SUFFIX = re.compile(r"-(posix|sim)$")
HOOK = re.compile(r"_testing\.h$")
# Besides its own module, where a test hook may be included: the tests, the
# benchmarks and the tool (which runs the engine headless), never the stub.
HOOK_USERS = ("tests", "bench", "tools")


def folder_of(path):
    return path.split("/", 1)[0] if "/" in path else ""


def module_of(path):
    stem, _ = os.path.splitext(path)
    return SUFFIX.sub("", stem)


def read_table(root):
    """The table's rows in their order, {folder: set of folders or "*"},
    and its faults."""
    rows, faults = [], []
    with open(os.path.join(root, TABLE), encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            folder, below = words[0], words[1:]
            if any(r[0] == folder for r in rows):
                faults.append(f"{TABLE}:{number}: {folder} has a second line")
            rows.append((folder, below, number, line.rstrip()))
    table = {}
    for folder, below, _, _ in rows:
        table[folder] = EVERYTHING if below == [EVERYTHING] else set(below)
    for folder, below, number, _ in rows:
        if table[folder] == EVERYTHING:
            continue
        for used in below:
            if used == folder:
                faults.append(f"{TABLE}:{number}: {folder} is below itself")
            elif used not in table:
                faults.append(f"{TABLE}:{number}: {folder} names {used}, which has no line")
            elif table[used] == EVERYTHING:
                faults.append(f"{TABLE}:{number}: {folder} names {used}, which may include anything")
            else:
                missing = sorted(table[used] - table[folder] - {folder})
                if missing:
                    faults.append(f"{TABLE}:{number}: {folder} names {used}, so its line must hold "
                                  f"{', '.join(missing)} too (the folders {used} may include)")
                elif folder in table[used]:
                    faults.append(f"{TABLE}:{number}: {folder} and {used} are below each other")
    return rows, table, faults


def quote_faults(root, rows):
    """The table's rows must stand in the architecture document, in one
    block, as they stand in the table."""
    lines = [line for _, _, _, line in rows]
    try:
        with open(os.path.join(root, QUOTED_IN), encoding="utf-8") as f:
            doc = [line.rstrip() for line in f]
    except OSError:
        return [f"{QUOTED_IN} is missing: it quotes {TABLE}"]
    for start in range(len(doc) - len(lines) + 1):
        if doc[start:start + len(lines)] == lines:
            return []
    return [f"{QUOTED_IN} does not quote {TABLE} as it stands (its rows, one block, in its order)"]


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
    # A file deleted but not yet staged is listed and absent.
    return sorted(p for p in listed if "/" in p and os.path.isfile(os.path.join(root, p)))


def includes(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE.match(line)
            if match:
                yield number, match.group(1)


def include_fault(table, path, included):
    """What is wrong with PATH including INCLUDED, or None."""
    folder, used = folder_of(path), folder_of(included)
    if used not in table:
        return f'includes "{included}", which names no folder of {TABLE}'
    if HOOK.search(included) and module_of(path) != HOOK.sub("", included) \
            and folder not in HOOK_USERS:
        return (f'includes the test hook "{included}": only its own module, '
                f'{", ".join(f + "/" for f in HOOK_USERS)} may')
    below = table[folder]
    if used == folder or below == EVERYTHING or used in below:
        return None
    return (f'includes "{included}": {used}/ is not below {folder}/ '
            f'({TABLE}: {folder} may include {", ".join(sorted(below)) or "only itself"})')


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
    rows, table, faults = read_table(root)
    faults += quote_faults(root, rows)

    files = sources(root)
    # The tests and the benchmarks are no modules.
    modules = {module_of(p) for p in files if table.get(folder_of(p)) != EVERYTHING}
    uses = {m: set() for m in modules}
    for path in files:
        if folder_of(path) not in table:
            faults.append(f"{path}: its folder has no line in {TABLE}")
            continue
        for number, included in includes(root, path):
            fault = include_fault(table, path, included)
            if fault:
                faults.append(f"{path}:{number}: {fault}")
            used, own = module_of(included), module_of(path)
            if own in modules and used in modules and used != own:
                uses[own].add(used)

    for fault in faults:
        print("check-layers: " + fault, file=sys.stderr)
    found = cycles(uses)
    for component in found:
        print("check-layers: modules that include each other: " + ", ".join(component),
              file=sys.stderr)
        print("  e.g. " + " -> ".join(one_path(uses, component)), file=sys.stderr)
    if found:
        print(f"check-layers: {len(found)} include cycles between modules", file=sys.stderr)
    if faults or found:
        return 1
    edges = sum(len(v) for v in uses.values())
    print(f"check-layers: {len(table)} folders, {len(uses)} modules, {edges} includes between "
          f"them, none against {TABLE}, no cycle")
    return 0


if __name__ == "__main__":
    sys.exit(main())
