#!/usr/bin/env python3
"""Writes a Photoshop file (PSD, 8-bit RGB) whose reading costs work that grows with numbers it
holds rather than with its pixels:

    make_costly_psd.py FILE feathered COUNT SIDE RADIUS [MASK]
        COUNT layers without pixels on a SIDE x SIDE canvas, each with a MASK x MASK mask (1 by
        default) of 255, hiding everything around it, feathered RADIUS pixels: a few hundred
        bytes that ask a blur of (MASK + 6 RADIUS)^2 pixels a layer.
    make_costly_psd.py FILE gradient COUNT SIDE STOPS
        COUNT gradient fill layers on a SIDE x SIDE canvas, each with STOPS colour and STOPS
        opacity stops at full smoothness: some 250 bytes a stop.
    make_costly_psd.py FILE plain COUNT SIDE
        COUNT opaque layers of SIDE x SIDE pixels of one colour each, PackBits: a few MB that take
        seconds to decode.
    make_costly_psd.py FILE folders COUNT SIDE
        One Normal folder holding COUNT opaque black layers (no channel data) one pixel wide or
        high, on every other column and row of a SIDE x SIDE canvas, down and across in turn: the
        places they paint cross in (COUNT / 2)^2 pieces, which telling whether the folder looks
        different drawn pass-through walks, layer after layer.
    make_costly_psd.py FILE nested COUNT SIDE
        COUNT Normal folders, each inside the next, around one 1 x 1 layer.
    make_costly_psd.py FILE text COUNT SIDE LINES [SIZE]
        COUNT type layers of LINES lines of "WM" at SIZE pixels (200 by default) with a leading of
        0.01 pixels, every line over the one before: a few hundred KB whose glyphs are drawn one
        over another, LINES times.
    make_costly_psd.py FILE descriptors COUNT SIDE
        COUNT artboard folders whose settings hold 511 lists inside one another, each claiming
        10,000 items and holding only the next: some 4 KB a folder."""
import struct
import sys

from make_levels_psd import psd_file
from make_mask_heavy_psd import record


def packbits_rows(value, width, height):
    """A PackBits channel of rows all of one value: compression 1, the rows' lengths, the rows."""
    row = b''
    left = width
    while left > 0:
        run = min(left, 128)
        row += bytes([257 - run if run > 1 else 0, value])
        left -= run
    return struct.pack('>H', 1) + struct.pack('>H', len(row)) * height + row * height


def feathered_mask(side, radius):
    """Mask data: its rectangle at (0, 0), default 0, parameters present, the user feather."""
    data = struct.pack('>4i', 0, 0, side, side) + bytes([0, 0x10])
    data += bytes([0x02]) + struct.pack('>d', radius)
    while len(data) < 20 or len(data) % 4:
        data += b'\0'
    return data


def key(name):
    return struct.pack('>I', 0 if len(name) == 4 else len(name)) + name


def body(items, class_id=b'null'):
    """A descriptor body: empty class name, class id, count, then each (key, type, payload)."""
    out = struct.pack('>I', 0) + key(class_id) + struct.pack('>I', len(items))
    for name, kind, payload in items:
        out += key(name) + kind + payload
    return out


def number(name, value):
    return (name, b'doub', struct.pack('>d', value))


def integer(name, value):
    return (name, b'long', struct.pack('>i', value))


def unit(name, code, value):
    return (name, b'UntF', code + struct.pack('>d', value))


def enumerated(name, kind, value):
    return (name, b'enum', key(kind) + key(value))


def listing(name, bodies):
    return (name, b'VlLs', struct.pack('>I', len(bodies)) + b''.join(b'Objc' + b for b in bodies))


def gradient_fill(stops):
    """A "GdFl" block: a linear gradient of `stops` colour stops alternating black and white and as
    many opacity stops, at full smoothness."""
    colours = []
    opacities = []
    for i in range(stops):
        at = round(i * 4096 / max(stops - 1, 1))
        grey = 255.0 * (i % 2)
        colour = (b'Clr ', b'Objc', body([number(b'Rd  ', grey), number(b'Grn ', grey), number(b'Bl  ', grey)], b'RGBC'))
        colours.append(body([colour, integer(b'Lctn', at), integer(b'Mdpn', 50)], b'Clrt'))
        opacities.append(body([unit(b'Opct', b'#Prc', 100.0 - 50 * (i % 2)), integer(b'Lctn', at),
                               integer(b'Mdpn', 50)], b'TrnS'))
    gradient = body([enumerated(b'GrdF', b'GrdF', b'CstS'), number(b'Intr', 4096.0),
                     listing(b'Clrs', colours), listing(b'Trns', opacities)], b'Grdn')
    return struct.pack('>I', 16) + body([unit(b'Angl', b'#Ang', 0.0), enumerated(b'Type', b'GrdT', b'Lnr '),
                                         (b'Grad', b'Objc', gradient), unit(b'Scl ', b'#Prc', 100.0)])


