#!/usr/bin/env python3
"""Writes fieldingmanager_3.bin: a fielding manager's default-data file with
three presets, laid out byte by byte from the file's documented layout, so
the test compares the manager's writer against bytes it did not produce.

Keyed blob: big-endian u16 field count, u32 data size, then per field u32
name hash (djb2 with xor), u32 offset, u32 size; then the data. The order
of a header's entries is the blob writer's (its field map's slot order),
which the reader never depends on; the lists in __main__ give it as
that writer emits it for these names.
"""
import struct


def djb2xor(name):
    h = 5381
    for c in name.encode():
        h = ((h * 33) ^ c) & 0xFFFFFFFF
    return h


def header(fields, order):
    """fields: list of (name, size) in data order; order: names as written."""
    offsets = {}
    at = 0
    for name, size in fields:
        offsets[name] = (at, size)
        at += size
    out = struct.pack(">HI", len(fields), at)
    for name in order:
        off, size = offsets[name]
        out += struct.pack(">III", djb2xor(name), off, size)
    return out, at


PRESET = [("name", 25), ("benefits", 19), ("positions", 9), ("readOnly", 1)]
MANAGER = [("fieldsCount", 2), ("fields", 8154), ("positionsCount", 2), ("positions", 84)]
def build(order):
    benefits_header, one = header([("bits", 1)], order["bits"])
    assert len(benefits_header) == 18 and one == 1
    criteria_header, one = header([("criteria", 1)], order["criteria"])
    assert len(criteria_header) == 18
    preset_header, stride = header(PRESET, order["preset"])
    assert len(preset_header) == 54 and stride == 54
    manager_header, data_size = header(MANAGER, order["manager"])
    assert len(manager_header) == 54 and data_size == 8242

    presets = [
        ("Slips attack", 0x46, [51, 52, 53, 39, 31, 7, 11, 61, 65], 1),
        ("Spin web", 0x19, [38, 31, 14, 10, 20, 15, 4, 1, 65], 0),
        ("Sweeper", 0xFF, [22, 18, 1, 4, 47, 63, 27, 32, 65], 1),
    ]
    records = b""
    for name, bits, positions, read_only in presets:
        rec = name.encode().ljust(25, b"\0") + benefits_header + bytes([bits]) + bytes(positions) + bytes([read_only])
        assert len(rec) == 54
        records += rec
    fields = preset_header + records
    fields = fields.ljust(8154, b"\0")
    criteria = bytearray(66)
    criteria[0] = 0x01
    criteria[32] = 0x0A
    criteria[65] = 0x88
    positions = criteria_header + bytes(criteria)
    assert len(positions) == 84
    data = struct.pack(">H", len(presets)) + fields + struct.pack(">H", 66) + positions
    assert len(data) == 8242
    out = manager_header + data
    assert len(out) == 8296
    return out


if __name__ == "__main__":
    order = {
        "bits": ["bits"],
        "criteria": ["criteria"],
        "preset": ["benefits", "readOnly", "positions", "name"],
        "manager": ["fields", "positionsCount", "fieldsCount", "positions"],
    }
    with open("fieldingmanager_3.bin", "wb") as f:
        f.write(build(order))
