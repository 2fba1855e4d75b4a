#!/usr/bin/env python3
"""Draws the framework's own pictures (model pictures, the editing picture, the strip logo) as PNG files.
Plain Python, no imaging library: run it again after changing a layout."""
import struct
import zlib


def png(path, width, height, pixel):
    rows = b''.join(b'\0' + b''.join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(rows, 9)))
        f.write(chunk(b'IEND', b''))


BODY = (38, 38, 42, 255)
KEY = (92, 96, 104, 255)
CLEAR = (0, 0, 0, 0)


def outside_corners(x, y, width, height, corner):
    cx = min(x, width - 1 - x)
    cy = min(y, height - 1 - y)
    return cx < corner and cy < corner and (corner - cx) ** 2 + (corner - cy) ** 2 > corner ** 2


# The device pane draws a model's picture 140 points high, centred in a 320 by 180 view, with the
# bottom 29 points up, then the key slots and key images (18 by 18) at these origins (x from the left,
# y from the bottom of the view); the pictures leave room for the slots around them.
def small_origin(i, model):
    if model == 'Mini':
        return (i % 3) * 22.2 + 129.2, (2 - i // 3) * 22.5 + 48
    if model in ('XL', 'Studio'):
        return (i % 8) * 22.2 + 73, (4 - i // 8) * 22.2 + 26.5
    if model == 'Neo':
        return (i % 4) * 22.2 + 118, (3 - i // 4) * 22.5 + 41
    return (i % 5) * 22.2 + 106.5, (3 - i // 5) * 22.5 + 36.5


KEYS = {'Classic': 15, 'Mini': 6, 'XL': 32, 'Neo': 10, 'Studio': 32}
SCALE = 2       # pixels per point
HEIGHT = 140    # points, as drawn
TOP = 11        # the picture's top in the view, in points from the top
SLOT = 2        # points of room around a key image


def model_picture(path, model, side=14):
    keys = [small_origin(i, model) for i in range(KEYS[model])]
    # Slots in view points, top-down: left, top, right, bottom.
    slots = [(x - SLOT, 180 - y - 18 - SLOT, x + 18 + SLOT, 180 - y + SLOT) for x, y in keys]
    left_keys = min(s[0] for s in slots)
    right_keys = max(s[2] for s in slots)
    width_points = (right_keys - left_keys) + 2 * side
    width = int(round(width_points * SCALE))
    height = HEIGHT * SCALE
    last_row = max(s[3] for s in slots) - TOP

    def pixel(x, y):
        if outside_corners(x, y, width, height, 16):
            return CLEAR
        u, v = x / SCALE, y / SCALE  # picture points
        if model == 'Neo' and side <= u < width_points - side and last_row + 4 <= v < last_row + 12:
            return KEY  # the touch strip
        if model == 'Studio':
            for cu in (side / 2, width_points - side / 2):
                if (u - cu) ** 2 + (v - HEIGHT / 2) ** 2 < (side / 2 - 2) ** 2:
                    return KEY  # the two dials
        return BODY

    png(path, width, height, pixel)


for name in KEYS:
    model_picture('Stream Deck %s Image.png' % name, name, side=22 if name == 'Studio' else 14)


# The page editor's large picture: a bare body; the editor draws each model's key slots on it.
def body(path, width, height):
    def pixel(x, y):
        return CLEAR if outside_corners(x, y, width, height, 24) else BODY

    png(path, width, height, pixel)


body('Stream Deck Editing Image.png', 540, 300)


def logo(x, y):
    # A ring and three bars on black, for the Neo's 248x59 strip.
    d = (x - 40) ** 2 + (y - 29) ** 2
    if 16 ** 2 <= d <= 22 ** 2:
        return (240, 180, 40, 255)
    for i, bar in enumerate((70, 100, 130)):
        if 80 + i * 40 <= x < 110 + i * 40 and 29 - bar // 10 <= y < 30 + bar // 10:
            return (220, 220, 225, 255)
    return (0, 0, 0, 255)


png('SDQuintarLogo.png', 248, 59, logo)
