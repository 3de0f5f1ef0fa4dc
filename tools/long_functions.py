#!/usr/bin/env python3
"""Functions longer than 100 lines.

Counts the lines of every function definition in the C++ sources (from the
first line of its signature to its closing brace) with a brace counter that
skips comments, string and character literals and preprocessor lines, and
lists those over the limit, longest first. A few kinds of function may stay
long; ALLOWED below names each with its reason, and they are listed apart.

  tools/long_functions.py [--check] [--all] [--limit N] [ROOT]

--check  prints nothing and exits 0 when every long function is allowed;
         otherwise names the new ones (and allowed entries that no longer
         match anything) and exits 1. The lint step runs it so.
--all    lists every function with its length instead.
"""
import fnmatch
import os
import re
import subprocess
import sys

LIMIT = 100

# (file pattern, function pattern, reason). Patterns are fnmatch patterns; the
# function name is the qualified name as written in the definition.
ALLOWED = [
    ("interp816/interp816.cpp", "execute", "the 65816 opcode interpreter: one case per opcode"),
    ("audio/spc.cpp", "spc_doOpcode", "the SPC700 opcode switch"),
    ("coprocessors/superfx_gsu.cpp", "superfx_instruction", "the Super FX instruction decoder"),
    ("coprocessors/cx4_insn.cpp", "cx4_execute", "the Cx4 instruction decoder"),
    # Another engineer is reworking these for speed at the same time; they
    # are split once that work has landed.
    ("core/interp_bridge.cpp", "run_core", "being reworked for speed"),
    ("core/interp_bridge_calls.cpp", "bridge::handle_call", "being reworked for speed"),
    ("tests/core/generic_frame_driver_test.cpp", "TEST(SimpleHdma, TableCases)",
     "being reworked for speed"),
]

SOURCE = (".cpp", ".cc", ".h", ".hpp", ".inc")
STRING_PREFIXES = {"R", "u8", "u", "U", "L", "u8R", "uR", "UR", "LR"}
SCOPE_WORDS = {"class", "struct", "union"}
NOT_A_NAME = {
    "__attribute__", "alignas", "decltype", "noexcept", "sizeof", "alignof", "static_assert",
    "__declspec", "requires", "throw", "if", "while", "for", "switch", "return",
}
ACCESS = {"public", "private", "protected"}


def tokens(text):
    """(kind, text, line) for the code of a C++ file: comments, preprocessor
    lines and the contents of literals are dropped."""
    i, n, line = 0, len(text), 1
    at_line_start = True
    while i < n:
        c = text[i]
        if c == "\n":
            line += 1
            i += 1
            at_line_start = True
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if c == "#" and at_line_start:
            # A preprocessor line, with its continuations.
            while i < n and text[i] != "\n":
                if text[i] == "\\" and i + 1 < n and text[i + 1] == "\n":
                    line += 1
                    i += 1
                i += 1
            continue
        at_line_start = False
        if text.startswith("//", i):
            while i < n and text[i] != "\n":
                i += 1
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            line += text.count("\n", i, end)
            i = end
            continue
        if c.isalpha() or c == "_":
            j = i + 1
            while j < n and (text[j].isalnum() or text[j] == "_"):
                j += 1
            word = text[i:j]
            if j < n and text[j] == '"' and word in STRING_PREFIXES:
                if word.endswith("R"):
                    i, line = raw_string(text, j, line)
                else:
                    i, line = quoted(text, j, line)
                yield ("str", "", line)
                continue
            if j < n and text[j] == "'" and word in STRING_PREFIXES:
                i, line = quoted(text, j, line)
                yield ("chr", "", line)
                continue
            yield ("id", word, line)
            i = j
            continue
        if c.isdigit() or (c == "." and i + 1 < n and text[i + 1].isdigit()):
            # A number, with digit separators and exponent signs.
            j = i + 1
            while j < n:
                d = text[j]
                if d.isalnum() or d in "._'":
                    j += 1
                elif d in "+-" and text[j - 1] in "eEpP":
                    j += 1
                else:
                    break
            yield ("num", text[i:j], line)
            i = j
            continue
        if c == '"':
            i, line = quoted(text, i, line)
            yield ("str", "", line)
            continue
        if c == "'":
            i, line = quoted(text, i, line)
            yield ("chr", "", line)
            continue
        if text.startswith("::", i):
            yield ("op", "::", line)
            i += 2
            continue
        if text.startswith("->", i):
            yield ("op", "->", line)
            i += 2
            continue
        yield ("op", c, line)
        i += 1


def quoted(text, i, line):
    quote = text[i]
    i += 1
    n = len(text)
    while i < n and text[i] != quote:
        if text[i] == "\\":
            if i + 1 < n and text[i + 1] == "\n":
                line += 1
            i += 1
        elif text[i] == "\n":
            line += 1  # an unterminated literal; carry on
        i += 1
    return i + 1, line


