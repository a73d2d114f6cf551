#!/usr/bin/env python3
"""Reads a dump written by xwd (of a window or the root window; 24- or 32-bit TrueColor) and
answers one question:

  screenshot.py FILE pixel X Y       prints the colour at (X, Y) as #rrggbb
  screenshot.py FILE area '#rrggbb' [[LEFT] RIGHT]
                                     prints the count and bounding box (left top right bottom)
                                     of the pixels of exactly that colour, left of column RIGHT
                                     and from column LEFT on when they are given
  screenshot.py FILE near '#rrggbb' TOLERANCE X,Y [X,Y ...]
                                     prints "ok" when no channel of any of those pixels differs
                                     from that colour by more than TOLERANCE; else prints the
                                     first pixel that does (X,Y #rrggbb) and exits with 1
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
    if bits_per_pixel not in (24, 32):
        raise SystemExit('unsupported dump: %d bits per pixel' % bits_per_pixel)
    # A dump of the root window holds three bytes a pixel; one of a window, four.
    size = bits_per_pixel // 8
    start = header_size + colours * 12
    shifts = [(mask & -mask).bit_length() - 1 for mask in masks]
    endian, order = ('<', 'little') if byte_order == 0 else ('>', 'big')

    def values(y, left, right):
        line = data[start + y * bytes_per_line + left * size:start + y * bytes_per_line + right * size]
        if size == 4:
            return struct.unpack(endian + '%dI' % (len(line) // 4), line)
        return [int.from_bytes(line[i:i + size], order) for i in range(0, len(line), size)]

    def row(y, left=0, right=width):
        """The colours of row y from column left up to (not including) column right."""
        return [tuple((value & mask) >> shift for mask, shift in zip(masks, shifts))
                for value in values(y, left, right)]

    def matches(y, left, right, colour):
        """Whether each pixel of row y from column left up to column right has that colour."""
        wanted = sum(channel << shift for channel, shift in zip(colour, shifts))
        every = masks[0] | masks[1] | masks[2]
        return [value & every == wanted for value in values(y, left, right)]

    return width, height, row, matches


def colour_of(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def main():
    width, height, row, matches = read(sys.argv[1])
    if sys.argv[2] == 'pixel':
        x, y = int(sys.argv[3]), int(sys.argv[4])
        print('#%02x%02x%02x' % row(y)[x])
    elif sys.argv[2] == 'area':
        wanted = colour_of(sys.argv[3])
        columns = [int(value) for value in sys.argv[4:6]]
        left, right = columns if len(columns) == 2 else (0, columns[0] if columns else width)
        left, right = max(0, left), min(width, right)
        count, box = 0, None
        for y in range(height):
            for x, same in enumerate(matches(y, left, right, wanted), left):
                if same:
                    count += 1
                    box = (x, y, x, y) if box is None else (min(box[0], x), min(box[1], y),
                                                            max(box[2], x), max(box[3], y))
        print(count, *(box or (0, 0, 0, 0)))
    elif sys.argv[2] == 'near':
        wanted, tolerance = colour_of(sys.argv[3]), int(sys.argv[4])
        for point in sys.argv[5:]:
            x, y = (int(value) for value in point.split(','))
            colour = row(y, x, x + 1)[0] if 0 <= x < width and 0 <= y < height else None
            if colour is None or max(abs(a - b) for a, b in zip(colour, wanted)) > tolerance:
                print('%d,%d %s' % (x, y, '#%02x%02x%02x' % colour if colour else 'outside'))
                sys.exit(1)
        print('ok')
    else:
        raise SystemExit(__doc__)


if __name__ == '__main__':
    main()
