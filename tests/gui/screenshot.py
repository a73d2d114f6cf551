#!/usr/bin/env python3
"""Reads a dump written by xwd (of a window or the root window; 24- or 32-bit TrueColor) and
answers one question, or writes a PNG file:

  screenshot.py FILE pixel X Y       prints the colour at (X, Y) as #rrggbb
  screenshot.py FILE area '#rrggbb' [[LEFT] RIGHT]
                                     prints the count and bounding box (left top right bottom)
                                     of the pixels of exactly that colour, left of column RIGHT
                                     and from column LEFT on when they are given
  screenshot.py FILE near '#rrggbb' TOLERANCE X,Y [X,Y ...]
                                     prints "ok" when no channel of any of those pixels differs
                                     from that colour by more than TOLERANCE; else prints the
                                     first pixel that does (X,Y #rrggbb) and exits with 1
  screenshot.py FILE row Y LEFT RIGHT
                                     prints the colours of row Y from column LEFT up to (not
                                     including) RIGHT, as #rrggbb separated by spaces
  screenshot.py FILE column X TOP BOTTOM
                                     the same for column X from row TOP up to row BOTTOM
  screenshot.py FILE print LEFT TOP RIGHT BOTTOM STEP
                                     prints a fingerprint (a hash) of the colours of every
                                     STEP-th row from TOP up to BOTTOM, columns LEFT up to RIGHT
  screenshot.py FILE png OUT         writes the dump to OUT as an RGB PNG file
  screenshot.py solid OUT WIDTH HEIGHT '#rrggbb'
                                     writes an RGB PNG file of that size, all of that colour

Each channel of a TrueColor pixel fills one whole byte, so a row is split into one string of
bytes per channel by slicing; the questions are then answered by the byte-string methods, which
keeps a look at a whole screen well under a second.
"""
import hashlib
import struct
import sys
import zlib


def read(path):
    """Returns the width and height of the dump and a function giving the red, green and blue
    bytes of row y from column left up to (not including) column right."""
    data = open(path, 'rb').read()
    fields = struct.unpack('>25I', data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks = fields[14:17]
    colours = fields[19]
    if bits_per_pixel not in (24, 32):
        raise SystemExit('unsupported dump: %d bits per pixel' % bits_per_pixel)
    # A dump of the root window may hold three bytes a pixel; one of a window, four.
    size = bits_per_pixel // 8
    start = header_size + colours * 12
    offsets = []
    for mask in masks:
        shift = (mask & -mask).bit_length() - 1
        if mask >> shift != 0xff or shift % 8:
            raise SystemExit('unsupported dump: channel mask %#x' % mask)
        offsets.append(shift // 8 if byte_order == 0 else size - 1 - shift // 8)

    def channels(y, left=0, right=width):
        line = data[start + y * bytes_per_line + left * size:start + y * bytes_per_line + right * size]
        return [line[offset::size] for offset in offsets]

    return width, height, channels


def colour_of(text):
    return tuple(int(text[i:i + 2], 16) for i in (1, 3, 5))


def same_as(value):
    """A table for bytes.translate that turns that value into 1 and every other into 0."""
    return bytes(int(byte == value) for byte in range(256))


def write_png(path, width, height, rows):
    """Writes an 8-bit RGB PNG file; rows gives each row's width * 3 bytes, top to bottom."""
    raw = b''.join(b'\0' + bytes(row) for row in rows)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data \
            + struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff)

    png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) \
        + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')
    with open(path, 'wb') as out:
        out.write(png)


def interleaved(planes):
    """The red, green and blue bytes of a row as one RGB row."""
    row = bytearray(len(planes[0]) * 3)
    for index, plane in enumerate(planes):
        row[index::3] = plane
    return row


def main():
    if sys.argv[1] == 'solid':
        out, width, height, colour = sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), colour_of(sys.argv[5])
        write_png(out, width, height, [bytes(colour) * width] * height)
        return
    width, height, channels = read(sys.argv[1])
    if sys.argv[2] == 'pixel':
        x, y = int(sys.argv[3]), int(sys.argv[4])
        print('#%02x%02x%02x' % tuple(plane[0] for plane in channels(y, x, x + 1)))
    elif sys.argv[2] == 'area':
        tables = [same_as(channel) for channel in colour_of(sys.argv[3])]
        columns = [int(value) for value in sys.argv[4:6]]
        left, right = columns if len(columns) == 2 else (0, columns[0] if columns else width)
        left, right = max(0, left), min(width, right)
        count, box = 0, None
        for y in range(height if right > left else 0):
            # One byte a pixel: 1 where all three channels have the colour's value, else 0.
            same = -1
            for plane, table in zip(channels(y, left, right), tables):
                same &= int.from_bytes(plane.translate(table), 'big')
            if not same:
                continue
            same = same.to_bytes(right - left, 'big')
            count += same.count(1)
            first, last = left + same.find(1), left + same.rfind(1)
            box = (first, y, last, y) if box is None else (min(box[0], first), box[1],
                                                           max(box[2], last), y)
        print(count, *(box or (0, 0, 0, 0)))
    elif sys.argv[2] == 'near':
        wanted, tolerance = colour_of(sys.argv[3]), int(sys.argv[4])
        for point in sys.argv[5:]:
            x, y = (int(value) for value in point.split(','))
            colour = tuple(plane[0] for plane in channels(y, x, x + 1)) \
                if 0 <= x < width and 0 <= y < height else None
            if colour is None or max(abs(a - b) for a, b in zip(colour, wanted)) > tolerance:
                print('%d,%d %s' % (x, y, '#%02x%02x%02x' % colour if colour else 'outside'))
                sys.exit(1)
        print('ok')
    elif sys.argv[2] == 'row':
        y, left, right = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
        left, right = max(0, left), min(width, right)
        planes = channels(y, left, right) if 0 <= y < height and right > left else ()
        print(' '.join('#%02x%02x%02x' % pixel for pixel in zip(*planes)))
    elif sys.argv[2] == 'column':
        x, top, bottom = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
        rows = range(max(0, top), min(height, bottom)) if 0 <= x < width else ()
        print(' '.join('#%02x%02x%02x' % tuple(plane[0] for plane in channels(y, x, x + 1)) for y in rows))
    elif sys.argv[2] == 'print':
        left, top, right, bottom, step = (int(value) for value in sys.argv[3:8])
        left, right = max(0, left), min(width, right)
        digest = hashlib.md5()
        for y in range(max(0, top), min(height, bottom), max(1, step)):
            for plane in channels(y, left, right) if right > left else ():
                digest.update(plane)
        print(digest.hexdigest())
    elif sys.argv[2] == 'png':
        write_png(sys.argv[3], width, height, (interleaved(channels(y)) for y in range(height)))
    else:
        raise SystemExit(__doc__)


if __name__ == '__main__':
    main()
