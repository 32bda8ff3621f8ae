#!/usr/bin/env python3
"""The writer's Quality table measured: size and PSNR at every row.

Codes the contents of bench/quality.py (testsrc2, noisy testsrc2, a pan over
a photograph, an Octave plot, life) with reelcast-encode --stream at Quality
0, 5, ..., 100 (the writer's defaults otherwise: decisions by rate, decoded
references), and prints for each Quality the I/P/B scales the stream holds,
and per content the file size and the luma PSNR (of the mean squared error
over the movie) against ffmpeg's yuv420p of the source, plus the largest
difference of luma PSNR between two consecutive frames. It fails when size
or PSNR falls anywhere as Quality rises.

With --rates it codes the plot instead at each frame rate given, at each
Quality, and prints per rate the file size, the luma PSNR of the frames and
the largest difference of luma PSNR between consecutive frames (each frame's
own picture, its repeats left out).

    python3 bench/quality_table.py                    # 640x480, 49 frames
    python3 bench/quality_table.py --contents plot,noise --qualities 50,75
    python3 bench/quality_table.py --rates 1,10,30 --frames 31

Needs ffmpeg and octave-cli (and the photograph: make deps-bench). Its files
live in a temporary directory that it removes.
"""

import argparse
import importlib.util
import os
import shutil
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
_spec = importlib.util.spec_from_file_location("quality", os.path.join(ROOT, "bench", "quality.py"))
quality = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(quality)


class Tools:
    pass


def luma_psnrs(tools, stream, source_yuv, width, height, frames, step, workdir):
    """Luma PSNR of every frame's own picture (every step-th decoded picture)
    against the source's frames, by ffmpeg's psnr filter, and the movie's
    over its mean squared error."""
    stats = os.path.join(workdir, "psnr.txt")
    graph = ("[0:v]select='not(mod(n\\,%d))',setpts=N/(30*TB)[a];[1:v]setpts=N/(30*TB)[b];"
             "[a][b]psnr=stats_file=%s" % (step, stats))
    quality.run([tools.ffmpeg, "-nostdin", "-v", "error", "-i", stream, "-f", "rawvideo",
                 "-pix_fmt", "yuv420p", "-s", "%dx%d" % (width, height), "-r", "30",
                 "-i", source_yuv, "-lavfi", graph, "-f", "null", "-"])
    errors = []
    with open(stats) as f:
        for line in f:
            fields = dict(item.split(":", 1) for item in line.split())
            errors.append(float(fields["mse_y"]))
    if len(errors) != frames:
        quality.fail("%s gives %d frames, not %d" % (stream, len(errors), frames))
    psnrs = [quality.psnr_of(e) for e in errors]
    return quality.psnr_of(sum(errors) / len(errors)), psnrs


def encode(tools, source, width, height, q, rate, output):
    quality.run([tools.encoder, "--stream", "-q", "--container", "video", "--quality", str(q),
                 "-r", str(rate), "-s", "%dx%d" % (width, height), source, output])
    with open(output, "rb") as f:
        data = f.read()
    coded, _ = quality.stream_pictures(data)
    scales = {}
    for kind, found in coded:
        scales.setdefault(kind, set()).update(found)
    return len(data), scales


def scale_text(scales):
    return "/".join("-".join(str(s) for s in sorted(scales.get(k, []))) or "-" for k in "IPB")


def prepare(tools, content, width, height, frames, workdir):
    source = os.path.join(workdir, content + ".rgb")
    source_yuv = os.path.join(workdir, content + ".yuv")
    quality.make_content(tools, content, width, height, frames, source, workdir)
    quality.run([tools.ffmpeg, "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt",
                 "rgb24", "-s", "%dx%d" % (width, height), "-i", source, "-pix_fmt", "yuv420p",
                 "-f", "rawvideo", source_yuv])
    return source, source_yuv


def step_of(rate):
    """Pictures a frame at rate: the lowest MPEG-1 rate a whole multiple of it."""
    for r in (24000 / 1001, 24, 25, 30000 / 1001, 30, 50, 60000 / 1001, 60):
        m = round(r / rate)
        if m >= 1 and abs(rate * m - r) <= 1e-6 * r:
            return m
    quality.fail("rate %g is not a whole fraction of a picture rate" % rate)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--encoder", default=os.environ.get(
        "REELCAST_ENCODE", os.path.join(ROOT, "build", "reelcast-encode")))
    parser.add_argument("--contents", default=",".join(quality.CONTENTS))
    parser.add_argument("--size", default="640x480")
    parser.add_argument("--frames", type=int, default=49)
    parser.add_argument("--qualities", default=",".join(str(q) for q in range(0, 101, 5)))
    parser.add_argument("--rates", help="frame rates for the plot, comma-separated")
    args = parser.parse_args()
    tools = Tools()
    tools.encoder = args.encoder
    tools.ffmpeg = shutil.which("ffmpeg") or quality.fail("no ffmpeg")
    tools.octave = shutil.which("octave-cli") or quality.fail("no octave-cli")
    width, height = (int(v) for v in args.size.split("x"))
    qualities = [int(q) for q in args.qualities.split(",")]
    workdir = tempfile.mkdtemp(prefix="rc-quality-table-")
    falls = []
    try:
        if args.rates:
            rates = [float(r) for r in args.rates.split(",")]
            source, source_yuv = prepare(tools, "plot", width, height, args.frames, workdir)
            print("| Quality | " + " | ".join("%g fps: bytes, dB, spread" % r for r in rates) + " |")
            print("|---|" + "---|" * len(rates))
            for q in qualities:
                cells = []
                for rate in rates:
                    stream = os.path.join(workdir, "rate.m1v")
                    size, _ = encode(tools, source, width, height, q, rate, stream)
                    movie, psnrs = luma_psnrs(tools, stream, source_yuv, width, height,
                                              args.frames, step_of(rate), workdir)
                    spread = max(abs(a - b) for a, b in zip(psnrs, psnrs[1:]))
                    cells.append("%d, %.2f, %.2f" % (size, movie, spread))
                print("| %d | %s |" % (q, " | ".join(cells)), flush=True)
            return
        contents = args.contents.split(",")
        sources = {c: prepare(tools, c, width, height, args.frames, workdir) for c in contents}
        print("| Quality | I/P/B | " + " | ".join("%s: bytes, dB, spread" % c for c in contents) + " |")
        print("|---|---|" + "---|" * len(contents))
        last = {}
        for q in qualities:
            cells = []
            shown = None
            for c in contents:
                source, source_yuv = sources[c]
                stream = os.path.join(workdir, "q.m1v")
                size, scales = encode(tools, source, width, height, q, 30, stream)
                shown = shown or scale_text(scales)
                movie, psnrs = luma_psnrs(tools, stream, source_yuv, width, height, args.frames,
                                          1, workdir)
                spread = max(abs(a - b) for a, b in zip(psnrs, psnrs[1:]))
                if c in last and (size < last[c][0] or movie < last[c][1]):
                    falls.append("%s falls at Quality %d: %d bytes %.2f dB after %d bytes %.2f dB"
                                 % (c, q, size, movie, last[c][0], last[c][1]))
                last[c] = (size, movie)
                cells.append("%d, %.2f, %.2f" % (size, movie, spread))
            print("| %d | %s | %s |" % (q, shown, " | ".join(cells)), flush=True)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    for f in falls:
        print(f, file=sys.stderr)
    if falls:
        sys.exit(1)


if __name__ == "__main__":
    main()
