#!/usr/bin/env python3
"""The library table that opens docs/architecture.md against the build.

Every tv_library(...) call of the source tree is one row of the table: its
"may link" cell names exactly the call's DEPS that are our own libraries, and
its "linked by" cell exactly the libraries whose DEPS name it. A row for a
library that no call defines, or a call without a row, is named too.
usage: library_table_test.py <source folder>
"""
import os
import re
import sys

root = sys.argv[1] if len(sys.argv) > 1 else "."
deps = {}
for folder, dirs, files in os.walk(root):
    dirs[:] = [d for d in dirs if d not in ("build", ".git", "tests", "data")]
    if "CMakeLists.txt" not in files:
        continue
    path = os.path.join(folder, "CMakeLists.txt")
    text = re.sub(r"#[^\n]*", "", open(path, encoding="utf-8").read())
    for call in re.finditer(r"\btv_library\(([^)]*)\)", text):
        words = call.group(1).split()
        listed = words[words.index("DEPS") + 1:] if "DEPS" in words else []
        deps[words[0]] = listed
for name in deps:
    deps[name] = {d for d in deps[name] if d in deps}
linked_by = {name: {other for other in deps if name in deps[other]} for name in deps}

doc = open(os.path.join(root, "docs", "architecture.md"), encoding="utf-8").read()
table = re.search(r"^\| library \| what it is \| may link \| linked by \|\n\|[-| ]+\|\n((?:\|.*\|\n)+)", doc, re.M)
if not table:
    sys.exit("docs/architecture.md: no table headed | library | what it is | may link | linked by |")
found = []
rows = {}
for line in table.group(1).splitlines():
    cells = [c.strip() for c in line.strip().strip("|").split("|")]
    names = re.findall(r"`([^`]+)`", cells[0])
    if len(cells) != 4 or len(names) != 1:
        found.append(f"a row that names no one library: {line}")
        continue
    rows[names[0]] = (set(re.findall(r"`([^`]+)`", cells[2])), set(re.findall(r"`([^`]+)`", cells[3])))
for name in sorted(set(rows) - set(deps)):
    found.append(f"`{name}`: a row, but no tv_library call defines it")
for name in sorted(set(deps) - set(rows)):
    found.append(f"`{name}`: defined by tv_library, but the table has no row")
for name in sorted(set(rows) & set(deps)):
    may, by = rows[name]
    for label, table_side, build_side in (("may link", may, deps[name]), ("linked by", by, linked_by[name])):
        if table_side != build_side:
            extra = ", ".join(sorted(table_side - build_side)) or "nothing"
            missing = ", ".join(sorted(build_side - table_side)) or "nothing"
            found.append(f"`{name}` {label}: the table adds {extra} and lacks {missing}")
if found:
    print("\n".join(found))
    print("The library table of docs/architecture.md and the tv_library lines disagree.")
    sys.exit(1)
print(f"The library table agrees with the {len(deps)} tv_library lines.")
