#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_packed into fuzz/corpus_packed/.

Each seed is a byte sequence in the layout fuzz_packed.cpp reads; every
seed names a movie the gateway accepts or one of its refusals, so that the
fuzzer starts from both sides of every check.

    fuzz/make_corpus.py [directory]
"""
import os
import struct
import sys


def size_word(pixels):
    """A width or height of 16..64 pixels, or a special word by name."""
    special = {'nan': 200, 'inf': 201, '-inf': 202, '16.5': 203, '7': 204, '0': 205,
               '4096': 207, '1e12': 208, '8': 210, '15': 211}
    if isinstance(pixels, str):
        return bytes([special[pixels]])
    assert 16 <= pixels <= 64
    return bytes([pixels - 16])


def u16(v):
    return struct.pack('>H', v)


def u32(v):
    return struct.pack('>I', v & 0xffffffff)


def column(cmap=0, inline=(), pixels=('ramp', 8), raw_counts=None, extra=b'', first=True,
           style=0):
    """One column: counts, inline colours (r, g, b in 0..255 steps) and pixel bytes."""
    out = b''
    if not first:
        out += size_word(16) + size_word(16)
    out += b'\0' * 8                      # element 2, not read
    if raw_counts is not None:
        out += bytes([250]) + u32(raw_counts[0]) + u32(raw_counts[1])
    else:
        out += bytes([0]) + u16(cmap) + u16(len(inline))
    out += bytes([style])
    for rgb in inline:
        out += bytes(rgb)
    kind, value = pixels[0], pixels[1]
    if kind == 'one':
        out += bytes([0, value])
    elif kind == 'run':
        out += bytes([1, 0, len(value) - 1]) + bytes(value)
    else:
        out += bytes([2, value])
    return out + extra


def colormap(rows_rgb=(), rows=None, columns=3, kind=0):
    columns_choice = {3: 0, 0: 4, 1: 5, 2: 6, 4: 7}
    n = len(rows_rgb) if rows is None else rows
    if n < 20:
        code = n
    else:
        code = next(b for b in range(240, 256) if 250 + b % 51 == n)
    out = bytes([code]) + bytes([columns_choice[columns]])
    out += bytes([kind, 0])
    values = [0] * (n * columns)
    for j, rgb in enumerate(rows_rgb):
        for c in range(min(columns, 3)):
            values[j + c * n] = rgb[c]
    if kind in (0, 1, 2, 3, 4, 5):
        out += bytes(values)
    elif kind == 7:
        out += bytes(v // 255 for v in values)
    return out


def options(values=None, shape=0):
    if values is None:
        return bytes([0])
    out = bytes([1, len(values), shape])
    for i, v in enumerate(values):
        out += bytes([(v + 1) % 5 if i == 0 else v])
    return out


def movie(w, h, columns, rows_mode=(0, 0)):
    return size_word(w) + size_word(h) + bytes([columns - 1]) + bytes(rows_mode)


BLACK, RED, GREEN, BLUE, WHITE = (0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)
GREYS = [(v, v, v) for v in range(0, 256, 51)]


def seeds():
    yield 'indexed-48x32', (movie(48, 32, 1) + column(2, [GREEN, BLUE], ('ramp', 5)) +
                            colormap([BLACK, RED]) + options())
    yield 'inline-only-16x16', (movie(16, 16, 1) + column(0, GREYS, ('run', [0, 1, 2, 3, 4, 5])) +
                                colormap() + options())
    yield 'resampled-20x18', (movie(20, 18, 1) + column(8, [], ('ramp', 9)) +
                              colormap(GREYS[:4]) + options())
    yield 'every-byte-one', (movie(32, 32, 1) + column(2, [], ('one', 1)) +
                             colormap([BLACK, RED]) + options())
    yield 'index-past-table', (movie(33, 17, 1) + column(1, [WHITE], ('ramp', 200)) +
                               colormap([RED]) + options())
    yield 'cmap-256', movie(64, 64, 1) + column(256, [], ('ramp', 255)) + colormap(rows=300) + options()
    yield 'cmap-above-256', movie(16, 16, 1) + column(299, [], ('ramp', 255)) + colormap(GREYS) + options()
    yield 'three-columns', (movie(48, 32, 3) + column(2, [GREEN], ('ramp', 3)) +
                            column(0, [RED, GREEN, BLUE], ('ramp', 2), first=False) +
                            column(3, [], ('run', [2, 1, 0]), first=False) +
                            colormap([BLACK, WHITE, RED]) + options([2, 1, 0, 1, 5, 4, 6, 10]))
    for p in range(3):
        for b in range(3):
            yield f'search-p{p}-b{b}', (movie(64, 48, 2) + column(0, GREYS, ('ramp', 6)) +
                                        column(0, GREYS, ('run', [5, 4, 3, 2, 1, 0]), first=False) +
                                        colormap() + options([2, p, b, p % 2, 4 + 3 * b]))
    yield 'options-column', (movie(32, 16, 1) + column(0, [RED], ('one', 0)) + colormap() +
                             options([1, 2, 2, 1, 7, 31, 31, 31], shape=6))
    yield 'options-matrix', (movie(32, 16, 1) + column(0, [RED], ('one', 0)) + colormap() +
                             options([1, 2, 2, 1], shape=7))
    yield 'colormap-single', movie(16, 32, 1) + column(3, [], ('ramp', 3)) + colormap(GREYS[:3], kind=6) + options()
    yield 'colormap-uint8', movie(16, 32, 1) + column(2, [], ('ramp', 2)) + colormap([BLACK, WHITE], kind=7) + options()
    yield 'colormap-text', movie(16, 16, 1) + column(1, [], ('one', 0)) + colormap(kind=10) + options()
    yield 'colormap-two-columns', movie(16, 16, 1) + column(1, [], ('one', 0)) + colormap([RED], columns=2) + options()
    yield 'colormap-empty', movie(16, 16, 1) + column(2, [], ('one', 0)) + colormap() + options()
    yield 'no-colours', movie(16, 16, 1) + column(0, [], ('one', 0)) + colormap() + options()
    yield 'negative-count', movie(16, 16, 1) + column(raw_counts=(-1, 1)) + colormap([RED]) + options()
    yield 'counts-past-256', movie(16, 16, 1) + column(raw_counts=(200, 57)) + colormap([RED]) + options()
    yield 'column-short', movie(48, 32, 1, (230, 0)) + column(1, []) + colormap([RED]) + options()
    yield 'column-long', movie(48, 32, 1, (200, 9)) + column(1, []) + colormap([RED]) + options()
    yield 'width-nan', movie('nan', 32, 1) + column(1, []) + colormap([RED]) + options()
    yield 'width-16.5', movie('16.5', 32, 1) + column(1, []) + colormap([RED]) + options()
    yield 'width-7', movie('7', 32, 1) + column(1, []) + colormap([RED]) + options()
    yield 'height-15', movie(32, '15', 1) + column(1, []) + colormap([RED]) + options()
    yield 'width-4096', movie('4096', 16, 1) + column(1, []) + colormap([RED]) + options()
    yield 'inline-raw-floats', movie(16, 16, 1) + column(0, [(0, 0, 0)] * 4, style=2) + colormap() + options()


def main():
    directory = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), 'corpus_packed')
    os.makedirs(directory, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(directory, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