def section(kind, blend=b'norm'):
    """An "lsct" block: a folder (1) with its blend key, or an end-of-group marker (3)."""
    return (b'lsct', struct.pack('>I', kind) + (b'8BIM' + blend if kind != 3 else b''))


def claimed_lists(levels):
    """An artboard's settings: one item, `levels` lists inside one another, each claiming 10,000
    items and holding only the next, the innermost none."""
    lists = (struct.pack('>I', 10000) + b'VlLs') * (levels - 1) + struct.pack('>I', 10000)
    return struct.pack('>I', 16) + body([(b'Lst ', b'VlLs', lists)])


def type_block(lines, size):
    """A "TySh" block: identity transform, horizontal text of `lines` lines of "WM", its EngineData
    at `size` pixels with a fixed leading of 0.01 pixels."""
    text = 'WM\r' * lines
    units = text.encode('utf-16-be')
    engine = (b'<< /EngineDict << /StyleRun << /RunArray [ << /StyleSheet << /StyleSheetData << /FontSize %g'
              b' /AutoLeading false /Leading 0.01 >> >> >> ] >> >> >>' % size)
    items = [(b'Txt ', b'TEXT', struct.pack('>I', len(text)) + units),
             enumerated(b'Ornt', b'Ornt', b'Hrzn'),
             (b'EngineData', b'tdta', struct.pack('>I', len(engine)) + engine)]
    return (struct.pack('>H', 1) + struct.pack('>6d', 1, 0, 0, 1, 0, 0) + struct.pack('>H', 50)
            + struct.pack('>I', 16) + body(items, b'TxLr'))


def main():
    path, kind, count, side = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    layers = []
    if kind == 'feathered':
        radius = float(sys.argv[5])
        mask = int(sys.argv[6]) if len(sys.argv) > 6 else 1
        plane = packbits_rows(255, mask, mask) if mask > 1 else struct.pack('>H', 0) + b'\xff'
        for i in range(count):
            layers.append(([(-2, plane)], b'Feathered %d' % (i + 1), feathered_mask(mask, radius), [], None))
    elif kind == 'gradient':
        block = gradient_fill(int(sys.argv[5]))
        for i in range(count):
            layers.append(([], b'Gradient %d' % (i + 1), None, [(b'GdFl', block)], None))
    elif kind == 'folders':
        layers.append(([], b'</Layer group>', None, [section(3)], None))
        for i in range(count):
            at = 2 * (i // 2)
            rect = (0, at, side, at + 1) if i % 2 == 0 else (at, 0, at + 1, side)  # top, left, bottom, right
            layers.append(([], b'Line %d' % (i + 1), None, [], rect))
        layers.append(([], b'Folder', None, [section(1)], None))
    elif kind == 'nested':
        layers = [([], b'</Layer group>', None, [section(3)], None)] * count
        layers.append(([], b'Inner', None, [], (0, 0, 1, 1)))
        layers += [([], b'Folder', None, [section(1)], None)] * count
    elif kind == 'text':
        block = type_block(int(sys.argv[5]), float(sys.argv[6]) if len(sys.argv) > 6 else 200)
        for i in range(count):
            layers.append(([], b'Type %d' % (i + 1), None, [(b'TySh', block)], (0, 0, 1, 1)))
    elif kind == 'descriptors':
        settings = claimed_lists(511)
        for i in range(count):
            layers.append(([], b'</Layer group>', None, [section(3)], None))
            layers.append(([], b'Artboard %d' % (i + 1), None, [section(1), (b'artb', settings)], None))
    elif kind == 'plain':
        for i in range(count):
            planes = [(c, packbits_rows(v, side, side)) for c, v in ((0, 40 + i), (1, 120), (2, 200))]
            layers.append((planes, b'Plain %d' % (i + 1), None, [], (0, 0, side, side)))
    else:
        sys.exit(__doc__)
    parts = [struct.pack('>h', len(layers))]
    for channels, name, mask, blocks, rect in layers:
        own = record(channels, name, mask, blocks=blocks)
        parts.append(own if rect is None else struct.pack('>4i', *rect) + own[16:])
    for channels, *_ in layers:
        parts.extend(data for _, data in channels)
    with open(path, 'wb') as f:
        f.write(psd_file(side, side, b''.join(parts)))  # no composite: the layered read never reads it


if __name__ == '__main__':
    main()
