#!/usr/bin/env python3
"""Writes a Photoshop file (PSD, 8-bit RGB) of shape layers without pixels of their own: each a
solid colour ("SoCo") inside a closed outline ("vmsk"), so the reader draws every outline itself.

    make_shape_psd.py FILE zigzag POINTS SIDE
        one layer on a SIDE x SIDE canvas whose outline runs POINTS times from the top edge to
        the bottom edge and back, left to right: every row of the canvas crosses every edge.
    make_shape_psd.py FILE overlapping COUNT SIDE
        COUNT layers on a SIDE x SIDE canvas, each a diamond over most of the canvas, shifted a
        little from the one below.

A few KB for a zigzag of hundreds of points; some 130 bytes a layer."""
import struct
import sys

from make_levels_psd import psd_file, record as layer_record

FIXED = 1 << 24  # points are fractions of the canvas with 24 fractional bits


def key(name):
    """A descriptor key: its length (0 for four characters) and its bytes."""
    return struct.pack('>I', 0 if len(name) == 4 else len(name)) + name


def solid_colour(red, green, blue):
    """A "SoCo" block: version 16, then a descriptor holding the colour as doubles."""
    out = struct.pack('>I', 16) + key(b'Clr ') + b'Objc' + key(b'RGBC')
    for name, value in ((b'Rd  ', red), (b'Grn ', green), (b'Bl  ', blue)):
        out += key(name) + b'doub' + struct.pack('>d', value)
    return out


def outline(points, side):
    """A "vmsk" block of one closed subpath with a straight-sided knot at each point."""
    out = struct.pack('>II', 3, 0)
    out += struct.pack('>hH', 0, len(points)) + b'\0' * 22
    for x, y in points:
        fixed = struct.pack('>ii', round(y / side * FIXED), round(x / side * FIXED))
        out += struct.pack('>h', 1) + fixed * 3
    return out


def record(name, blocks):
    """One layer record of an empty rectangle and no channels: blend, name and blocks."""
    return layer_record(0, 0, 0, 0, [], name, blocks)


def write(path, side, layers):
    body = struct.pack('>h', len(layers))
    for name, blocks in layers:
        body += record(name, blocks)
    with open(path, 'wb') as f:
        f.write(psd_file(side, side, body))  # no composite: the layered read never reads it


def main():
    path, kind, count, side = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    if kind == 'zigzag':
        points = [(i * side / count, side * (i % 2)) for i in range(count)]
        write(path, side, [(b'Zigzag', [(b'SoCo', solid_colour(200, 40, 40)), (b'vmsk', outline(points, side))])])
    elif kind == 'overlapping':
        layers = []
        for i in range(count):
            shift = i % 50
            half = side * 0.4
            cx, cy = side / 2 + shift - 25, side / 2 - shift + 25
            diamond = [(cx, cy - half), (cx + half, cy), (cx, cy + half), (cx - half, cy)]
            blocks = [(b'SoCo', solid_colour(i % 256, 90, 160)), (b'vmsk', outline(diamond, side))]
            layers.append((b'Shape %d' % (i + 1), blocks))
        write(path, side, layers)
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
