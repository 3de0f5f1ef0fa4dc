#!/usr/bin/env python3
"""The folder graph: which source folder includes headers of which other.

Each folder is one layer, and includes between folders point one way: the
README's Layout table lists the folders from the bottom up, one floor a row
(a row may name several folders, which stand side by side), and a folder
includes only from the rows listed before its own. This reads every
#include of the folders, quoted or in angle brackets (a quoted path is found
beside the including file first, as the compiler finds it, so "../core/x.h"
counts as core/), prints the product folders from the bottom up with the
folders each one includes, and with --check exits 1, naming each file and
line, when an include points up or sideways: to a folder of a later row, to
another folder of its own row, or to a folder the table does not list.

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
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)')
SOURCE = (".c", ".cc", ".cpp", ".h", ".hpp", ".inc")
FOLDER_NAME = r"`([A-Za-z0-9_]+)/`"
# A Layout row's first cell: one folder, or the folders of one floor split by commas.
LAYOUT_ROW = re.compile(r"^\|\s*(%s(?:\s*,\s*%s)*)\s*\|" % (FOLDER_NAME, FOLDER_NAME))


def readme_floors(root):
    """Floor of each folder of the README's Layout table, 0 at the bottom; raises ValueError."""
    path = os.path.join(root, "README.md")
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except OSError as e:
        raise ValueError("%s: cannot be read (%s)" % (path, e.strerror))
    floors, rows, in_layout = {}, 0, False
    for line in text.splitlines():
        if line.startswith("## "):
            in_layout = line.strip() == "## Layout"
            continue
        m = LAYOUT_ROW.match(line) if in_layout else None
        if not m:
            continue
        for folder in re.findall(FOLDER_NAME, m.group(1)):
            floors.setdefault(folder, rows)
        rows += 1
    if not floors:
        raise ValueError("%s: no folder table under '## Layout'" % path)
    return floors


def included_folder(root, path, line):
    """The top folder an #include line reaches from the file path (relative to root), or None.

    A quoted path is looked for beside the including file first, as the compiler
    does; a path that climbs out with ../ is always taken from there.
    """
    m = INCLUDE.match(line)
    if not m:
        return None
    target = m.group(1) or m.group(2)
    reached = os.path.normpath(target)
    if m.group(1) is not None:
        beside = os.path.normpath(os.path.join(os.path.dirname(path), target))
        if target.startswith("../") or os.path.exists(os.path.join(root, beside)):
            reached = beside
    parts = reached.split(os.sep)
    return parts[0] if len(parts) > 1 else None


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
                rel = os.path.relpath(path, root)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        b = included_folder(root, rel, line)
                        if b and b != folder:
                            found.append((folder, b, rel, number))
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
    floor = readme_floors(root)
    present = [f for f in FOLDERS + CHECKED_BESIDE if os.path.isdir(os.path.join(root, f))]
    errors = ["README.md: the Layout table does not list the folder %s/" % f
              for f in present if f not in floor]
    if errors:
        return errors
    everything = set(present) | set(floor) | {"cmake"}
    for a, b, path, number in read_includes(root, present):
        if b not in everything:
            continue  # a system or third-party header reached by its folder
        if b not in floor:
            errors.append("%s:%d: %s/ includes %s/, which the README's Layout does not list"
                          % (path, number, a, b))
        elif floor[b] == floor[a]:
            errors.append("%s:%d: %s/ includes %s/, which stands beside it in one row of the "
                          "README's Layout (folders of one floor include nothing of each other)"
                          % (path, number, a, b))
        elif floor[b] > floor[a]:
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
