#!/usr/bin/env python3
"""tools/folder_graph.py --check holds the README's folder order: each case
below is a small tree (a README with a Layout table and a few sources) and the
errors the check must give for it, by file and line; no errors means exit 0.
The last check runs it on this tree itself.
"""
import os
import subprocess
import sys
import tempfile

TOOLS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools")
sys.path.insert(0, TOOLS)
import folder_graph  # noqa: E402

# One floor a row; a tuple is a row of folders side by side.
LAYOUT = ["base", "interp816", ("ppu", "audio", "coprocessors"), "core", "host", "tools", "tests",
          "bench"]


def readme(rows):
    rows = "".join("| %s | what it holds |\n" % ", ".join("`%s/`" % f for f in
                                                          (r if isinstance(r, tuple) else (r,)))
                   for r in rows)
    return "# T\n\n## Layout\n\n| folder | what it holds |\n|---|---|\n" + rows + "\n## Next\n\n| `late/` | x |\n"


BASE = {"README.md": readme(LAYOUT), "base/types.h": "#pragma once\n"}

# (name, files added to BASE, expected "file:line" of each error)
CASES = [
    ("includes down the table pass",
     {"interp816/cpu.cpp": '#include "base/types.h"\n',
      "core/snes.cpp": '#include "interp816/cpu.h"\n#include "ppu/ppu.h"\n',
      "host/main.cpp": '#include <SDL.h>\n#include "imgui/imgui.h"\n#include "core/snes.h"\n',
      "tests/core/t.cpp": '#include "core/snes.h"\n#include "host/main.h"\n',
      "bench/b.cpp": '#include "tests/support/x.h"\n#include "core/snes.h"\n',
      "coprocessors/sa1.cpp": '#include "interp816/cpu.h"\n#include "../base/types.h"\n',
      "core/bus.cpp": '#include <audio/apu.h>\n#include "../coprocessors/sa1.h"\n',
      "tests/core/u.cpp": '#include "../support/x.h"\n#include "../../core/snes.h"\n'},
     []),
    ("an include that climbs out with ../ counts as the folder it reaches",
     {"interp816/cpu.cpp": '#include "../core/snes.h"\n',
      "ppu/mode7/m7.cpp": '#include "../ppu.h"\n#include "../../host/host.h"\n',
      "core/snes.cpp": '#include "./host/host.h"\n'},
     ["interp816/cpu.cpp:1", "ppu/mode7/m7.cpp:2", "core/snes.cpp:1"]),
    ("an include in angle brackets counts as a quoted one",
     {"interp816/cpu.cpp": '#include <SDL2/SDL.h>\n#include <base/types.h>\n#include <core/snes.h>\n'},
     ["interp816/cpu.cpp:3"]),
    ("folders of one row include nothing of each other",
     {"audio/dsp.cpp": '#include "ppu/ppu.h"\n',
      "coprocessors/cx4.cpp": '#include "base/types.h"\n#include "audio/apu.h"\n',
      "ppu/ppu.h": '#include <coprocessors/sa1.h>\n'},
     ["audio/dsp.cpp:1", "coprocessors/cx4.cpp:2", "ppu/ppu.h:1"]),
    ("an include one folder up fails with its file and line",
     {"interp816/cpu.cpp": '#include "base/types.h"\n\n#include "ppu/ppu.h"\n'},
     ["interp816/cpu.cpp:3"]),
    ("an include up without a cycle fails in a header as in a source",
     {"base/clock.h": '#pragma once\n#include "host/host.h"\n',
      "ppu/ppu.inc": '# include "core/snes.h"\n'},
     ["base/clock.h:2", "ppu/ppu.inc:1"]),
    ("the product never includes the tests or the benchmarks",
     {"core/snes.cpp": '#include "tests/support/x.h"\n',
      "tests/core/t.cpp": '#include "bench/b.h"\n'},
     ["core/snes.cpp:1", "tests/core/t.cpp:1"]),
    ("sideways into a folder the table leaves out (cmake/ holds no layer)",
     {"core/snes.cpp": '#include "cmake/config.h"\n', "cmake/config.h": "#pragma once\n"},
     ["core/snes.cpp:1"]),
    ("a folder of the tree missing from the table is an error of the README",
     {"features/rewind.cpp": '#include "base/types.h"\n'},
     ["README.md"]),
    ("a README without a Layout table is an error of the README",
     {"README.md": "# T\n\nNo table.\n"},
     ["README.md"]),
]


def write_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def where(error):
    """'file:line' (or the file alone) that an error line starts with."""
    head = error.split(": ", 1)[0]
    return head if ":" in head else head.rsplit("/", 1)[-1]


def run_case(name, files, want):
    with tempfile.TemporaryDirectory(prefix="twk_folder_graph_") as root:
        tree = dict(BASE)
        tree.update(files)
        write_tree(root, tree)
        try:
            errors = folder_graph.wrong_way(root)
        except ValueError as e:
            errors = [str(e).replace(root + os.sep, "")]
        got = sorted(where(e) for e in errors)
        rc = subprocess.run([sys.executable, os.path.join(TOOLS, "folder_graph.py"), "--check", root],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    problems = []
    if got != sorted(want):
        problems.append("errors at %s, want %s (%s)" % (got, sorted(want), errors))
    if (rc.returncode != 0) != bool(want):
        problems.append("--check exited %d:\n%s" % (rc.returncode, rc.stdout))
    for p in problems:
        print("FAIL %s: %s" % (name, p))
    return not problems


def main():
    failed = sum(not run_case(*case) for case in CASES)
    # This tree itself holds the order.
    real = subprocess.run([sys.executable, os.path.join(TOOLS, "folder_graph.py"), "--check"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if real.returncode != 0:
        print("FAIL this tree: %s" % real.stdout)
        failed += 1
    if failed:
        print("folder_graph: %d of %d checks failed" % (failed, len(CASES) + 1))
        return 1
    print("folder_graph: %d fixture trees checked as expected" % len(CASES))
    return 0


if __name__ == "__main__":
    sys.exit(main())
