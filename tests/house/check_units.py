#!/usr/bin/env python3
"""Kiwo's units depend on one another without a circle: a unit is a header
and its source of one name (tray/UArbiter.h and tray/UArbiter.cpp), and it
depends on each unit whose header either of them includes. A circle is
printed unit by unit, and the check fails; so does a class that makes
another its friend, which reaches into its fields past any interface.

    python3 tests/house/check_units.py [SOURCE_DIR] [FOLDER ...]

With folders, only units in them are checked (their dependencies outside
are not followed); without, every unit of the program is.
"""
import os
import re
import sys

FOLDERS = ["app", "common", "gui", "hotkeys", "platform", "power", "remote", "settings", "strings", "tray"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
FRIEND_CLASS = re.compile(r'^\s*friend\s+(class|struct)\s+(\w+)', re.M)


def units(root, folders):
    found = {}
    for folder in folders:
        base = os.path.join(root, folder)
        if not os.path.isdir(base):
            continue
        for name in sorted(os.listdir(base)):
            stem, ext = os.path.splitext(name)
            if ext in (".h", ".cpp"):
                found.setdefault(folder + "/" + stem, []).append(os.path.join(base, name))
    return found


def graph(root, found):
    edges = {}
    for unit, files in found.items():
        deps = set()
        for path in files:
            with open(path, encoding="utf-8", errors="replace") as f:
                for target in INCLUDE.findall(f.read()):
                    other = os.path.splitext(target)[0]
                    if other != unit and other in found:
                        deps.add(other)
        edges[unit] = sorted(deps)
    return edges


def circle(edges):
    """The first circle met in a depth-first walk, as a list of units, or
    None."""
    state = {}
    path = []

    def visit(unit):
        state[unit] = 1
        path.append(unit)
        for dep in edges[unit]:
            if state.get(dep) == 1:
                return path[path.index(dep):] + [dep]
            if dep not in state:
                found = visit(dep)
                if found:
                    return found
        path.pop()
        state[unit] = 2
        return None

    for unit in sorted(edges):
        if unit not in state:
            found = visit(unit)
            if found:
                return found
    return None


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    folders = argv[2:] or FOLDERS
    found = units(root, folders)
    if not found:
        print("no units under %s in %s" % (root, ", ".join(folders)))
        return 1
    failed = False
    loop = circle(graph(root, found))
    if loop:
        print("a circle of units: " + " -> ".join(loop))
        failed = True
    for unit, files in sorted(found.items()):
        for path in files:
            with open(path, encoding="utf-8", errors="replace") as f:
                for _, name in FRIEND_CLASS.findall(f.read()):
                    print("%s makes %s its friend" % (os.path.relpath(path, root), name))
                    failed = True
    if failed:
        return 1
    print("%d units, no circle" % len(found))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
