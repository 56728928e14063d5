#!/usr/bin/env python3
"""Lists the raw pointer members of bound classes and fails on one without a reason.

The lifetime rule (docs/architecture.md, "Lifetimes"): a native object that a
script can reach keeps another script-reachable object only through a holding
reference or a checked handle, never through a raw address. Every raw pointer
member that remains in a bound class (a type named by PA_LUA_CLASS or
PA_LUA_VALUE_CLASS) says why it is safe: a `// lifetime: <reason>` comment on
its line, or a line `Class::member: reason` in scripts/bound_pointer_members.txt.

    check_bound_pointers.py [source root]      check (the ctest test)
    check_bound_pointers.py [root] --list      print every such member and its reason
"""
import os
import re
import sys

MARKER = "// lifetime:"
ALLOW_FILE = os.path.join("scripts", "bound_pointer_members.txt")
BOUND = re.compile(r"PA_LUA_(?:VALUE_)?CLASS\(\s*([A-Za-z_][\w:]*)\s*,")
SKIP_PREFIX = re.compile(r"^(static|using|friend|typedef|template|enum|class|struct|union|namespace|return)\b")
DECLARATOR = re.compile(r"^(?P<type>.*?)\b(?P<name>[A-Za-z_]\w*)\s*(?:\[[^\]]*\])*\s*(?:=.*|\{.*)?$", re.S)


def sources(root):
    for folder in ("engine", "game", "platform"):
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in files:
                if name.endswith((".h", ".cpp")):
                    yield os.path.join(base, name)


def strip_comments(text):
    """Comments become spaces, so offsets and line numbers stay."""
    out, i, n = [], 0, len(text)
    while i < n:
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", text[i:j]))
            i = j
        elif text[i] in "\"'":
            quote, j = text[i], i + 1
            while j < n and text[j] != quote:
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def members(code, start):
    """(statement, offset of its end) for each top-level statement of the body opening at start."""
    depth, statement, i = 1, [], start + 1
    body_is_function = False
    while i < len(code) and depth > 0:
        c = code[i]
        if c == "{":
            if depth == 1:
                body_is_function = "(" in "".join(statement)
            depth += 1
        elif c == "}":
            depth -= 1
            if depth == 1 and body_is_function:
                statement, body_is_function = [], False
        elif depth == 1:
            if c == ";":
                yield "".join(statement), i
                statement = []
            else:
                statement.append(c)
                text = "".join(statement).rstrip()
                if text.endswith(("public:", "private:", "protected:")) and not text.endswith("::"):
                    statement = []
        i += 1


def pointer_member(statement):
    s = " ".join(statement.split())
    if not s or "(" in s or "operator" in s or SKIP_PREFIX.match(s):
        return None
    m = DECLARATOR.match(s)
    if not m or "*" not in m.group("type"):
        return None
    return m.group("name")


def find_members(root):
    bound = set()
    files = {}
    for path in sources(root):
        with open(path, encoding="utf-8", errors="replace") as f:
            files[path] = f.read()
        for m in BOUND.finditer(files[path]):
            bound.add(m.group(1).split("::")[-1])
    found = []
    for path, text in files.items():
        code = strip_comments(text)
        lines = text.split("\n")
        for m in re.finditer(r"\b(class|struct)\s+(?:alignas\([^)]*\)\s+)?([A-Za-z_]\w*)\b(?!::)[^;{()]*\{", code):
            name = m.group(2)
            if name not in bound:
                continue
            for statement, end in members(code, m.end() - 1):
                member = pointer_member(statement)
                if not member:
                    continue
                line = code.count("\n", 0, end)
                text_line = lines[line]
                reason = text_line.split(MARKER, 1)[1].strip() if MARKER in text_line else None
                found.append((name, member, os.path.relpath(path, root), line + 1, reason))
    return found


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    root = args[0] if args else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    allowed = {}
    with open(os.path.join(root, ALLOW_FILE), encoding="utf-8") as f:
        for raw in f:
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            key, _, reason = line.partition(": ")
            if not reason.strip():
                print(f"{ALLOW_FILE}: '{line}' gives no reason")
                return 1
            allowed[key.strip()] = reason.strip()
    found = find_members(root)
    unexplained, seen = [], set()
    for cls, member, path, line, reason in sorted(found):
        key = f"{cls}::{member}"
        seen.add(key)
        reason = reason or allowed.get(key)
        if "--list" in sys.argv:
            print(f"{path}:{line}: {key}: {reason or 'NO REASON'}")
        if not reason:
            unexplained.append(f"{path}:{line}: {key}")
    for key in sorted(set(allowed) - seen):
        print(f"note: {ALLOW_FILE} names {key}, which is no raw pointer member of a bound class now")
    if unexplained:
        print("Raw pointer members of bound classes without a reason (docs/architecture.md, \"Lifetimes\"):")
        for entry in unexplained:
            print("  " + entry)
        print(f"Hold the object through paLuaHeld, luaKeepWith or paLuaWatched, or give the member a reason "
              f"('{MARKER} ...' on its line, or a line in {ALLOW_FILE}).")
        return 1
    print(f"{len(found)} raw pointer members of bound classes, each with a reason")
    return 0


if __name__ == "__main__":
    sys.exit(main())
