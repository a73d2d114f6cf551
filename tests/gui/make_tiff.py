#!/usr/bin/env python3
"""Writes an uncompressed TIFF of one colour, 8 bits a sample, RGBA, in strips of 64 rows:

    make_tiff.py FILE WIDTH HEIGHT #rrggbb [inplace]

inplace writes over the file's bytes from its start without cutting it first, in pieces of
512 KiB, as a program saving over a picture does (the same size and colour layout give the very
same bytes but for the pixels)."""
import os
import struct
import sys

ROWS_PER_STRIP = 64


def main():
    path, width, height, colour = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    inplace = sys.argv[5:] == ['inplace']
    pixel = bytes.fromhex(colour.lstrip('#')) + b'\xff'
    strips = (height + ROWS_PER_STRIP - 1) // ROWS_PER_STRIP
    entries = [  # tag, type (3 SHORT, 4 LONG), count, value or offset (filled in below)
        [256, 4, 1, width], [257, 4, 1, height], [258, 3, 4, 0], [259, 3, 1, 1], [262, 3, 1, 2],
        [273, 4, strips, 0], [277, 3, 1, 4], [278, 4, 1, ROWS_PER_STRIP], [279, 4, strips, 0],
        [284, 3, 1, 1], [296, 3, 1, 1], [338, 3, 1, 2]]
    bits_at = 8 + 2 + 12 * len(entries) + 4
    offsets_at = bits_at + 8
    counts_at = offsets_at + 4 * strips
    data_at = counts_at + 4 * strips
    entries[2][3], entries[5][3], entries[8][3] = bits_at, offsets_at, counts_at
    counts = [min(ROWS_PER_STRIP, height - s * ROWS_PER_STRIP) * width * 4 for s in range(strips)]
    offsets = [data_at + sum(counts[:s]) for s in range(strips)]
    head = b'II*\0' + struct.pack('<IH', 8, len(entries))
    for tag, kind, count, value in entries:
        if kind == 3 and count == 1:
            head += struct.pack('<HHIHH', tag, kind, count, value, 0)
        else:
            head += struct.pack('<HHII', tag, kind, count, value)
    head += struct.pack('<I', 0) + struct.pack('<4H', 8, 8, 8, 8)
    head += struct.pack('<%dI' % strips, *offsets) + struct.pack('<%dI' % strips, *counts)
    assert len(head) == data_at
    flags = os.O_WRONLY | os.O_CREAT | (0 if inplace else os.O_TRUNC)
    descriptor = os.open(path, flags, 0o644)
    try:
        os.write(descriptor, head)
        piece = memoryview(pixel * (512 * 1024 // 4))
        left = width * height * 4
        while left > 0:
            left -= os.write(descriptor, piece[:min(len(piece), left)])
    finally:
        os.close(descriptor)


if __name__ == '__main__':
    main()
