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
  screenshot.py serve REQUESTS REPLIES
                                     serves requests, one a line of words separated by tabs, for
                                     as long as the named pipe REQUESTS stays open: "root FILE" or
                                     "window ID FILE" writes a dump like xwd's of the root window
                                     or of that window to FILE and answers "ok" (or "failed ...")
                                     on REPLIES; "ask" and the words of a call of this script
                                     answers its exit status, a tab and its output on one line.
                                     The pixels come from the X server through shared memory
                                     (MIT-SHM), set up once: a small part of what an xwd call costs
                                     the machine, as a question costs far less than a new process

Each channel of a TrueColor pixel fills one whole byte, so a row is split into one string of
bytes per channel by slicing; the questions are then answered by the byte-string methods, which
keeps a look at a whole screen well under a second.
"""
import contextlib
import ctypes
import hashlib
import io
import mmap
import os
import struct
import sys
import time
import zlib


def read(path):
    """Returns the width and height of the dump and a function giving the red, green and blue
    bytes of row y from column left up to (not including) column right."""
    with open(path, 'rb') as file:
        # Mapped, not read: a question about a few pixels touches a few pages of the dump.
        data = mmap.mmap(file.fileno(), 0, access=mmap.ACCESS_READ)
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


class XImage(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int),
                ('format', ctypes.c_int), ('data', ctypes.c_void_p), ('byte_order', ctypes.c_int),
                ('bitmap_unit', ctypes.c_int), ('bitmap_bit_order', ctypes.c_int),
                ('bitmap_pad', ctypes.c_int), ('depth', ctypes.c_int), ('bytes_per_line', ctypes.c_int),
                ('bits_per_pixel', ctypes.c_int), ('red_mask', ctypes.c_ulong),
                ('green_mask', ctypes.c_ulong), ('blue_mask', ctypes.c_ulong)]


class ShmSegment(ctypes.Structure):
    _fields_ = [('shmseg', ctypes.c_ulong), ('shmid', ctypes.c_int), ('shmaddr', ctypes.c_void_p),
                ('readOnly', ctypes.c_int)]


class WindowAttributes(ctypes.Structure):
    # The leading fields of XWindowAttributes, padded past the rest of it.
    _fields_ = [('x', ctypes.c_int), ('y', ctypes.c_int), ('width', ctypes.c_int),
                ('height', ctypes.c_int), ('border_width', ctypes.c_int), ('depth', ctypes.c_int),
                ('visual', ctypes.c_void_p), ('rest', ctypes.c_char * 256)]


class ClientMessage(ctypes.Structure):
    # XClientMessageEvent with 32-bit data, padded to the size of an XEvent.
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('data', ctypes.c_long * 5), ('pad', ctypes.c_long * 12)]


class ModifierKeymap(ctypes.Structure):
    _fields_ = [('max_keypermod', ctypes.c_int), ('modifiermap', ctypes.POINTER(ctypes.c_ubyte))]


LIBX11 = None


def libx11():
    """libX11 (by soname: ctypes.util.find_library runs ldconfig and a shell to find it), with the
    prototypes of the calls the screenshots and the input make, declared once."""
    global LIBX11
    if LIBX11 is None:
        x = ctypes.CDLL('libX11.so.6')
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(WindowAttributes)]
        x.XStringToKeysym.restype = ctypes.c_ulong
        x.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x.XKeysymToKeycode.restype = ctypes.c_ubyte
        x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        x.XkbKeycodeToKeysym.restype = ctypes.c_ulong
        x.XkbKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_int]
        x.XQueryKeymap.argtypes = [ctypes.c_void_p, ctypes.c_char * 32]
        x.XGetModifierMapping.restype = ctypes.POINTER(ModifierKeymap)
        x.XGetModifierMapping.argtypes = [ctypes.c_void_p]
        x.XFreeModifiermap.argtypes = [ctypes.POINTER(ModifierKeymap)]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                 ctypes.POINTER(ClientMessage)]
        x.XGetWindowProperty.argtypes = [
            ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long, ctypes.c_int,
            ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_int),
            ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
            ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong))]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XQueryPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.POINTER(ctypes.c_ulong)] * 2 \
            + [ctypes.POINTER(ctypes.c_int)] * 4 + [ctypes.POINTER(ctypes.c_uint)]
        LIBX11 = x
    return LIBX11


class Shooter:
    """Screenshots through MIT-SHM: one shared image a size, taken again on each request."""

    def __init__(self):
        self.x = libx11()
        self.xext = ctypes.CDLL('libXext.so.6')
        self.libc = ctypes.CDLL(None, use_errno=True)
        x, xext, libc = self.x, self.xext, self.libc
        xext.XShmQueryExtension.argtypes = [ctypes.c_void_p]
        xext.XShmCreateImage.restype = ctypes.POINTER(XImage)
        xext.XShmCreateImage.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                         ctypes.c_void_p, ctypes.POINTER(ShmSegment), ctypes.c_uint, ctypes.c_uint]
        xext.XShmAttach.argtypes = [ctypes.c_void_p, ctypes.POINTER(ShmSegment)]
        xext.XShmGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XImage), ctypes.c_int,
                                      ctypes.c_int, ctypes.c_ulong]
        libc.shmget.argtypes = [ctypes.c_int, ctypes.c_size_t, ctypes.c_int]
        libc.shmat.restype = ctypes.c_void_p
        libc.shmat.argtypes = [ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
        libc.shmctl.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_void_p]
        self.display = x.XOpenDisplay(None)
        if not self.display:
            raise SystemExit('no display')
        if not xext.XShmQueryExtension(self.display):
            raise SystemExit('the X server has no MIT-SHM')
        # An X error (a window gone, one not viewable) is noted, not fatal.
        self.error = None
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)

        def noted(display, event):
            self.error = 'X error %d' % ctypes.cast(event, ctypes.POINTER(ctypes.c_ubyte))[32]
            return 0
        self.handler = handler_type(noted)
        x.XSetErrorHandler(self.handler)
        self.root = x.XDefaultRootWindow(self.display)
        self.images = {}

    def image(self, visual, depth, width, height):
        key = (visual, depth, width, height)
        if key not in self.images:
            segment = ShmSegment()
            image = self.xext.XShmCreateImage(self.display, visual, depth, 2, None, ctypes.byref(segment),
                                              width, height)
            size = image.contents.bytes_per_line * height
            segment.shmid = self.libc.shmget(0, size, 0o1000 | 0o600)
            if segment.shmid < 0:
                raise OSError(ctypes.get_errno(), 'no shared memory segment of %d bytes' % size)
            segment.shmaddr = self.libc.shmat(segment.shmid, None, 0)
            if segment.shmaddr in (None, ctypes.c_void_p(-1).value):
                self.libc.shmctl(segment.shmid, 0, None)
                raise OSError(ctypes.get_errno(), 'the shared memory segment cannot be attached')
            segment.readOnly = 0
            image.contents.data = segment.shmaddr
            self.xext.XShmAttach(self.display, ctypes.byref(segment))
            self.x.XSync(self.display, 0)
            # Removed now, the segment lives on until the X server and this process detach it.
            self.libc.shmctl(segment.shmid, 0, None)
            self.images[key] = (image, segment)
        return self.images[key][0]

    def shoot(self, window, path):
        self.error = None
        attributes = WindowAttributes()
        if not self.x.XGetWindowAttributes(self.display, window, ctypes.byref(attributes)) or self.error:
            return 'failed: no window %d' % window
        image = self.image(attributes.visual, attributes.depth, attributes.width, attributes.height)
        if not self.xext.XShmGetImage(self.display, window, image, 0, 0, 0xffffffff) or self.error:
            self.x.XSync(self.display, 0)
            return 'failed: no image of window %d (%s)' % (window, self.error)
        i = image.contents
        header = struct.pack('>25I', 100, 7, 2, i.depth, i.width, i.height, 0, i.byte_order,
                             i.bitmap_unit, i.bitmap_bit_order, i.bitmap_pad, i.bits_per_pixel,
                             i.bytes_per_line, 4, i.red_mask, i.green_mask, i.blue_mask, 8, 0, 0,
                             i.width, i.height, attributes.x, attributes.y, attributes.border_width)
        with open(path + '.part', 'wb') as out:
            out.write(header)
            out.write(memoryview((ctypes.c_char * (i.bytes_per_line * i.height)).from_address(i.data)))
        os.replace(path + '.part', path)
        return 'ok'


class Unable(Exception):
    """A request the input cannot carry out, found before any event was sent."""


class Input:
    """Keys, pointer moves, clicks and window activation through the XTEST extension, on one
    connection for the whole path, as xdotool's key, type, mousemove, click and
    windowactivate --sync do them (same order of events, same pauses), without a process a call;
    and a window's close button, as wmctrl -c presses it."""

    ACTIONS = ('key', 'type', 'move', 'click', 'drag', 'activate', 'close')
    # xdotool's names for the modifiers.
    ALIASES = {'alt': 'Alt_L', 'ctrl': 'Control_L', 'control': 'Control_L', 'shift': 'Shift_L',
               'super': 'Super_L', 'meta': 'Meta_L'}

    def __init__(self):
        self.x = x = libx11()
        self.xtst = xtst = ctypes.CDLL('libXtst.so.6')
        xtst.XTestQueryExtension.argtypes = [ctypes.c_void_p] + [ctypes.POINTER(ctypes.c_int)] * 4
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_ulong]
        self.display = x.XOpenDisplay(None)
        if not self.display:
            raise Unable('no display')
        numbers = [ctypes.c_int() for _ in range(4)]
        if not xtst.XTestQueryExtension(self.display, *(ctypes.byref(n) for n in numbers)):
            raise Unable('the X server has no XTEST')
        self.root = x.XDefaultRootWindow(self.display)
        self.active_atom = x.XInternAtom(self.display, b'_NET_ACTIVE_WINDOW', 0)
        self.close_atom = x.XInternAtom(self.display, b'_NET_CLOSE_WINDOW', 0)
        self.shift = self.keycode(x.XStringToKeysym(b'Shift_L'), 'Shift_L')[0]
        screen = WindowAttributes()
        x.XGetWindowAttributes(self.display, self.root, ctypes.byref(screen))
        self.screen = (screen.width, screen.height)

    def flush(self):
        self.x.XSync(self.display, 0)

    def pause(self, milliseconds):
        if milliseconds > 0:
            time.sleep(milliseconds / 1000)

    def keycode(self, keysym, name):
        """The key of that keysym and whether Shift is needed for it."""
        code = self.x.XKeysymToKeycode(self.display, keysym)
        if not code:
            raise Unable('no key gives %s' % name)
        return code, self.x.XkbKeycodeToKeysym(self.display, code, 0, 0) != keysym

    def keys_of(self, sequence):
        """The keys pressed, in order, for a sequence such as ctrl+shift+e."""
        codes = []
        for name in sequence.split('+'):
            keysym = self.x.XStringToKeysym(self.ALIASES.get(name, name).encode())
            if not keysym and len(name) == 1:
                keysym = ord(name) if ord(name) < 0x100 else 0x1000000 | ord(name)
            if not keysym:
                raise Unable('no key named %s' % name)
            code, shifted = self.keycode(keysym, name)
            if shifted and self.shift not in codes:
                codes.append(self.shift)
            codes.append(code)
        return codes

    def held_modifiers(self):
        keys = (ctypes.c_char * 32)()
        self.x.XQueryKeymap(self.display, keys)
        mapping = self.x.XGetModifierMapping(self.display)
        try:
            count = mapping.contents.max_keypermod * 8
            codes = {mapping.contents.modifiermap[i] for i in range(count)} - {0}
        finally:
            self.x.XFreeModifiermap(mapping)
        return [code for code in sorted(codes) if keys.raw[code // 8] >> (code % 8) & 1]

    def stroke(self, codes, milliseconds, each):
        """Presses the keys in order and lets them go in reverse, pausing that long after each
        event (each) or after the presses and again after the releases."""
        for down, order in ((1, codes), (0, codes[::-1])):
            for code in order:
                self.xtst.XTestFakeKeyEvent(self.display, code, down, 0)
                if each:
                    self.flush()
                    self.pause(milliseconds)
            if not each:
                self.flush()
                self.pause(milliseconds)

    def key(self, delay, clear, *sequences):
        """xdotool key [--clearmodifiers] --delay DELAY SEQUENCE...: each sequence's keys pressed
        in order and let go in reverse, DELAY / 2 ms after each event."""
        lists = [self.keys_of(sequence) for sequence in sequences]
        held = self.held_modifiers() if clear == '1' else []
        for code in held:
            self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.flush()
        for codes in lists:
            self.stroke(codes, int(delay) / 2, True)
        for code in held:
            self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.flush()

    def type(self, delay, text):
        """xdotool type --delay DELAY TEXT: a key (with Shift where needed) a character."""
        named = {'\n': 'Return', '\t': 'Tab', '+': 'plus'}
        lists = [self.keys_of(named.get(c, c)) for c in text]
        for codes in lists:
            self.stroke(codes, int(delay) / 2, False)

    def pointer(self):
        """Where the server has the pointer, and its buttons' mask, as its clients see them."""
        window, child, mask = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_uint()
        x, y, window_x, window_y = (ctypes.c_int() for _ in range(4))
        self.x.XQueryPointer(self.display, self.root, ctypes.byref(window), ctypes.byref(child), ctypes.byref(x),
                             ctypes.byref(y), ctypes.byref(window_x), ctypes.byref(window_y), ctypes.byref(mask))
        return x.value, y.value, mask.value

    def settle(self, x=None, y=None, button=None, pressed=None):
        """Waits (3 s at most) until the server has handled the pointer events sent: the pointer
        stands at X, Y and the button is pressed or not. A window manager's synchronous grab of a
        press holds the pointer's later events back until it lets the press through, and the
        events it then lets through all report where the pointer stands by that time: a release
        followed at once by a move away would reach the program at the place moved to."""
        for _ in range(300):
            at_x, at_y, mask = self.pointer()
            if (x is None or (at_x, at_y) == (x, y)) and \
                    (pressed is None or bool(mask & (1 << (7 + button))) == pressed):
                return
            time.sleep(0.01)

    def move(self, x, y, button=None, pressed=None):
        self.xtst.XTestFakeMotionEvent(self.display, 0, int(x), int(y), 0)
        self.flush()
        # (The server keeps the pointer on the screen.)
        self.settle(min(max(int(x), 0), self.screen[0] - 1), min(max(int(y), 0), self.screen[1] - 1), button, pressed)

    def press(self, button, down):
        self.xtst.XTestFakeButtonEvent(self.display, button, 1 if down else 0, 0)
        self.flush()
        if 1 <= button <= 5:  # (the buttons the pointer's mask has a bit for)
            self.settle(button=button, pressed=down)

    def click(self, x, y, button):
        """xdotool mousemove X Y click BUTTON: press and release 12 ms apart."""
        self.move(x, y)
        self.press(int(button), True)
        self.pause(12)
        self.press(int(button), False)

    def drag(self, *points):
        """Button 1 pressed at the first X,Y, moved through the others 20 ms apart, let go."""
        points = [tuple(int(v) for v in point.split(',')) for point in points]
        self.move(*points[0])
        self.press(1, True)
        for point in points[1:]:
            self.move(*point, 1, True)
            self.pause(20)
        self.press(1, False)

    def active(self):
        kind, size, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.POINTER(ctypes.c_ulong)()
        if self.x.XGetWindowProperty(self.display, self.root, self.active_atom, 0, 1, 0, 33,
                                     ctypes.byref(kind), ctypes.byref(size), ctypes.byref(count),
                                     ctypes.byref(after), ctypes.byref(data)) != 0 or not data:
            return 0
        window = data[0] if count.value else 0
        self.x.XFree(data)
        return window

    def activate(self, window):
        """xdotool windowactivate --sync: asks the window manager to activate the window and
        waits (30 ms steps, 15 s at most) until it is the active one."""
        window = int(window, 0)
        event = ClientMessage(type=33, send_event=1, display=self.display, window=window,
                              message_type=self.active_atom, format=32)
        event.data[0] = 2
        self.x.XSendEvent(self.display, self.root, 0, (1 << 19) | (1 << 20), ctypes.byref(event))
        self.flush()
        for _ in range(500):
            if self.active() == window:
                return
            time.sleep(0.03)
        raise SystemExit('window %d did not become active' % window)

    def close(self, window):
        """The window's close button: asks the window manager to close the window, which sends it
        WM_DELETE_WINDOW as its title bar's button does, whatever window is active."""
        event = ClientMessage(type=33, send_event=1, display=self.display, window=int(window, 0),
                              message_type=self.close_atom, format=32)
        event.data[1] = 2  # asked by a pager, not an application
        self.x.XSendEvent(self.display, self.root, 0, (1 << 19) | (1 << 20), ctypes.byref(event))
        self.flush()


def asked(words):
    """The exit status and output of a question asked of the server: as a call of this script."""
    out = io.StringIO()
    status = 0
    with contextlib.redirect_stdout(out):
        try:
            answer(['screenshot.py'] + words)
        except SystemExit as end:
            if isinstance(end.code, str):
                print(end.code)
            status = 1 if isinstance(end.code, str) else (end.code or 0)
        except Exception as error:  # a bad question is its caller's failure, never the server's end
            print('failed: %s' % error)
            status = 1
    return status, out.getvalue().replace('\n', ' ').strip()


def serve(requests, replies):
    shooter = None
    user = None
    # In the order the driver opens them: a pipe's open waits for the other end.
    with open(requests) as questions, open(replies, 'w', buffering=1) as answers:
        for line in questions:
            words = line.rstrip('\n').split('\t')
            try:
                if words[0] == 'ask':
                    status, text = asked(words[1:])
                    answers.write('%d\t%s\n' % (status, text))
                    continue
                if words[0] == 'input':
                    # "unable ..." when nothing was sent: the driver then runs xdotool instead.
                    try:
                        user = user or Input()
                        action = getattr(user, words[1]) if words[1] in Input.ACTIONS else None
                        if action is None:
                            raise Unable('no action ' + words[1])
                        action(*words[2:])
                        reply = 'ok'
                    except Unable as error:
                        reply = 'unable: %s' % error
                    except (TypeError, ValueError) as error:
                        reply = 'unable: %s' % error
                    answers.write(reply + '\n')
                    continue
                shooter = shooter or Shooter()
                if len(words) == 2 and words[0] == 'root':
                    reply = shooter.shoot(shooter.root, words[1])
                elif len(words) == 3 and words[0] == 'window':
                    reply = shooter.shoot(int(words[1], 0), words[2])
                else:
                    reply = 'failed: unknown request ' + line.strip()
            except (OSError, ValueError) as error:
                reply = 'failed: %s' % error
            except SystemExit as error:
                reply = 'failed: %s' % error.code
            answers.write(reply + '\n')


def main():
    if sys.argv[1] == 'serve':
        serve(sys.argv[2], sys.argv[3])
        return
    answer(sys.argv)


def answer(argv):
    """Answers the question argv[1:] (a dump's file and what is asked of it) on standard output."""
    sys.argv = argv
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