def raw_string(text, i, line):
    open_paren = text.find("(", i)
    delim = text[i + 1:open_paren]
    end = text.find(")" + delim + '"', open_paren)
    end = len(text) if end < 0 else end + len(delim) + 2
    line += text.count("\n", i, end)
    return end, line


def depth0(header):
    """The header's tokens with the depth of (), [] and <> ignored: yields
    (index, token, paren depth)."""
    depth = 0
    for k, tok in enumerate(header):
        if tok[1] in "([":
            yield k, tok, depth
            depth += 1
        elif tok[1] in ")]":
            depth -= 1
            yield k, tok, depth
        else:
            yield k, tok, depth


def has_init_list(header):
    """True once the header reads `...) :` (a constructor's initialiser list)."""
    prev = None
    for _, tok, d in depth0(header):
        if d == 0 and tok[1] == ":" and prev == ")":
            return True
        if d == 0:
            prev = tok[1]
    return False


def later_paren(header, k):
    """True when a parameter list follows the parentheses opened at K."""
    closed = False
    for m, tok, d in depth0(header):
        if m <= k:
            continue
        if d == 0 and tok[1] == ")" and not closed:
            closed = True
        elif closed and d == 0 and tok[1] == "(":
            return True
    return False


def macro_body_name(header):
    """`TEST(Suite, Name)` for a header that is one upper-case macro call (a
    test case or a similar macro that opens a function body), else None."""
    if len(header) < 3 or header[0][0] != "id" or not header[0][1].isupper():
        return None
    if header[1][1] != "(":
        return None
    for k, tok, d in depth0(header):
        if k > 1 and d == 0 and tok[1] == ")":
            if k != len(header) - 1:
                return None
            args = [t[1] for t in header[2:k] if t[0] in ("id", "num")]
            return "%s(%s)" % (header[0][1], ", ".join(args))
    return None


def function_name(header):
    """The qualified name before the parameter list, or None when the header
    is not a function's."""
    macro = macro_body_name(header)
    if macro:
        return macro
    for k, tok, d in depth0(header):
        if d != 0 or tok[1] != "(" or k == 0:
            continue
        prev = header[k - 1]
        if prev[0] == "id" and prev[1] in NOT_A_NAME:
            continue
        if prev[0] == "id" and prev[1].isupper() and k == 1 and later_paren(header, k):
            continue  # a macro ahead of the signature (TWK_EXPORT(...))
        j = k - 1
        if prev[0] == "op" or prev[1] == "operator":
            # operator(), operator[], operator== ...: back to the keyword.
            while j >= 0 and not (header[j][0] == "id" and header[j][1] == "operator"):
                j -= 1
            if j < 0:
                continue
            if j == k - 1 and k + 1 < len(header) and header[k + 1][1] == ")":
                name = "operator()"  # its own pair of parentheses comes first
            else:
                name = "operator" + "".join(t[1] for t in header[j + 1:k])
        elif prev[0] == "id":
            name = prev[1]
        else:
            continue
        # Qualifiers: (ident ::)* and a destructor's ~.
        j -= 1
        if j >= 0 and header[j][1] == "~":
            name = "~" + name
            j -= 1
        while j >= 1 and header[j][1] == "::" and header[j - 1][0] == "id":
            name = header[j - 1][1] + "::" + name
            j -= 2
        return name
    return None


def scope_kind(header):
    """What a brace opening after `header` at namespace or class scope opens:
    ('ns'|'class'|'func'|'other', name)."""
    words = [t[1] for t in header if t[0] == "id"]
    if header and header[0][1] == "namespace":
        return "ns", None
    if header and header[0][1] == "extern" and len(header) == 2 and header[1][0] == "str":
        return "ns", None
    if not header:
        return "other", None
    eq = None
    in_operator_name = False  # between `operator` and its parameter list
    for k, tok, d in depth0(header):
        if tok[0] == "id" and tok[1] == "operator":
            in_operator_name = True
        elif in_operator_name and tok[1] == "(" and header[k - 1][1] != "operator":
            in_operator_name = False
        if d == 0 and tok[1] == "=" and not in_operator_name:
            eq = k
            break
    if eq is not None:
        if eq + 1 < len(header) and header[eq + 1][1] == "[":
            name = header[eq - 1][1] if eq > 0 else "lambda"
            return "func", name
        return "other", None
    first_paren = next((k for k, tok, d in depth0(header) if d == 0 and tok[1] == "("), None)
    for k, tok, d in depth0(header):
        if d == 0 and tok[0] == "id" and tok[1] == "enum":
            return "other", None
        if d == 0 and tok[0] == "id" and tok[1] in SCOPE_WORDS:
            if first_paren is None or first_paren > k:
                # struct Foo { or template<class T> struct Foo {
                if not (k > 0 and header[k - 1][1] in ("<", ",")):
                    return "class", None
    if first_paren is None:
        return "other", None
    name = function_name(header)
    if name is None:
        return "other", None
    return "func", name


