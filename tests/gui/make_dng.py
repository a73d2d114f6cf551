#!/usr/bin/env python3
"""Writes a uniform linear-sRGB camera raw file (DNG, LinearRaw, 16-bit uncompressed):

    make_dng.py FILE WIDTH HEIGHT RED GREEN BLUE [compression=N] [samples=1|4] [zero=K]

RED, GREEN and BLUE are the stored values out of the white level 65535. The colour matrix is
XYZ to linear sRGB and the as-shot neutral 1, 1, 1, so the file's colours are linear sRGB.
Files a develop must refuse: compression=N states compression N for the plain strip (7 is
lossless JPEG); samples=1 or 4 makes a one- or four-colour file (its colours see luminance, or
the fourth sees green); zero=K writes colour matrix entry K with the denominator 0."""
import struct
import sys

XYZ_TO_SRGB = [3.2404542, -1.5371385, -0.4985314, -0.969266, 1.8760108, 0.041556,
               0.0556434, -0.2040259, 1.0572252]


def entry(tag, kind, values, zero=-1):
    """One IFD entry: (tag, type, count, little-endian value bytes); rational entry zero with
    the denominator 0."""
    if kind == 1:
        data = bytes(values)
    elif kind == 2:
        data = values + b'\0'
    elif kind == 3:
        data = struct.pack('<%dH' % len(values), *values)
    elif kind == 4:
        data = struct.pack('<%dI' % len(values), *values)
    else:  # 5 RATIONAL, 10 SRATIONAL, in ten-thousandths
        fmt = '<ii' if kind == 10 else '<II'
        data = b''.join(struct.pack(fmt, round(v * 10000), 0 if i == zero else 10000) for i, v in enumerate(values))
    count = len(values) + 1 if kind == 2 else len(values)
    return tag, kind, count, data


def write(path, width, height, rgb, compression=1, samples=3, zero=-1):
    values = {1: rgb[1:2], 3: rgb, 4: rgb + rgb[1:2]}[samples]
    matrix = {1: [0, 1, 0], 3: XYZ_TO_SRGB, 4: XYZ_TO_SRGB + XYZ_TO_SRGB[3:6]}[samples]
    pixels = struct.pack('<%dH' % samples, *values) * (width * height)
    entries = [
        entry(254, 4, [0]), entry(256, 4, [width]), entry(257, 4, [height]), entry(258, 3, [16] * samples),
        entry(259, 3, [compression]), entry(262, 3, [34892]), entry(271, 2, b'Vellanor'),
        entry(272, 2, b'Test Camera'), entry(273, 4, [0]), entry(277, 3, [samples]), entry(278, 4, [height]),
        entry(279, 4, [len(pixels)]), entry(284, 3, [1]), entry(50706, 1, [1, 4, 0, 0]),
        entry(50708, 2, b'Vellanor Test Camera'), entry(50714, 4, [0]), entry(50717, 4, [65535]),
        entry(50721, 10, matrix, zero), entry(50728, 5, [1] * samples), entry(50778, 3, [21]),
    ]
    ifd_size = 2 + 12 * len(entries) + 4
    extra_size = sum(len(d) + (len(d) & 1) for _, _, _, d in entries if len(d) > 4)
    strip = 8 + ifd_size + extra_size
    entries = [(t, k, c, struct.pack('<I', strip) if t == 273 else d) for t, k, c, d in entries]
    out = bytearray(b'II' + struct.pack('<HI', 42, 8) + struct.pack('<H', len(entries)))
    extra = bytearray()
    for tag, kind, count, data in entries:
        out += struct.pack('<HHI', tag, kind, count)
        if len(data) <= 4:
            out += data.ljust(4, b'\0')
        else:
            out += struct.pack('<I', 8 + ifd_size + len(extra))
            extra += data + (b'\0' if len(data) & 1 else b'')
    out += struct.pack('<I', 0) + extra + pixels
    with open(path, 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    if len(sys.argv) < 7:
        sys.exit(__doc__)
    options = {key: int(value) for key, value in (arg.split('=') for arg in sys.argv[7:])}
    write(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), [int(v) for v in sys.argv[4:7]], **options)
