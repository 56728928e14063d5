#!/usr/bin/env python3
"""Two checks of the layering against the build's tv_library lines.

table: every tv_library(...) call of the source tree is one row of the table
that opens docs/architecture.md: its "may link" cell names exactly the
call's DEPS that are our own libraries, and its "linked by" cell exactly the
libraries whose DEPS name it. A row for a library that no call defines, or a
call without a row, is named too.

simulation: the libraries the simulation step runs in link no presentation
library, so that a renderer change cannot move a simulation digest and the
headless programs do not need the drawing: game_sim, game_rules and
game_fielding name none in their DEPS, and game_sim's input library none
either; and none of their files includes a presentation folder
(platform/gfx and platform/win are folders of the one platform library;
input reads the window through platform/win, which it may).
usage: layers_test.py table|simulation <source folder>
"""
import os
import re
import sys

if len(sys.argv) != 3 or sys.argv[1] not in ("table", "simulation"):
    sys.exit("usage: layers_test.py table|simulation <source folder>")
mode, root = sys.argv[1], sys.argv[2]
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

PRESENTATION = ("engine_render", "engine_sceneasset")
PRESENTATION_FOLDERS = ("engine/render/", "engine/sceneasset/", "platform/gfx/", "platform/win/")
SIMULATION = {"game_sim": "game/sim", "game_rules": "game/rules", "game_fielding": "game/fielding",
              "engine_input": "engine/input"}
if mode == "simulation":
    found = []
    for name in SIMULATION:
        for library in sorted(deps.get(name, set()) & set(PRESENTATION)):
            via = " (game_sim links it)" if name == "engine_input" else ""
            found.append(f"{name}{via} links {library}")
    include = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
    for name, folder in SIMULATION.items():
        if name == "engine_input":
            continue
        for at, dirs, files in os.walk(os.path.join(root, folder)):
            for file in sorted(files):
                path = os.path.join(at, file)
                for number, line in enumerate(open(path, encoding="utf-8", errors="replace"), 1):
                    match = include.match(line)
                    if match and match.group(1).startswith(PRESENTATION_FOLDERS):
                        found.append(f"{os.path.relpath(path, root)}:{number}: includes {match.group(1)}")
    if found:
        print("\n".join(found))
        print("The simulation reaches presentation: hand it a plain record or a service, or move the drawing up.")
        sys.exit(1)
    print("game_sim, game_rules, game_fielding and engine_input link and include no presentation.")
    sys.exit(0)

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