def functions(text):
    """(name, first line, last line) of every function defined in text, and an
    error text when the braces do not balance."""
    stack = []  # (kind, name, first line)
    header = []
    out = []
    toks = list(tokens(text))
    k = 0
    while k < len(toks):
        tok = toks[k]
        inside = stack[-1][0] if stack else "ns"
        if inside in ("func", "other"):
            if tok[1] == "{":
                stack.append(("other" if inside == "other" else "inner", None, tok[2]))
            elif tok[1] == "}":
                kind, name, first = stack.pop()
                if kind == "func":
                    out.append((name, first, tok[2]))
                header = []
            k += 1
            continue
        if inside == "inner":
            if tok[1] == "{":
                stack.append(("inner", None, tok[2]))
            elif tok[1] == "}":
                stack.pop()
            k += 1
            continue
        # Namespace or class scope: collect the header of the next declaration.
        if tok[1] == ";":
            header = []
        elif tok[1] == ":" and inside == "class" and len(header) == 1 and header[0][1] in ACCESS:
            header = []
        elif tok[1] == "}":
            if not stack:
                return out, "line %d: a closing brace with nothing open" % tok[2]
            stack.pop()
            header = []
        elif tok[1] == "{":
            prev = header[-1] if header else None
            if prev and (prev[0] == "id" or prev[1] == ">") and has_init_list(header):
                # A member initialised with braces inside a constructor's
                # initialiser list: part of the header.
                depth = 0
                while k < len(toks):
                    header.append(toks[k])
                    if toks[k][1] == "{":
                        depth += 1
                    elif toks[k][1] == "}":
                        depth -= 1
                        if depth == 0:
                            break
                    k += 1
                k += 1
                continue
            kind, name = scope_kind(header)
            first = header[0][2] if header else tok[2]
            stack.append((kind, name, first))
            header = []
        else:
            header.append(tok)
        k += 1
    if stack:
        return out, "the file ends with %d brace(s) open (from line %d)" % (len(stack), stack[-1][2])
    return out, None


def source_files(root):
    try:
        names = subprocess.run(["git", "ls-files"], cwd=root, check=True, capture_output=True,
                               text=True).stdout.split("\n")
    except (OSError, subprocess.CalledProcessError):
        names = []
        for dirpath, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith(("build", "."))]
            names += [os.path.relpath(os.path.join(dirpath, f), root) for f in files]
    return sorted(n for n in names if n.endswith(SOURCE))


def allowed_reason(path, name):
    for pattern, func, reason in ALLOWED:
        if fnmatch.fnmatch(path, pattern) and fnmatch.fnmatch(name, func):
            return reason, (pattern, func)
    return None, None


def main(argv):
    check = "--check" in argv
    show_all = "--all" in argv
    limit = LIMIT
    args = []
    it = iter(argv)
    for a in it:
        if a == "--limit":
            limit = int(next(it))
        elif not a.startswith("--"):
            args.append(a)
    root = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    found, errors = [], []
    for path in source_files(root):
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        funcs, error = functions(text)
        if error:
            errors.append("%s: %s" % (path, error))
        for name, first, last in funcs:
            found.append((last - first + 1, path, first, name))
    found.sort(key=lambda f: (-f[0], f[1], f[2]))
    if show_all:
        for length, path, first, name in found:
            print("%5d  %s:%d  %s" % (length, path, first, name))
        return 0
    long_ones = [f for f in found if f[0] > limit]
    new, allowed, used = [], [], set()
    for f in long_ones:
        reason, entry = allowed_reason(f[1], f[3])
        if reason:
            allowed.append(f + (reason,))
            used.add(entry)
        else:
            new.append(f)
    unused = [(p, fn, r) for p, fn, r in ALLOWED if (p, fn) not in used]
    if check:
        for e in errors:
            print("long functions: cannot read %s" % e)
        if new:
            print("long functions: %d function(s) over %d lines (split them into named steps):" %
                  (len(new), limit))
            for length, path, first, name in new:
                print("  %5d  %s:%d  %s" % (length, path, first, name))
        for p, fn, r in unused:
            print("long functions: the allowance %s %s (%s) matches nothing now; drop it" %
                  (p, fn, r))
        return 1 if new or unused or errors else 0
    for e in errors:
        print("cannot read %s" % e)
    print("%d function(s) over %d lines:" % (len(new), limit))
    for length, path, first, name in new:
        print("  %5d  %s:%d  %s" % (length, path, first, name))
    print("%d allowed to stay long:" % len(allowed))
    for length, path, first, name, reason in allowed:
        print("  %5d  %s:%d  %s  (%s)" % (length, path, first, name, reason))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
