#!/usr/bin/env python3
"""The measures bench/quality.py reports the writer's targets by: the
Bjontegaard rate, the P pictures' spread in a group and the picture types
and quantizer scales it reads from a stream. A fault in these would move
every figure of the README's quality summary, so each is held against
cases whose answer follows from their construction.

    python3 tests/bench_quality_measures.py SOURCE_DIR
"""

import importlib.util
import math
import os
import sys
import unittest

sys.dont_write_bytecode = True  # nothing left in the source tree
ROOT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.dirname(
    os.path.dirname(os.path.abspath(__file__)))
_spec = importlib.util.spec_from_file_location("quality",
                                               os.path.join(ROOT, "bench", "quality.py"))
quality = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(quality)

# Five points of a measured curve (bytes, luma PSNR): not on any simple
# function, so that the fit's own error shows if it is ever wrong.
MEASURED = [(2712694, 45.51), (2239860, 43.45), (1487431, 40.30), (991877, 38.33),
            (699276, 36.90)]


class BjontegaardRate(unittest.TestCase):
    def test_rates_scaled_at_the_same_psnr(self):
        # The fit is of log rate, so a curve with every rate times k lies
        # exactly k above the other at every PSNR: (k - 1) * 100 %.
        for k in (0.8, 0.9, 1.0, 1.25, 2.0):
            with self.subTest(k=k):
                test = [(r * k, q) for r, q in MEASURED]
                self.assertAlmostEqual(quality.bd_rate(test, MEASURED), (k - 1) * 100, places=6)

    def test_psnr_shifted_on_a_straight_line(self):
        # log r = a + b q: the same rates d dB better need exp(-b d) the
        # bits at equal PSNR, over the PSNR both cover.
        a, b = 2.0, 0.23
        anchor = [(math.exp(a + b * q), q) for q in (34.0, 36.5, 39.0, 41.5, 44.0)]
        for d in (-1.5, -0.4, 0.7, 2.0):
            with self.subTest(d=d):
                test = [(r, q + d) for r, q in anchor]
                self.assertAlmostEqual(quality.bd_rate(test, anchor),
                                       (math.exp(-b * d) - 1) * 100, places=6)

    def test_mean_over_the_psnr_both_cover(self):
        # Two straight lines of other slopes: the log-rate difference grows
        # with PSNR, so its mean is the difference at the middle of the
        # overlap, here 36 to 44 dB (the test curve starts 2 dB higher and
        # the anchor ends 2 dB lower).
        anchor = [(math.exp(2.0 + 0.23 * q), q) for q in (34.0, 36.5, 39.0, 41.5, 44.0)]
        test = [(math.exp(1.5 + 0.24 * q), q) for q in (36.0, 38.5, 41.0, 43.5, 46.0)]
        expected = (math.exp(1.5 - 2.0 + (0.24 - 0.23) * 40.0) - 1) * 100
        self.assertAlmostEqual(quality.bd_rate(test, anchor), expected, places=6)

    def test_each_against_the_other_is_the_inverse(self):
        other = [(r * (0.85 + 0.03 * n), q + 0.1 * n) for n, (r, q) in enumerate(MEASURED)]
        forward = quality.bd_rate(other, MEASURED) / 100 + 1
        backward = quality.bd_rate(MEASURED, other) / 100 + 1
        self.assertAlmostEqual(forward * backward, 1.0, places=9)
        self.assertLess(forward, 1.0)

    def test_no_rate_without_four_points_or_a_common_psnr(self):
        cases = {
            "three points": (MEASURED[:3], MEASURED),
            "anchor of three": (MEASURED, MEASURED[1:4]),
            "no common PSNR": ([(r, q + 20) for r, q in MEASURED], MEASURED),
        }
        for name, (test, anchor) in cases.items():
            with self.subTest(name):
                self.assertIsNone(quality.bd_rate(test, anchor))


class PSpread(unittest.TestCase):
    def test_largest_within_one_group_of_p_pictures(self):
        types = list("IBBPBBPBBPBB" "IBBPBBP")
        psnrs = [40.0] * len(types)
        # First group: P at 3, 6, 9 within 0.5 dB; I and B pictures far off
        # count for nothing.
        psnrs[3], psnrs[6], psnrs[9] = 30.0, 30.4, 29.9
        psnrs[0], psnrs[1], psnrs[13] = 50.0, 10.0, 5.0
        self.assertAlmostEqual(quality.p_spread(psnrs, types), 0.5, places=9)
        # Second group: its P pictures 1 dB apart, and a step across the
        # groups (30.4 to 31.5) that is no spread of either.
        psnrs[15], psnrs[18] = 31.5, 32.5
        self.assertAlmostEqual(quality.p_spread(psnrs, types), 1.0, places=9)
        for got, want in zip(quality.group_spreads(psnrs, types), [0.5, 1.0]):
            self.assertAlmostEqual(got, want, places=9)
        self.assertEqual(len(quality.group_spreads(psnrs, types)), 2)

    def test_a_group_with_one_p_picture_has_none(self):
        psnrs, types = [30.0, 31.0, 35.0, 36.0, 20.0], list("IBPIP")
        self.assertEqual(quality.group_spreads(psnrs, types), [0.0, 0.0])
        self.assertEqual(quality.p_spread(psnrs, types), 0.0)


def picture(kind, temporal_reference):
    # Picture start code, then 10 bits of temporal reference, 3 of type,
    # 16 of VBV delay (here 0xFFFF) and padding.
    bits = (temporal_reference << 19) | ("IPB".index(kind) + 1) << 16 | 0xFFFF
    return b"\x00\x00\x01\x00" + (bits << 3).to_bytes(4, "big")


def slice_(row, scale):
    # Slice start code of the row, then its 5-bit quantizer scale and one
    # bit of no extra information; a few bytes of made-up macroblocks.
    return bytes([0, 0, 1, row]) + bytes([(scale << 3) | 0x2, 0x11, 0x22])


class StreamPictures(unittest.TestCase):
    def test_types_scales_and_display_order(self):
        coded = [("I", 0, [4, 4]), ("P", 3, [6, 6]), ("B", 1, [15, 14]), ("B", 2, [15, 15]),
                 ("P", 6, [6, 7]), ("B", 4, [15, 15]), ("B", 5, [15, 15])]
        data = b"\x00\x00\x01\xb3" + bytes(8) + b"\x00\x00\x01\xb8" + bytes(4)
        for kind, reference, scales in coded:
            data += picture(kind, reference)
            for row, scale in enumerate(scales, 1):
                data += slice_(row, scale)
        data += b"\x00\x00\x01\xb7"
        found, order = quality.stream_pictures(data)
        self.assertEqual([(k, s) for k, s in found],
                         [(k, set(s)) for k, _, s in coded])
        self.assertEqual("".join(order), "IBBPBBP")


if __name__ == "__main__":
    unittest.main(verbosity=1)
