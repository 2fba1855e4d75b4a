#!/usr/bin/env python3
"""Writes the application's Stream Deck resources: the offered actions ("Available Actions.plist"), the
default pages per model ("Default Pages/<Model>/*.plist") and the key images ("Images", "Images/Studio").
Plain Python (plistlib, zlib): run it again after changing a table below."""
import os
import plistlib
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# (selector, parameter, display name, glyph); the glyph names the picture drawn on the key.
PLAYLIST = [
    ('streamDeckPlay', None, 'Play', 'play'),
    ('streamDeckPause', None, 'Pause', 'pause'),
    ('streamDeckStop', None, 'Stop', 'stop'),
    ('streamDeckSkipToPrevious', None, 'Previous', 'previous'),
    ('streamDeckSkipToNext', None, 'Next', 'next'),
    ('streamDeckUp', None, 'Up', 'up'),
    ('streamDeckDown', None, 'Down', 'down'),
    ('streamDeckChainMode', None, 'Chain', 'chain'),
    ('streamDeckLoopMode', None, 'Loop', 'loop'),
    ('streamDeckAutoChainMode', None, 'Auto Chain', 'autochain'),
    ('streamDeckFadeOtherDocuments', None, 'Fade Others', 'fade'),
    ('streamDeckMicrophone', None, 'Microphone', 'microphone'),
    ('streamDeckJump:', '-10', 'Back 10 s', 'back'),
    ('streamDeckJump:', '10', 'Forward 10 s', 'forward'),
]
CLIPS = [('streamDeckPlayClipAtIndex:', str(n), 'Button %d' % (n + 1), 'n%d' % (n + 1)) for n in range(24)]

# ---- Pictures: 144x144 keys (144x112 for the Studio), a white glyph on grey, or on orange when active.
FONT = {  # 3x5 digits
    '0': ['111', '101', '101', '101', '111'], '1': ['010', '110', '010', '010', '111'],
    '2': ['111', '001', '111', '100', '111'], '3': ['111', '001', '111', '001', '111'],
    '4': ['101', '101', '111', '001', '001'], '5': ['111', '100', '111', '001', '111'],
    '6': ['111', '100', '111', '101', '111'], '7': ['111', '001', '010', '010', '010'],
    '8': ['111', '101', '111', '101', '111'], '9': ['111', '101', '111', '001', '111'],
}


