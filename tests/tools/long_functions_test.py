#!/usr/bin/env python3
"""tools/long_functions.py counts what a reader counts: each fixture below is a
small C++ text and the functions the checker must find in it, with their
first and last lines. Braces inside comments, literals and preprocessor lines
do not count; lambdas and local classes belong to the function around them.
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import long_functions  # noqa: E402

CASES = [
    ("plain function", "int f(int a) {\n  return a;\n}\n", [("f", 1, 3)]),
    ("braces in comments, strings and characters",
     "void g() {\n  // {\n  /* { { */\n  const char *s = \"{{\";\n  char c = '{';\n}\n",
     [("g", 1, 6)]),
    ("a raw string", 'void h() {\n  auto s = R"x(\n}\n)x";\n}\n', [("h", 1, 5)]),
    ("preprocessor lines",
     "#define OPEN {\nvoid p() {\n#if 0\n#endif\n}\n", [("p", 2, 5)]),
    ("a lambda and a local class stay in their function",
     "void outer() {\n  auto l = [] {\n    return 1;\n  };\n  struct S {\n    int m() { return 2; }\n  };\n}\n",
     [("outer", 1, 8)]),
    ("member functions and a qualified definition",
     "struct A {\n  int get() const {\n    return 1;\n  }\n  A() : v{1}, w{2} {\n  }\n  int v, w;\n};\n"
     "int A::other() {\n  return 0;\n}\n",
     [("get", 2, 4), ("A", 5, 6), ("A::other", 9, 11)]),
    ("namespaces, enums and tables are not functions",
     "namespace n {\nenum class E { a, b };\nconst int t[] = {1, 2};\nvoid q() {\n}\n}  // namespace n\n",
     [("q", 4, 5)]),
    ("a test case", "TEST(Suite, Name) {\n  int a = 1;\n  (void)a;\n}\n", [("TEST(Suite, Name)", 1, 4)]),
    ("operators and destructors",
     "struct B {\n  ~B() {\n  }\n  bool operator==(const B &) const {\n    return true;\n  }\n"
     "  int operator()(int x) {\n    return x;\n  }\n};\n",
     [("~B", 2, 3), ("operator==", 4, 6), ("operator()", 7, 9)]),
    ("a signature over several lines starts at its first line",
     "static int\nlong_signature(int a,\n               int b) {\n  return a + b;\n}\n",
     [("long_signature", 1, 5)]),
    ("a macro before the signature",
     "TWK_EXPORT(1) int exported() {\n  return 1;\n}\n", [("exported", 1, 3)]),
]


def main():
    failed = 0
    for name, text, want in CASES:
        got, error = long_functions.functions(text)
        if error or sorted(got) != sorted(want):
            print("FAIL %s: got %s%s, want %s" % (name, got, " (%s)" % error if error else "", want))
            failed += 1
    # An unbalanced file is reported, not counted.
    _, error = long_functions.functions("void broken() {\n")
    if not error:
        print("FAIL an unbalanced file gives no error")
        failed += 1
    if failed:
        return 1
    print("long_functions: %d fixtures counted as expected" % len(CASES))
    return 0


if __name__ == "__main__":
    sys.exit(main())
