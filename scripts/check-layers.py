#!/usr/bin/env python3
"""Checks the include structure of src/ and tools/.

- No ring of includes between units (a unit is foo.h with foo.cpp): a unit never needs, through
  its own includes, a unit that needs it.
- Widgets (QtWidgets and QtGui headers) are included only in src/ui/ and src/main.cpp.
- The download engine (src/engine) knows nothing of books, windows or the command line: it
  includes no header of src/download, src/ui or src/cli.
Prints each fault and exits 1 when there is one.
"""
import os
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
TREES = ["src", "tools"]
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def qt_headers(module):
    for base in ("/usr/include/x86_64-linux-gnu/qt6", "/usr/include/qt6",
                 "/usr/include/aarch64-linux-gnu/qt6"):
        folder = os.path.join(base, module)
        if os.path.isdir(folder):
            return {name for name in os.listdir(folder) if not name.endswith(".h")} | {module}
    return {module}


GUI_HEADERS = qt_headers("QtWidgets") | qt_headers("QtGui")
ENGINE_MUST_NOT_KNOW = ("src/download/", "src/ui/", "src/cli/")


def sources():
    for tree in TREES:
        for folder, _, names in os.walk(os.path.join(ROOT, tree)):
            for name in names:
                if name.endswith((".h", ".cpp")):
                    yield os.path.relpath(os.path.join(folder, name), ROOT)


def unit_of(path):
    return os.path.splitext(path)[0]


def resolve(including, target):
    for base in (os.path.dirname(including), "src", "tools", "tools/catalogue"):
        candidate = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(os.path.join(ROOT, candidate)):
            return candidate
    return None


def main():
    faults = []
    edges = {}
    for path in sorted(sources()):
        with open(os.path.join(ROOT, path), encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                kind, target = match.groups()
                if kind == "<":
                    module = target.split("/")[0]
                    name = target.split("/")[-1]
                    gui = module in ("QtWidgets", "QtGui") or name in GUI_HEADERS
                    allowed = path.startswith("src/ui/") or path == "src/main.cpp"
                    if gui and not allowed:
                        faults.append(f"{path}:{number}: widget header <{target}> outside src/ui")
                    continue
                resolved = resolve(path, target)
                if resolved is None:
                    continue
                if path.startswith("src/engine/") and resolved.startswith(ENGINE_MUST_NOT_KNOW):
                    faults.append(f"{path}:{number}: the engine includes {resolved}")
                if unit_of(resolved) != unit_of(path):
                    edges.setdefault(unit_of(path), set()).add(unit_of(resolved))

    # Rings: depth-first search with colours, reporting each ring once.
    state = {}
    stack = []
    rings = set()

    def visit(unit):
        state[unit] = 1
        stack.append(unit)
        for nxt in sorted(edges.get(unit, ())):
            if state.get(nxt) == 1:
                ring = stack[stack.index(nxt):]
                start = ring.index(min(ring))
                rings.add(tuple(ring[start:] + ring[:start]))
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[unit] = 2

    for unit in sorted(edges):
        if unit not in state:
            visit(unit)
    for ring in sorted(rings):
        faults.append("include ring: " + " -> ".join(ring + (ring[0],)))

    for fault in faults:
        print(fault)
    if faults:
        return 1
    print("No include rings; widget headers only in src/ui; the engine knows no book.")
    return 0


if __name__ == "__main__":
    sys.exit(main())