def inside_triangle(x, y, a, b, c):
    def side(p, q, r):
        return (p[0] - r[0]) * (q[1] - r[1]) - (q[0] - r[0]) * (p[1] - r[1])
    d1, d2, d3 = side((x, y), a, b), side((x, y), b, c), side((x, y), c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def glyph(name, u, v):
    """Whether the point (u, v), both 0..1 over the key, belongs to the glyph."""
    ring = lambda cx, cy, r0, r1: r0 ** 2 <= (u - cx) ** 2 + (v - cy) ** 2 <= r1 ** 2
    box = lambda x0, y0, x1, y1: x0 <= u <= x1 and y0 <= v <= y1
    tri = lambda a, b, c: inside_triangle(u, v, a, b, c)
    if name == 'play':
        return tri((0.35, 0.25), (0.35, 0.75), (0.75, 0.5))
    if name == 'pause':
        return box(0.3, 0.25, 0.43, 0.75) or box(0.57, 0.25, 0.7, 0.75)
    if name == 'stop':
        return box(0.28, 0.28, 0.72, 0.72)
    if name == 'previous':
        return box(0.25, 0.28, 0.33, 0.72) or tri((0.72, 0.28), (0.72, 0.72), (0.35, 0.5))
    if name == 'next':
        return box(0.67, 0.28, 0.75, 0.72) or tri((0.28, 0.28), (0.28, 0.72), (0.65, 0.5))
    if name == 'up':
        return tri((0.5, 0.25), (0.25, 0.6), (0.75, 0.6)) or box(0.43, 0.55, 0.57, 0.78)
    if name == 'down':
        return tri((0.5, 0.75), (0.25, 0.4), (0.75, 0.4)) or box(0.43, 0.22, 0.57, 0.45)
    if name == 'chain':
        return ring(0.38, 0.5, 0.1, 0.16) or ring(0.62, 0.5, 0.1, 0.16)
    if name == 'loop':
        return ring(0.5, 0.5, 0.2, 0.27) and not box(0.45, 0.2, 0.75, 0.35) or tri((0.52, 0.16), (0.52, 0.4), (0.7, 0.28))
    if name == 'autochain':
        return ring(0.38, 0.42, 0.08, 0.13) or ring(0.62, 0.42, 0.08, 0.13) or box(0.3, 0.68, 0.7, 0.74)
    if name == 'fade':
        return tri((0.25, 0.72), (0.75, 0.72), (0.75, 0.3))
    if name == 'microphone':
        return ring(0.5, 0.42, 0.0, 0.12) or box(0.38, 0.42, 0.62, 0.52) or box(0.47, 0.55, 0.53, 0.72) or box(0.38, 0.7, 0.62, 0.75)
    if name == 'back':
        return tri((0.5, 0.28), (0.5, 0.72), (0.2, 0.5)) or tri((0.8, 0.28), (0.8, 0.72), (0.5, 0.5))
    if name == 'forward':
        return tri((0.5, 0.28), (0.5, 0.72), (0.8, 0.5)) or tri((0.2, 0.28), (0.2, 0.72), (0.5, 0.5))
    if name == 'page':
        return box(0.3, 0.25, 0.7, 0.75) and not box(0.36, 0.31, 0.64, 0.69) or box(0.42, 0.45, 0.58, 0.55)
    if name.startswith('n'):
        digits = name[1:]
        width = len(digits) * 4 - 1
        scale = 0.6 / max(width, 5)
        x0 = 0.5 - width * scale / 2
        y0 = 0.5 - 5 * scale / 2
        col = int((u - x0) / scale)
        row = int((v - y0) / scale)
        if u < x0 or v < y0 or row >= 5 or col >= width or col % 4 == 3:
            return False
        return FONT[digits[col // 4]][row][col % 4] == '1'
    return False


def png(path, width, height, pixel):
    rows = b''.join(b'\0' + b''.join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(rows, 9)))
        f.write(chunk(b'IEND', b''))


def key_image(path, name, active, width, height):
    background = (214, 120, 20) if active else (44, 46, 52)
    side = min(width, height)
    left = (width - side) / 2
    top = (height - side) / 2

    def pixel(x, y):
        return (250, 250, 250) if glyph(name, (x + 0.5 - left) / side, (y + 0.5 - top) / side) else background
    png(path, width, height, pixel)


def image_names(glyph_name):
    return glyph_name + '.png', glyph_name + ' Active.png'


def action(selector, parameter, display, glyph_name):
    enabled, active = image_names(glyph_name)
    entry = {'selectorName': selector, 'enabled': 1, 'enabledImageName': enabled, 'activeImageName': active,
             'displayName': display, 'isUserAction': False}
    entry['parameter'] = parameter if parameter is not None else ''
    return entry


def empty():
    return {'selectorName': '', 'parameter': '', 'enabled': 0, 'enabledImageName': '', 'activeImageName': '',
            'displayName': '', 'isUserAction': False}


def page_switch(name):
    entry = action('setSelectedPageName:', name, name, 'page')
    return entry


def write_page(model, name, type_code, actions, keys):
    folder = os.path.join(HERE, 'Default Pages', model)
    os.makedirs(folder, exist_ok=True)
    actions = (actions + [empty()] * keys)[:keys]
    # The folder decides the path and type when the page is opened; these are what a fresh page has.
    with open(os.path.join(folder, name + '.plist'), 'wb') as f:
        plistlib.dump({'displayName': name, 'deviceType': type_code, 'actions': actions, 'filePath': '',
                       'sortOrder': 0}, f)


def main():
    offered = [action(*entry) for entry in PLAYLIST + CLIPS]
    with open(os.path.join(HERE, 'Available Actions.plist'), 'wb') as f:
        plistlib.dump(offered, f)

    glyphs = sorted({entry[3] for entry in PLAYLIST + CLIPS} | {'page'})
    for folder, size in (('Images', (144, 144)), (os.path.join('Images', 'Studio'), (144, 112))):
        os.makedirs(os.path.join(HERE, folder), exist_ok=True)
        for name in glyphs:
            enabled, active = image_names(name)
            key_image(os.path.join(HERE, folder, enabled), name, False, *size)
            key_image(os.path.join(HERE, folder, active), name, True, *size)

    by_glyph = {entry[3]: action(*entry) for entry in PLAYLIST}
    transport = [by_glyph[g] for g in ('previous', 'play', 'pause', 'stop', 'next')]
    modes = [by_glyph[g] for g in ('up', 'down', 'chain', 'loop', 'microphone')]
    more = [by_glyph[g] for g in ('back', 'forward', 'autochain', 'fade')]
    clips = [action(*entry) for entry in CLIPS]

    write_page('Mini', 'Playlist', 2, [by_glyph['play'], by_glyph['pause'], by_glyph['stop'],
                                       by_glyph['up'], by_glyph['down'], by_glyph['microphone']], 6)
    write_page('Classic', 'Playlist', 1, transport + modes + more + [page_switch('Preset')], 15)
    write_page('Classic', 'Preset', 1, clips[:10] + [by_glyph['stop'], by_glyph['pause'], by_glyph['microphone'],
                                                     empty(), page_switch('Playlist')], 15)
    write_page('Neo', 'Playlist', 5, transport[:4] + [by_glyph['up'], by_glyph['down'], by_glyph['chain'],
                                                      by_glyph['microphone']], 10)
    for model, code in (('XL', 3), ('Studio', 6)):
        write_page(model, 'Playlist', code, transport + [empty()] * 3 + modes + [empty()] * 3 + more +
                   [empty()] * 3 + [page_switch('Preset')], 32)
        write_page(model, 'Preset', code, clips + [by_glyph['stop'], by_glyph['pause'], by_glyph['microphone'],
                                                   empty(), empty(), empty(), empty(), page_switch('Playlist')], 32)


if __name__ == '__main__':
    main()
