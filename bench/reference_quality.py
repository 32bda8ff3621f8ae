#!/usr/bin/env python3
"""Luma PSNR picture by picture with original and with decoded references.

Encodes the same RGB24 frames (an ffmpeg lavfi source, testsrc2 at 320x240
by default) twice with reelcast-encode, once with --reference original and
once with --reference decoded, all other options at their defaults, decodes
both streams with ffmpeg and prints the luma PSNR of every picture in display
order with its picture type (from ffprobe), then the first and the last
P picture of every group of pictures.

The luma the pictures are compared with is reelcast's own RGB to Y
arithmetic, as in compare.py, so the figures measure the coding alone. With
original references the encoder predicts each P picture from the source of
the picture before, while a decoder predicts from what it decoded: the
difference is never sent, and it adds up from one P picture to the next
until the next I picture. With decoded references the encoder predicts from
its own reconstruction, as the decoder does.

Standard library only.
"""

import argparse
import os
import re
import shutil
import sys
import tempfile
import types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare  # noqa: E402  (the source frames, the luma and the PSNR)

REFERENCES = ["original", "decoded"]
# Whose luma of the source the pictures are compared with, and whether it is
# reelcast's own (True) or ffmpeg's conversion to yuv420p (False).
LUMAS = [("ffmpeg's yuv420p", False), ("reelcast's luma", True)]


def picture_types(ffprobe, stream):
    result = compare.run([ffprobe, "-v", "error", "-select_streams", "v:0",
                          "-show_entries", "frame=pict_type", "-of", "csv=p=0", stream])
    return [line.strip(" ,") for line in result.stdout.splitlines() if line.strip(" ,")]


def picture_psnr(args, workdir, stream, source, luma):
    """Luma PSNR of every picture of the stream, in display order, against
    the source's luma: reelcast's own (luma is True; source is the Y file)
    or ffmpeg's conversion of the RGB frames to yuv420p (source is them)."""
    stats = os.path.join(workdir, "psnr.txt")
    if luma:
        source_input = ["-f", "rawvideo", "-pix_fmt", "gray"]
        graph = "[0:v]extractplanes=y,setpts=N/(30*TB)[a];[1:v]setpts=N/(30*TB)[b];"
    else:
        source_input = ["-f", "rawvideo", "-pix_fmt", "rgb24"]
        graph = "[0:v]setpts=N/(30*TB)[a];[1:v]format=yuv420p,setpts=N/(30*TB)[b];"
    compare.run([args.ffmpeg, "-nostdin", "-v", "error", "-i", stream] + source_input
                + ["-s", args.size, "-r", "30", "-i", source, "-lavfi",
                   graph + "[a][b]psnr=stats_file=" + stats, "-f", "null", "-"])
    values = []
    with open(stats) as f:
        for line in f:
            m = re.search(r"psnr_y:(\S+)", line)
            if m:
                values.append(float(m.group(1)))
    if len(values) != args.frames:
        compare.fail("%s decodes to %d pictures, not %d" % (stream, len(values), args.frames))
    return values


def groups(types_):
    """(first, last) display positions of every group, each from an I
    picture to the picture before the next."""
    starts = [i for i, t in enumerate(types_) if t == "I"] + [len(types_)]
    return [(starts[k], starts[k + 1] - 1) for k in range(len(starts) - 1)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--encoder", default=os.environ.get(
        "REELCAST_ENCODE", os.path.join(compare.ROOT, "build", "reelcast-encode")),
        help="reelcast-encode (default: $REELCAST_ENCODE or build/reelcast-encode)")
    parser.add_argument("--ffmpeg", default="ffmpeg")
    parser.add_argument("--ffprobe", default="ffprobe")
    parser.add_argument("--size", default="320x240")
    parser.add_argument("--frames", type=int, default=24,
                        help="pictures (default 24: two groups of 12; an even count gives the "
                             "pattern IPPPPPPPPPPP, 1 + a multiple of 3 gives IBBPBBPBBPBB)")
    parser.add_argument("--source", default="testsrc2", help="ffmpeg lavfi source")
    parser.add_argument("flags", nargs="*",
                        help="more reelcast-encode flags, after --, e.g. -- --qscale-p 4")
    args = parser.parse_args()

    if not os.access(args.encoder, os.X_OK):
        compare.fail("no reelcast-encode at %s: build it (make build) or give --encoder"
                     % args.encoder)
    for tool in (args.ffmpeg, args.ffprobe):
        if not shutil.which(tool):
            compare.fail(tool + " not found")
    size = compare.parse_size(args.size)

    workdir = tempfile.mkdtemp(prefix="reelcast-reference-")
    try:
        bench = compare.Bench(types.SimpleNamespace(ffmpeg=args.ffmpeg, source=args.source,
                                                    frames=args.frames), workdir)
        rgb, luma = bench.make_source(size)
        # (reference, luma) -> PSNR of every picture
        psnr = {}
        kinds = None
        for reference in REFERENCES:
            stream = bench.path(reference + ".m1v")
            compare.run([args.encoder, "-q", "-s", args.size, "--reference", reference]
                        + args.flags + [rgb, stream])
            for name, source in LUMAS:
                psnr[reference, name] = picture_psnr(args, workdir, stream,
                                                     luma if source else rgb, source)
            kinds = picture_types(args.ffprobe, stream)
        if len(kinds) != args.frames:
            compare.fail("ffprobe sees %d pictures, not %d" % (len(kinds), args.frames))

        columns = [(r, name) for name, _ in LUMAS for r in REFERENCES]
        print("%s %s, %d pictures, reelcast-encode %s" % (
            args.source, args.size, args.frames, " ".join(args.flags) or "with default options"))
        print("Luma PSNR in dB against the source's luma by %s"
              % " and by ".join(name for name, _ in LUMAS))
        print("%7s %4s" % ("", "") + "".join(" %17s" % name for name, _ in LUMAS))
        print("%7s %4s" % ("picture", "type") + "".join(" %8s" % r for r, _ in columns))
        for i, kind in enumerate(kinds):
            print("%7d %4s" % (i, kind) + "".join(" %8.2f" % psnr[c][i] for c in columns))
        print()
        for first, last in groups(kinds):
            p = [i for i in range(first, last + 1) if kinds[i] == "P"]
            if not p:
                continue
            print("Group from picture %d, I picture and P pictures %d to %d:" % (first, p[0], p[-1]))
            for c in columns:
                print("  %-8s %-15s I %.2f, P %.2f -> %.2f" % (
                    c[0], "(" + c[1] + ")", psnr[c][first], psnr[c][p[0]], psnr[c][p[-1]]))
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


if __name__ == "__main__":
    main()
