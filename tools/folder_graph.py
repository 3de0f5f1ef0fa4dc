#!/usr/bin/env python3
"""The folder graph: which source folder includes headers of which other.

Each folder is one layer, and includes between folders point one way. This
reads every #include "folder/..." line of the product folders, prints the
folders from the bottom up with the folders each one includes, and exits 1
(naming the files) when the folders form a cycle.

  tools/folder_graph.py [--check] [ROOT]

--check prints nothing unless there is a cycle (the lint step runs it so).
"""
import os
import re
import sys

# Product folders; tests/, bench/ and cmake/ sit beside the graph, not in it.
FOLDERS = [
    "base", "interp816", "ppu", "audio", "coprocessors", "core", "features", "mods",
    "launcher", "ui_base", "netplay_ui", "launcher_ui", "host", "game", "tools", "assets",
]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/[^"]+"')
SOURCE = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")


def read_edges(root):
    edges = {}  # (from, to) -> first file that makes the edge
    for folder in FOLDERS:
        top = os.path.join(root, folder)
        for dirpath, _, files in os.walk(top):
            for name in sorted(files):
                if not name.endswith(SOURCE):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for line in f:
                        m = INCLUDE.match(line)
                        if m and m.group(1) in FOLDERS and m.group(1) != folder:
                            edges.setdefault((folder, m.group(1)), os.path.relpath(path, root))
    return edges


def layers(edges):
    """Folders bottom-up (a folder after everything it includes), or None on a cycle."""
    deps = {f: {b for (a, b) in edges if a == f} for f in FOLDERS}
    order, placed = [], set()
    while len(order) < len(FOLDERS):
        ready = [f for f in FOLDERS if f not in placed and deps[f] <= placed]
        if not ready:
            return None, [f for f in FOLDERS if f not in placed]
        for f in ready:
            order.append(f)
            placed.add(f)
    return order, []


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if not a.startswith("--")]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    edges = read_edges(root)
    order, stuck = layers(edges)
    if order is None:
        print("folder graph: the folders %s include each other in a cycle:" % ", ".join(stuck))
        for (a, b), path in sorted(edges.items()):
            if a in stuck and b in stuck:
                print("  %s -> %s  (%s)" % (a, b, path))
        return 1
    if not check:
        for f in order:
            below = sorted((b for (a, b) in edges if a == f), key=order.index)
            print("%-13s -> %s" % (f + "/", " ".join(below) if below else "(nothing)"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
