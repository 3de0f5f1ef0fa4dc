#!/usr/bin/env python3
"""The folder graph: which source folder includes headers of which other.

Each folder is one layer, and includes between folders point one way: the
README's Layout table lists the folders from the bottom up, and a folder
includes only from the folders listed before it. This reads
every #include "folder/..." line of the folders, prints the product folders
from the bottom up with the folders each one includes, and with --check exits
1, naming each file and line, when an include points up or sideways: to a
folder listed after the including one, or to a folder the table does not list.

  tools/folder_graph.py [--check] [ROOT]

--check prints nothing when every include points down (the lint step runs it
so). A folder of the tree that the table leaves out is an error too: its place
in the order would be a guess.
"""
import os
import re
import sys

# Product folders; tests/, bench/ and cmake/ sit beside the graph, not in it.
FOLDERS = [
    "base", "interp816", "ppu", "audio", "coprocessors", "core", "features", "mods",
    "launcher", "ui_base", "netplay_ui", "launcher_ui", "host", "game", "tools", "assets",
]
# Folders whose includes are checked besides the product's: they may include
# the product, never the other way round.
CHECKED_BESIDE = ["tests", "bench"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"/]+)/[^"]+"')
SOURCE = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")
LAYOUT_ROW = re.compile(r"^\|\s*`([A-Za-z0-9_]+)/`\s*\|")


def readme_order(root):
    """The folders of the README's Layout table, bottom first; raises ValueError."""
    path = os.path.join(root, "README.md")
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        raise ValueError("%s: cannot be read (%s)" % (path, e.strerror))
    order, in_layout = [], False
    for line in text.splitlines():
        if line.startswith("## "):
            in_layout = line.strip() == "## Layout"
            continue
        m = LAYOUT_ROW.match(line) if in_layout else None
        if m and m.group(1) not in order:
            order.append(m.group(1))
    if not order:
        raise ValueError("%s: no folder table under '## Layout'" % path)
    return order


def read_includes(root, folders):
    """(from folder, to folder, file, line number) for every include across folders."""
    found = []
    for folder in folders:
        for dirpath, dirnames, files in os.walk(os.path.join(root, folder)):
            dirnames.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m and m.group(1) != folder:
                            found.append((folder, m.group(1), os.path.relpath(path, root), number))
    return found


def read_edges(root):
    """(from, to) -> first file that makes the edge, between product folders."""
    edges = {}
    for a, b, path, _ in read_includes(root, FOLDERS):
        if b in FOLDERS:
            edges.setdefault((a, b), path)
    return edges


def wrong_way(root):
    """Error lines for every include that does not point down the README's order."""
    order = readme_order(root)
    present = [f for f in FOLDERS + CHECKED_BESIDE if os.path.isdir(os.path.join(root, f))]
    errors = ["README.md: the Layout table does not list the folder %s/" % f
              for f in present if f not in order]
    if errors:
        return errors
    place = {f: i for i, f in enumerate(order)}
    everything = set(present) | set(order) | {"cmake"}
    for a, b, path, number in read_includes(root, present):
        if b not in everything:
            continue  # a system or third-party header reached by its folder
        if b not in place:
            errors.append("%s:%d: %s/ includes %s/, which the README's Layout does not list"
                          % (path, number, a, b))
        elif place[b] > place[a]:
            errors.append("%s:%d: %s/ includes %s/, which comes after it in the README's Layout "
                          "(a folder includes only from those listed before it)" % (path, number, a, b))
    return errors


def bottom_up(edges):
    """Folders bottom-up (a folder after everything it includes)."""
    deps = {f: {b for (a, b) in edges if a == f} for f in FOLDERS}
    order, placed = [], set()
    while len(order) < len(FOLDERS):
        ready = [f for f in FOLDERS if f not in placed and deps[f] <= placed]
        if not ready:  # a cycle: --check names the include that closes it
            ready = [f for f in FOLDERS if f not in placed]
        for f in ready:
            order.append(f)
            placed.add(f)
    return order


def main(argv):
    check = "--check" in argv
    args = [a for a in argv if not a.startswith("--")]
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    if check:
        try:
            errors = wrong_way(root)
        except ValueError as e:
            errors = [str(e)]
        if errors:
            print("folder graph: %d include(s) against the folder order:" % len(errors))
            for line in errors:
                print("  " + line)
            return 1
        return 0
    edges = read_edges(root)
    order = bottom_up(edges)
    for f in order:
        below = sorted((b for (a, b) in edges if a == f), key=order.index)
        print("%-13s -> %s" % (f + "/", " ".join(below) if below else "(nothing)"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
