#!/usr/bin/env python3
"""Reads a window dump written by xwd (24- or 32-bit TrueColor) and answers one question:

  screenshot.py FILE pixel X Y       prints the colour at (X, Y) as #rrggbb
  screenshot.py FILE area '#rrggbb' [RIGHT]
                                     prints the count and bounding box (left top right bottom)
                                      of the pixels of exactly that colour, left of column RIGHT
                                      when it is given
"""
import struct
import sys


def read(path):
    data = open(path, 'rb').read()
    fields = struct.unpack('>25I', data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks = fields[14:17]
    colours = fields[19]
    if bits_per_pixel != 32:
        raise SystemExit('unsupported dump: %d bits per pixel' % bits_per_pixel)
    start = header_size + colours * 12
    shifts = [(mask & -mask).bit_length() - 1 for mask in masks]
    endian = '<' if byte_order == 0 else '>'

    def row(y):
        line = data[start + y * bytes_per_line:start + y * bytes_per_line + width * 4]
        return [tuple((value & mask) >> shift for mask, shift in zip(masks, shifts))
                for value in struct.unpack(endian + '%dI' % width, line)]

    return width, height, row


def main():
    width, height, row = read(sys.argv[1])
    if sys.argv[2] == 'pixel':
        x, y = int(sys.argv[3]), int(sys.argv[4])
        print('#%02x%02x%02x' % row(y)[x])
    elif sys.argv[2] == 'area':
        wanted = tuple(int(sys.argv[3][i:i + 2], 16) for i in (1, 3, 5))
        right = int(sys.argv[4]) if len(sys.argv) > 4 else width
        count, box = 0, None
        for y in range(height):
            for x, colour in enumerate(row(y)[:right]):
                if colour == wanted:
                    count += 1
                    box = (x, y, x, y) if box is None else (min(box[0], x), min(box[1], y),
                                                            max(box[2], x), max(box[3], y))
        print(count, *(box or (0, 0, 0, 0)))
    else:
        raise SystemExit(__doc__)


if __name__ == '__main__':
    main()
