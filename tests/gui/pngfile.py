#!/usr/bin/env python3
"""Reads an 8-bit RGB or RGBA PNG file (any filter, not interlaced) and prints its size and the
colour of one pixel:

  pngfile.py FILE X Y     prints "WIDTHxHEIGHT #rrggbbaa" (alpha ff for RGB files)
  pngfile.py FILE reddish prints how many opaque pixels are clearly red: red above 150 and
                          at least 80 above both green and blue

Exits with 1, naming the fault, for anything else."""
import struct
import sys
import zlib


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def main():
    data = open(sys.argv[1], 'rb').read()
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise SystemExit('not a PNG file')
    at, idat, header = 8, b'', None
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            header = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        at += 12 + length
    width, height, depth, colour_type, _, _, interlace = header
    if depth != 8 or colour_type not in (2, 6) or interlace:
        raise SystemExit('unsupported PNG: depth %d, colour type %d' % (depth, colour_type))
    size = 3 if colour_type == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * size
    counting = sys.argv[2] == 'reddish'
    x, y = (0, height - 1) if counting else (int(sys.argv[2]), int(sys.argv[3]))
    previous = bytearray(stride)
    reddish = 0
    for row in range(y + 1):
        kind = raw[row * (stride + 1)]
        line = bytearray(raw[row * (stride + 1) + 1:(row + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - size] if i >= size else 0
            up = previous[i]
            corner = previous[i - size] if i >= size else 0
            line[i] = (line[i] + (0, left, up, (left + up) // 2, paeth(left, up, corner))[kind]) & 0xff
        previous = line
        if counting:
            for i in range(0, stride, size):
                r, g, b = line[i], line[i + 1], line[i + 2]
                if (size == 3 or line[i + 3] == 255) and r > 150 and r - g >= 80 and r - b >= 80:
                    reddish += 1
    if counting:
        print(reddish)
        return
    pixel = previous[x * size:(x + 1) * size] + (b'\xff' if size == 3 else b'')
    print('%dx%d #%s' % (width, height, pixel.hex()))


if __name__ == '__main__':
    main()
