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


def keypad(path, columns, rows, key=40, gap=10, margin=24, extra=None):
    width = margin * 2 + columns * key + (columns - 1) * gap
    height = margin * 2 + rows * key + (rows - 1) * gap + (extra[1] if extra else 0)

    def pixel(x, y):
        corner = 16
        cx = min(x, width - 1 - x)
        cy = min(y, height - 1 - y)
        if cx < corner and cy < corner and (corner - cx) ** 2 + (corner - cy) ** 2 > corner ** 2:
            return CLEAR
        gx, gy = x - margin, y - margin
        if 0 <= gx and 0 <= gy:
            col, cxo = divmod(gx, key + gap)
            row, cyo = divmod(gy, key + gap)
            if col < columns and row < rows and cxo < key and cyo < key:
                return KEY
        if extra and extra[0](x, y, width, height):
            return KEY
        return BODY

    png(path, width, height, pixel)


def neo_strip(x, y, width, height):
    return 24 <= x < width - 24 and height - 64 <= y < height - 30


def studio_knobs(x, y, width, height):
    for cx in (60, width - 60):
        if (x - cx) ** 2 + (y - (height - 44)) ** 2 < 22 ** 2:
            return True
    return False


keypad('Stream Deck Classic Image.png', 5, 3)
keypad('Stream Deck Mini Image.png', 3, 2)
keypad('Stream Deck XL Image.png', 8, 4)
keypad('Stream Deck Neo Image.png', 4, 2, extra=(neo_strip, 50))
keypad('Stream Deck Studio Image.png', 8, 4, extra=(studio_knobs, 80))
keypad('Stream Deck Editing Image.png', 5, 3)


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
