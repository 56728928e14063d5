#!/usr/bin/env python3
"""The textured quad drawn through the OpenGL device: the picture scenedraw
writes must match the golden one within 2/255 per channel. Exits 77 (a
skip) when the machine has no OpenGL context.
Usage: scenedraw_png_test.py SCENEDRAW SOURCE_DIR WORK_DIR"""
import os
import subprocess
import sys
import zlib


def read_png(path):
    """Width, height and rows of RGB bytes of an 8-bit RGB PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + ": not a PNG")
    at, idat, width, height = 8, b"", 0, 0
    while at < len(data):
        length = int.from_bytes(data[at:at + 4], "big")
        kind = data[at + 4:at + 8]
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height = int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big")
            if body[8] != 8 or body[9] != 2 or body[12] != 0:
                raise ValueError(path + ": not 8-bit RGB without interlace")
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride, rows, previous = width * 3, [], bytearray(width * 3)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for i in range(stride if kind != 0 else 0):
            a = row[i - 3] if i >= 3 else 0
            b = previous[i]
            c = previous[i - 3] if i >= 3 else 0
            if kind == 1:
                row[i] = (row[i] + a) & 0xFF
            elif kind == 2:
                row[i] = (row[i] + b) & 0xFF
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(row)
        previous = row
    return width, height, rows


def main():
    draw, root, work = sys.argv[1:4]
    picture = os.path.join(work, "textured_quad.png")
    run = subprocess.run([draw, os.path.join(root, "tests/data/scene/textured_quad.xml"), "--camera", "cam",
                          "--png", picture], capture_output=True, text=True)
    if run.returncode != 0:
        if "needs OpenGL" in run.stderr or "OpenGL device" in run.stderr:
            print("skipped: " + run.stderr.strip())
            return 77
        print(run.stderr)
        return 1
    want = read_png(os.path.join(root, "tests/golden/scene/textured_quad.png"))
    have = read_png(picture)
    if want[:2] != have[:2]:
        print("picture %s is %dx%d, the golden one %dx%d" % (picture, have[0], have[1], want[0], want[1]))
        return 1
    for y, (a, b) in enumerate(zip(want[2], have[2])):
        if a == b:
            continue
        for i in range(len(a)):
            if abs(a[i] - b[i]) > 2:
                print("picture %s differs from the golden one at (%d, %d): %d against %d"
                      % (picture, i // 3, y, b[i], a[i]))
                return 1
    print("textured quad's picture matches its golden one")
    return 0


if __name__ == "__main__":
    sys.exit(main())
