#!/usr/bin/env python3
"""Reference range coder, written from the wire format alone, that makes the
golden blobs the C++ coder is checked against.

    tools/rangecoder_reference.py tests/data/rangecoder

Each case is <name>.txt (one "value range" pair a line) and <name>.bin (the
coded bytes, no length prefix). The script decodes every blob it writes and
stops if a value does not come back.
"""
import random
import sys
from pathlib import Path

TOP = 1 << 55
MASK63 = (1 << 63) - 1
MASK64 = (1 << 64) - 1


class Encoder:
    def __init__(self):
        self.low, self.range, self.out = 0, 1 << 63, bytearray()
        self.longest_carry = 0  # most 0xFF bytes one carry ran through

    def _emit(self, b):
        if b >= 256:
            i = len(self.out) - 1
            while i >= 0 and self.out[i] == 255:
                self.out[i] = 0
                i -= 1
            self.longest_carry = max(self.longest_carry, len(self.out) - 1 - i)
            if i >= 0:
                self.out[i] += 1
            b -= 256
        self.out.append(b)

    def _renormalise(self):
        while self.range <= TOP:
            self._emit(self.low >> 55)
            self.range = (self.range << 8) & MASK64
            self.low = (self.low << 8) & MASK63

    def encode(self, v, n):
        self._renormalise()
        self.range //= n
        self.low = (self.low + v * self.range) & MASK64

    def finish(self):
        self._renormalise()
        if self.low != 0:
            self._emit(((self.low + self.range - 1) & MASK64) >> 55)
        elif len(self.out) < 8 and self.range < (1 << 63):
            self._emit(0)
        return bytes(self.out)


class Decoder:
    def __init__(self, data):
        self.data, self.p = data, 0
        self.low, self.range, self.code = 0, 1 << 63, 0
        for _ in range(8):
            self.code = ((self.code << 8) | self._next()) & MASK64

    def _next(self):
        size, p = len(self.data), self.p
        cur = self.data[p] if p < size else 0
        prev = self.data[p - 1] if 0 < p <= size else 0
        if p <= size:
            self.p += 1
        return (cur >> 1) + ((prev & 1) << 7)

    def decode(self, n):
        while self.range <= TOP:
            self.range = (self.range << 8) & MASK64
            self.low = (self.low << 8) & MASK63
            self.code = (self.code << 8) & MASK63
            if self.code < self.low:
                self.code |= 1 << 63
            self.code |= self._next()
        self.range //= n
        v = ((self.code - self.low) & MASK64) // self.range
        self.low = (self.low + v * self.range) & MASK64
        return v


def carry_case(rng):
    # Mostly 255 of 256 with values near the top of odd ranges: the first such
    # sequence whose carry runs through three 0xFF bytes or more.
    while True:
        seq = []
        for _ in range(40):
            if rng.random() < 0.6:
                seq.append((255, 256))
            else:
                n = rng.choice((255, 257, 1000, (1 << 32) - 1, 3))
                seq.append((n - 1 - rng.randrange(2), n))
        enc = Encoder()
        for v, n in seq:
            enc.encode(v, n)
        enc.finish()
        if enc.longest_carry >= 3:
            return seq


def cases():
    rng = random.Random(20261213)
    yield "empty", []
    yield "hand", [(5, 10), (3, 4)]
    yield "abc", [(ord(c), 256) for c in "abc"]
    yield "top_of_2to32", [((1 << 32) - 1, 1 << 32)] * 5
    yield "carries", carry_case(rng)
    for i in range(12):
        seq = []
        for _ in range(rng.randrange(1, 300)):
            n = rng.choice((1, 2, 3, 10, 128, 129, 256, 50001, 65536, 1 << 24, (1 << 32) - 1, 1 << 32,
                            rng.randrange(1, (1 << 32) + 1)))
            seq.append((rng.randrange(n), n))
        yield "random_%02d" % i, seq


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    for name, seq in cases():
        enc = Encoder()
        for v, n in seq:
            enc.encode(v, n)
        blob = enc.finish()
        dec = Decoder(blob)
        assert [dec.decode(n) for _, n in seq] == [v for v, _ in seq], name
        (out / (name + ".bin")).write_bytes(blob)
        (out / (name + ".txt")).write_text("".join("%d %d\n" % pair for pair in seq))


if __name__ == "__main__":
    main()
