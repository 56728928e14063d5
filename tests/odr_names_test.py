#!/usr/bin/env python3
"""Every class, struct, union and enum with linkage is defined in one place.

Two definitions of one name in two files (outside an unnamed namespace) break
the one-definition rule: the linker keeps one copy of each inline function,
template instantiation and virtual table, picked by link order, so code built
against the other layout reads the wrong bytes with no error at all.
Namespaces are followed by their "} // namespace" closing lines.
usage: odr_names_test.py <source folder>
"""
import os
import re
import sys

root = sys.argv[1]
folders = ["engine", "game", "platform", "tools", "tests"]
open_ns = re.compile(r"^(?:inline\s+)?namespace\s*([\w:]*)\s*\{")
close_ns = re.compile(r"^\}\s*//\s*namespace")
one_line_ns = re.compile(r"^namespace\s*[\w:]*\s*\{.*\}")
type_def = re.compile(r"^(?:template\s*<[^>]*>\s*)?(?:struct|class|union|enum class|enum struct|enum)\s+"
                      r"(?:alignas\([^)]*\)\s+|\[\[[^\]]*\]\]\s+)*([A-Za-z_]\w*)(?:\s+final)?\s*(?:\{|:(?!:)|$)")

seen = {}
problems = []
for folder in folders:
    for directory, _, files in os.walk(os.path.join(root, folder)):
        for name in sorted(files):
            if not name.endswith((".h", ".hpp", ".cpp", ".cc")):
                continue
            path = os.path.join(directory, name)
            rel = os.path.relpath(path, root)
            stack = []
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    if one_line_ns.match(line):
                        continue
                    m = open_ns.match(line)
                    if m:
                        stack.append(m.group(1))
                        continue
                    if close_ns.match(line):
                        if stack:
                            stack.pop()
                        continue
                    m = type_def.match(line)
                    if not m or "" in stack:
                        continue
                    if line.rstrip().endswith(";") and "{" not in line:
                        continue  # a declaration
                    full = "::".join([s for s in stack] + [m.group(1)])
                    where = "%s:%d" % (rel, number)
                    if full in seen and seen[full][0] != rel:
                        problems.append("%s is defined at %s and at %s" % (full, seen[full][1], where))
                    seen.setdefault(full, (rel, where))
for p in problems:
    print(p)
sys.exit(1 if problems else 0)
