#!/usr/bin/env python3
"""Rate and distortion of the writer against ffmpeg's MPEG-1 encoder.

Makes five movies that anyone can make again (ffmpeg's testsrc2, testsrc2
with noise, a pan over a photograph of Debian's mate-backgrounds package, a
plot drawn by Octave, ffmpeg's life), encodes each with reelcast-encode
--stream (the writer) under each of its decisions, and with ffmpeg's
mpeg1video at the same quantizer scales (its default options and its best
ones), over several I/P/B scale triples. It measures the luma and
all-plane PSNR of every stream against ffmpeg's yuv420p of the source,
Bjontegaard rates (cubic fit) of the writer against each of the others, the
P pictures' spread within a group, and the pictures coded a second with all
threads and with one. It writes a markdown table and SVG plots.

    python3 bench/quality.py --quick              # one size, 49 frames: stdout
    python3 bench/quality.py --quick --contents noise,photo
    python3 bench/quality.py                      # both sizes, 241 frames:
                                                  # bench/results/<date>-quality*
    python3 bench/quality.py --readme             # and README's summary

Needs ffmpeg, octave-cli and the photographs (`make deps-bench`). Standard
library only. Everything it makes lives in a temporary directory that it
removes.
"""

import argparse
import concurrent.futures
import datetime
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RATE = 30
PHOTO = "/usr/share/backgrounds/mate/nature/Garden.jpg"
CONTENTS = ["testsrc2", "noise", "photo", "plot", "life"]
SCALES = ["2/3/8", "3/4/10", "5/6/15", "7/9/22", "10/12/30"]
QUICK_SCALES = ["2/3/8", "4/5/12", "7/9/22", "10/12/30"]
# ffmpeg's options that give its smallest MPEG-1 streams at a quantizer.
FFMPEG_BEST = ["-mbd", "rd", "-trellis", "2", "-cmp", "2", "-subcmp", "2",
               "-mpv_flags", "+cbp_rd", "-dia_size", "2"]
README_BEGIN = "<!-- bench/quality.py summary: begin -->"
README_END = "<!-- bench/quality.py summary: end -->"


def fail(message):
    sys.exit("quality.py: " + message)


def run(command, **kwargs):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)
    if result.returncode != 0:
        fail("%s failed (%d):\n%s" % (" ".join(command), result.returncode,
                                      result.stderr.decode(errors="replace")[-2000:]))
    return result


def timed(command):
    start = time.perf_counter()
    run(command)
    return time.perf_counter() - start


# ---------------------------------------------------------------- contents

PLOT_SCRIPT = r"""
w = %(w)d; h = %(h)d; n = %(n)d;
fid = fopen('%(out)s', 'w');
map = viridis(256);
[X, Y] = meshgrid(linspace(-3, 3, w), linspace(-2.25, 2.25, h));
left = round(w / 10); right = w - round(w / 20);
top = round(h / 12); bottom = h - round(h / 10);
cols = left:right; rows = top:bottom;
for k = 0:n-1
  t = k / 30;
  z = sin(1.3 * X + t) .* cos(1.1 * Y - 0.7 * t) ...
      + exp(-((X - 1.5 * cos(0.5 * t)).^2 + (Y - sin(0.4 * t)).^2));
  z = (z - min(z(:))) / (max(z(:)) - min(z(:)));
  frame = 255 * ones(h, w, 3);
  idx = 1 + round(255 * z(rows, cols));
  for c = 1:3
    plane = frame(:, :, c);
    m = map(:, c);
    plane(rows, cols) = 255 * m(idx);
    plane(rows, left:left+1) = 0;          # axes
    plane(bottom-1:bottom, cols) = 0;
    plane(rows(1:round(h/8):end), cols) = 255;   # grid
    plane(rows, cols(1:round(w/10):end)) = 255;
    frame(:, :, c) = plane;
  end
  # two curves, three pixels thick
  x = cols;
  y1 = round((top + bottom) / 2 + 0.3 * h * sin(2 * pi * (x / w) * 2 + 0.2 * k));
  y2 = round((top + bottom) / 2 + 0.2 * h * cos(2 * pi * (x / w) * 3 - 0.13 * k));
  colours = [255 64 32; 255 255 255];
  ys = {y1, y2};
  for j = 1:2
    for d = -1:1
      yy = min(max(ys{j} + d, top), bottom);
      for c = 1:3
        frame(sub2ind([h w 3], yy, x, c * ones(size(x)))) = colours(j, c);
      end
    end
  end
  fwrite(fid, permute(uint8(round(frame)), [3 2 1]), 'uint8');
end
fclose(fid);
"""


def make_content(tools, name, width, height, frames, path, workdir):
    """Writes frames RGB24 frames of the content to path."""
    size = "%dx%d" % (width, height)
    out = ["-frames:v", str(frames), "-pix_fmt", "rgb24", "-f", "rawvideo", path]
    ff = [tools.ffmpeg, "-nostdin", "-v", "error", "-y"]
    if name == "testsrc2":
        run(ff + ["-f", "lavfi", "-i", "testsrc2=size=%s:rate=%d" % (size, RATE)] + out)
    elif name == "noise":
        run(ff + ["-f", "lavfi", "-i", "testsrc2=size=%s:rate=%d" % (size, RATE),
                  "-vf", "format=gbrp,noise=alls=14:allf=t:all_seed=4217"] + out)
    elif name == "photo":
        if not os.path.exists(PHOTO):
            fail(PHOTO + " is missing: make deps-bench installs it")
        # A 4:3 crop of the photograph at twice the size, and a window of
        # 1.25 times the size moving across it, scaled down by zoompan: at
        # 640x480, 1.2 pixels right and 0.4 down a picture (in proportion at
        # other sizes), for at most 320 pictures.
        graph = ("crop=ih*4/3:ih,scale=%d:%d,"
                 "zoompan=z=1.6:d=1:s=%s:fps=%d:"
                 "x='min(on,320)*1.5*iw/1280':y='(ih-ih/zoom)/10+min(on,320)*0.5*iw/1280'"
                 % (2 * width, 2 * height, size, RATE))
        run(ff + ["-loop", "1", "-framerate", str(RATE), "-i", PHOTO, "-vf", graph] + out)
    elif name == "plot":
        script = os.path.join(workdir, "plot_movie.m")
        with open(script, "w") as f:
            f.write(PLOT_SCRIPT % {"w": width, "h": height, "n": frames, "out": path})
        run([tools.octave, "--no-history", "--norc", "--quiet", "--no-window-system", script])
    elif name == "life":
        run(ff + ["-f", "lavfi", "-i",
                  "life=size=%s:rate=%d:seed=1234:ratio=0.3:mold=16:"
                  "life_color=#40FF80:death_color=#902020:mold_color=#203050" % (size, RATE)]
            + out)
    else:
        fail("no content " + name)
    expected = width * height * 3 * frames
    if os.path.getsize(path) != expected:
        fail("%s: %d bytes, not %d" % (name, os.path.getsize(path), expected))


# ---------------------------------------------------------------- streams

def stream_pictures(data):
    """(type, slice quantizer scales) of every picture in coded order, and
    the type of every picture in display order (each reference shown after
    the B pictures that follow it in the stream)."""
    coded = []
    i = 0
    current = None
    while True:
        i = data.find(b"\x00\x00\x01", i)
        if i < 0 or i + 5 >= len(data):
            break
        code = data[i + 3]
        if code == 0x00:
            current = [" IPBD"[(data[i + 5] >> 3) & 7], set()]
            coded.append(current)
        elif 0x01 <= code <= 0xAF and current is not None:
            current[1].add(data[i + 4] >> 3)
        i += 3
    order = []
    held = None
    for kind, _ in coded:
        if kind == "B":
            order.append(kind)
        else:
            if held:
                order.append(held)
            held = kind
    if held:
        order.append(held)
    return coded, order


def check_scales(path, triple):
    """Fails unless every slice of each picture type starts at its scale."""
    with open(path, "rb") as f:
        coded, _ = stream_pictures(f.read())
    want = dict(zip("IPB", triple))
    for n, (kind, scales) in enumerate(coded):
        if scales != {want[kind]}:
            fail("%s: picture %d (%s) has slice scales %s, not %d"
                 % (path, n, kind, sorted(scales), want[kind]))


def measure_psnr(tools, stream, source_yuv, width, height, frames, stats):
    """Per-picture (luma MSE, all-plane MSE, luma PSNR) in display order."""
    size = "%dx%d" % (width, height)
    graph = ("[0:v]setpts=N/(%d*TB)[a];[1:v]setpts=N/(%d*TB)[b];[a][b]psnr=stats_file=%s"
             % (RATE, RATE, stats))
    run([tools.ffmpeg, "-nostdin", "-v", "error", "-i", stream, "-f", "rawvideo",
         "-pix_fmt", "yuv420p", "-s", size, "-r", str(RATE), "-i", source_yuv,
         "-lavfi", graph, "-f", "null", "-"])
    pictures = []
    with open(stats) as f:
        for line in f:
            fields = dict(item.split(":", 1) for item in line.split())
            pictures.append((float(fields["mse_y"]), float(fields["mse_avg"]),
                             float(fields["psnr_y"])))
    if len(pictures) != frames:
        fail("%s decodes to %d pictures, not %d" % (stream, len(pictures), frames))
    return pictures


def psnr_of(mse):
    return 100.0 if mse <= 0 else 10 * math.log10(255.0 ** 2 / mse)


# ---------------------------------------------------------------- encoders

class Encoder:
    def __init__(self, key, label, writer):
        self.key = key
        self.label = label
        self.writer = writer  # reelcast-encode (True) or ffmpeg

    def command(self, tools, triple, source_rgb, width, height, output, one_thread):
        """triple None: the writer's own choice of scales."""
        if self.writer:
            command = [tools.encoder, "--stream", "-q", "--container", "video",
                       "--reference", "decoded", "-s", "%dx%d" % (width, height)]
            if triple:
                command += ["--qscale-i", str(triple[0]), "--qscale-p", str(triple[1]),
                            "--qscale-b", str(triple[2])]
            if self.key != "writer":
                command += ["--decisions", self.key.split("-")[1]]
            if one_thread:
                command += ["-t", "1"]
            return command + [source_rgb, output]
        i, p, b = triple
        # Every picture coded at the P scale through the rate control's
        # override (whose figure is a Lagrange factor, 118 a scale step),
        # and I and B at their own through negative factors, which scale the
        # picture's own figure; the quantizer may move by any step.
        command = [tools.ffmpeg, "-nostdin", "-v", "error", "-y", "-f", "rawvideo",
                   "-pix_fmt", "rgb24", "-s", "%dx%d" % (width, height), "-r", str(RATE),
                   "-i", source_rgb, "-c:v", "mpeg1video", "-g", "12", "-bf", "2",
                   "-sc_threshold", "1000000000", "-b:v", "2M",
                   "-rc_override", "0,10000000,%d" % (118 * p),
                   "-i_qfactor", repr(-i / p), "-i_qoffset", "0",
                   "-b_qfactor", repr(-b / p), "-b_qoffset", "0",
                   "-qmin", "1", "-qmax", "31", "-lmin", "1", "-lmax", str(118 * 32),
                   "-qblur", "0", "-qdiff", "31"]
        if self.key == "ffmpeg-best":
            command += FFMPEG_BEST
        if one_thread:
            command += ["-threads", "1"]
        return command + ["-f", "mpeg1video", output]


def encoders(tools):
    text = run([tools.encoder, "--help"]).stdout.decode()
    found = []
    if "--decisions" in text:
        found += [Encoder("writer-rd", "writer, rd decisions", True),
                  Encoder("writer-classic", "writer, classic decisions", True)]
    else:
        found += [Encoder("writer", "writer", True)]
    found += [Encoder("ffmpeg", "ffmpeg, same scales", False),
              Encoder("ffmpeg-best", "ffmpeg best, same scales", False)]
    return found


# ---------------------------------------------------------------- BD-rate

def solve(matrix, vector):
    n = len(vector)
    a = [row[:] + [vector[k]] for k, row in enumerate(matrix)]
    for col in range(n):
        pivot = max(range(col, n), key=lambda r: abs(a[r][col]))
        a[col], a[pivot] = a[pivot], a[col]
        if abs(a[col][col]) < 1e-300:
            return None
        for r in range(n):
            if r != col:
                f = a[r][col] / a[col][col]
                for c in range(col, n + 1):
                    a[r][c] -= f * a[col][c]
    return [a[k][n] / a[k][k] for k in range(n)]


def cubic_fit(xs, ys):
    """Least-squares cubic c0 + c1 x + c2 x^2 + c3 x^3."""
    m = [[sum(x ** (r + c) for x in xs) for c in range(4)] for r in range(4)]
    v = [sum(y * x ** r for x, y in zip(xs, ys)) for r in range(4)]
    return solve(m, v)


def integral(coefficients, lo, hi):
    return sum(c / (k + 1) * (hi ** (k + 1) - lo ** (k + 1)) for k, c in enumerate(coefficients))


def bd_rate(test, anchor):
    """Bjontegaard rate of test against anchor, in per cent: the mean
    difference of log rate at equal PSNR over the PSNR both cover. Each is a
    list of (rate, psnr); None without four points or an overlap."""
    if len(test) < 4 or len(anchor) < 4:
        return None
    fits = []
    ranges = []
    for curve in (test, anchor):
        psnr = [q for _, q in curve]
        # Centred, so that the normal equations stay well conditioned.
        fits.append(cubic_fit([q - 35.0 for q in psnr], [math.log(r) for r, _ in curve]))
        ranges.append((min(psnr), max(psnr)))
    lo = max(ranges[0][0], ranges[1][0]) - 35.0
    hi = min(ranges[0][1], ranges[1][1]) - 35.0
    if None in fits or hi <= lo:
        return None
    diff = (integral(fits[0], lo, hi) - integral(fits[1], lo, hi)) / (hi - lo)
    return (math.exp(diff) - 1) * 100


# ---------------------------------------------------------------- SVG

def nice_ticks(lo, hi, count=6):
    if hi <= lo:
        hi = lo + 1
    raw = (hi - lo) / count
    step = 10 ** math.floor(math.log10(raw))
    for m in (1, 2, 5, 10):
        if raw <= m * step:
            step *= m
            break
    first = math.floor(lo / step) * step
    ticks = []
    t = first
    while t <= hi + step * 1e-9:
        ticks.append(t)
        t += step
    if ticks[-1] < hi:
        ticks.append(ticks[-1] + step)
    return ticks


COLOURS = ["#d62728", "#ff7f0e", "#1f77b4", "#2ca02c", "#9467bd"]


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def svg_panel(x0, y0, w, h, series, title, xlabel, ylabel, marks=None):
    """One plot at (x0, y0) of w x h: series is [(label, [(x, y)], colour)].
    marks: labels under the x axis at given x values."""
    xs = [x for _, pts, _ in series for x, _ in pts]
    ys = [y for _, pts, _ in series for _, y in pts]
    left, right, top, bottom = x0 + 60, x0 + w - 10, y0 + 30, y0 + h - 50
    xt = nice_ticks(min(xs), max(xs))
    high = max(ys)
    if marks:
        # A trace fills the whole width: room above it for the legend.
        share = (15 * len(series) + 12) / (bottom - top)
        high += (high - min(ys)) * share / (1 - share)
    yt = nice_ticks(min(ys), high)

    def px(x):
        return left + (x - xt[0]) / (xt[-1] - xt[0]) * (right - left)

    def py(y):
        return bottom - (y - yt[0]) / (yt[-1] - yt[0]) * (bottom - top)

    out = ['<text x="%g" y="%g" text-anchor="middle" font-size="14">%s</text>'
           % ((left + right) / 2, y0 + 18, esc(title))]
    for t in xt:
        out.append('<line x1="%.1f" y1="%d" x2="%.1f" y2="%d" stroke="#ddd"/>'
                   % (px(t), top, px(t), bottom))
        out.append('<text x="%.1f" y="%d" text-anchor="middle" font-size="11">%g</text>'
                   % (px(t), bottom + 15, round(t, 6)))
    for t in yt:
        out.append('<line x1="%d" y1="%.1f" x2="%d" y2="%.1f" stroke="#ddd"/>'
                   % (left, py(t), right, py(t)))
        out.append('<text x="%d" y="%.1f" text-anchor="end" font-size="11">%g</text>'
                   % (left - 5, py(t) + 4, round(t, 6)))
    out.append('<rect x="%d" y="%d" width="%d" height="%d" fill="none" stroke="#333"/>'
               % (left, top, right - left, bottom - top))
    out.append('<text x="%g" y="%d" text-anchor="middle" font-size="12">%s</text>'
               % ((left + right) / 2, bottom + 42 if marks else bottom + 32, esc(xlabel)))
    out.append('<text x="%d" y="%g" text-anchor="middle" font-size="12" '
               'transform="rotate(-90 %d %g)">%s</text>'
               % (x0 + 14, (top + bottom) / 2, x0 + 14, (top + bottom) / 2, esc(ylabel)))
    if marks:
        for x, label in marks:
            out.append('<text x="%.1f" y="%d" text-anchor="middle" font-size="10" '
                       'fill="#555">%s</text>' % (px(x), bottom + 27, esc(label)))
    legend = []
    for n, (label, pts, colour) in enumerate(series):
        legend.append('<line x1="%d" y1="%d" x2="%d" y2="%d" stroke="%s" stroke-width="2"/>'
                      % (left + 8, top + 12 + 15 * n, left + 28, top + 12 + 15 * n, colour))
        legend.append('<text x="%d" y="%d" font-size="11">%s</text>'
                      % (left + 32, top + 16 + 15 * n, esc(label)))
    for n, (label, pts, colour) in enumerate(series):
        path = " ".join("%.1f,%.1f" % (px(x), py(y)) for x, y in pts)
        out.append('<polyline points="%s" fill="none" stroke="%s" stroke-width="1.5"/>'
                   % (path, colour))
        for x, y in pts:
            out.append('<circle cx="%.1f" cy="%.1f" r="2.5" fill="%s"/>' % (px(x), py(y), colour))
    out.append('<rect x="%d" y="%d" width="190" height="%d" fill="white" fill-opacity="0.8"/>'
               % (left + 4, top + 4, 15 * len(series) + 4))
    return out + legend


def svg_document(width, height, parts):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
            'font-family="sans-serif">\n<rect width="100%%" height="100%%" fill="white"/>\n%s\n'
            '</svg>\n' % (width, height, "\n".join(parts)))


# ---------------------------------------------------------------- the run

def parse_triple(text):
    parts = text.split("/")
    if len(parts) != 3 or not all(p.isdigit() and 1 <= int(p) <= 31 for p in parts):
        fail("a scale triple is I/P/B, each 1 to 31, not " + text)
    return tuple(int(p) for p in parts)


def group_spreads(psnrs, types):
    """The largest difference between the luma PSNR of two P pictures of
    each group (from an I picture to the next), 0 where it has one P or none."""
    spreads = []
    starts = [k for k, t in enumerate(types) if t == "I"] + [len(types)]
    for a, b in zip(starts, starts[1:]):
        ps = [psnrs[k] for k in range(a, b) if types[k] == "P"]
        spreads.append(max(ps) - min(ps) if len(ps) > 1 else 0.0)
    return spreads


def p_spread(psnrs, types):
    """The largest P spread of a group, over every group."""
    return max(group_spreads(psnrs, types), default=0.0)


def measure_content(tools, args, content, width, height, workdir, found, triples):
    source = os.path.join(workdir, "source.rgb")
    source_yuv = os.path.join(workdir, "source.yuv")
    make_content(tools, content, width, height, args.frames, source, workdir)
    run([tools.ffmpeg, "-nostdin", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24",
         "-s", "%dx%d" % (width, height), "-r", str(RATE), "-i", source, "-pix_fmt", "yuv420p",
         "-f", "rawvideo", source_yuv])
    middle = triples[len(triples) // 2]
    result = {"points": {}, "speed": {}, "trace": {}, "spread": {}, "spreads": {}}

    def point(job):
        n, enc, triple = job
        stream = os.path.join(workdir, "stream%d.m1v" % n)
        # The writer with all threads, ffmpeg with one (its slices then do
        # not depend on the machine).
        run(enc.command(tools, triple, source, width, height, stream, one_thread=not enc.writer))
        if not enc.writer:
            check_scales(stream, triple)
        with open(stream, "rb") as f:
            _, types = stream_pictures(f.read())
        pictures = measure_psnr(tools, stream, source_yuv, width, height, args.frames,
                                os.path.join(workdir, "psnr%d.txt" % n))
        luma = psnr_of(sum(p[0] for p in pictures) / len(pictures))
        whole = psnr_of(sum(p[1] for p in pictures) / len(pictures))
        return (triple, os.path.getsize(stream), luma, whole), [p[2] for p in pictures], types, stream

    # The points several at a time; the speed below one command at a time.
    jobs = [(n, enc, triple) for n, (enc, triple) in
            enumerate((e, t) for e in found for t in triples)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        done = list(pool.map(point, jobs))
    streams = {}
    for (n, enc, triple), (pt, psnrs, types, stream) in zip(jobs, done):
        result["points"].setdefault(enc.key, []).append(pt)
        result["spreads"].setdefault(enc.key, []).append((triple, p_spread(psnrs, types)))
        if triple == middle:
            result["trace"][enc.key] = (psnrs, types)
            result["spread"][enc.key] = p_spread(psnrs, types)
            streams[enc.key] = stream
        else:
            os.remove(stream)
    other = os.path.join(workdir, "other.m1v")
    # Every encoder in turn within each run (the load of a shared machine
    # falls on all alike); the best of each.
    best = {}
    for _ in range(args.runs):
        for enc in found:
            for one in (False, True):
                t = timed(enc.command(tools, middle, source, width, height, other, one))
                key = (enc.key, "one" if one else "all")
                best[key] = min(t, best.get(key, t))
                if enc.writer and not same_file(other, streams[enc.key]):
                    fail("%s %s: %s threads write other bytes than all threads"
                         % (content, enc.label, "one" if one else "all"))
    for enc in found:
        result["speed"][enc.key] = {kind: args.frames / best[(enc.key, kind)]
                                    for kind in ("all", "one")}
        print("  %-28s %s" % (enc.label, "  ".join(
            "%s:%dB/%.2fdB" % ("/".join(map(str, t)), s, y) for t, s, y, _ in
            result["points"][enc.key])), file=sys.stderr, flush=True)
    stream = streams[found[0].key]
    stats = os.path.join(workdir, "psnr.txt")
    if found[0].key == "writer-rd":
        result["defaults"] = measure_defaults(tools, args, found, width, height, source,
                                              source_yuv, stream, stats, workdir)
    return result


def measure_defaults(tools, args, found, width, height, source, source_yuv, stream, stats,
                     workdir):
    """The writer at its defaults (its Quality) and ffmpeg at the scales it
    chose: speed with all threads and with one, size and PSNR."""
    writer = found[0]
    ffmpeg = next(e for e in found if e.key == "ffmpeg")
    other = os.path.join(workdir, "other.m1v")
    run(writer.command(tools, None, source, width, height, stream, False))
    with open(stream, "rb") as f:
        coded, types = stream_pictures(f.read())
    # Each type's scale: the one most of its slices start at.
    chosen = []
    for kind in "IPB":
        counts = {}
        for k, scales in coded:
            if k == kind:
                for q in scales:
                    counts[q] = counts.get(q, 0) + 1
        chosen.append(max(counts, key=counts.get) if counts else 8)
    pictures = measure_psnr(tools, stream, source_yuv, width, height, args.frames, stats)
    size = os.path.getsize(stream)
    luma = psnr_of(sum(p[0] for p in pictures) / len(pictures))
    groups = group_spreads([p[2] for p in pictures], types)
    # The four commands in turn in every run, so that the writer and ffmpeg
    # see about the same load of a shared machine; the best of each.
    best = {}
    for _ in range(args.runs):
        for one in (False, True):
            for name, enc, triple in (("writer", writer, None), ("ffmpeg", ffmpeg, tuple(chosen))):
                t = timed(enc.command(tools, triple, source, width, height, other, one))
                best[(name, one)] = min(t, best.get((name, one), t))
                if name == "writer" and not same_file(stream, other):
                    fail("the writer at its defaults writes other bytes on %s"
                         % ("one thread" if one else "all threads again"))
    speeds = {key: args.frames / t for key, t in best.items()}
    return {"scales": "/".join(map(str, chosen)), "bytes": size, "luma": luma,
            "spread": max(groups, default=0.0), "groups": groups, "speeds": speeds}


def same_file(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def fmt_bd(value):
    return "n/a" if value is None else "%+.1f %%" % value


def bd_pair(results, test, anchor):
    if not results["points"].get(test) or not results["points"].get(anchor):
        return "n/a"
    return " / ".join(fmt_bd(v) for v in bd_values(results, test, anchor))


def summary_table(all_results, found, frames, triples):
    writer = found[0].key
    anchors = [e for e in found[1:]]
    middle = "/".join(map(str, triples[len(triples) // 2]))
    lines = []
    head = ["size", "content"] + ["BD-rate vs %s (luma / all)" % e.label for e in anchors]
    head += ["P spread in a group (dB): %s" % ", ".join(e.key for e in found),
             "largest P spread over the scales (dB): %s" % ", ".join(e.key for e in found),
             "pictures/s all threads: %s" % ", ".join(e.key for e in found),
             "pictures/s one thread: %s" % ", ".join(e.key for e in found)]
    lines.append("| " + " | ".join(head) + " |")
    lines.append("|" + "---|" * len(head))
    for (size, content), results in all_results:
        row = [size, content] + [bd_pair(results, writer, e.key) for e in anchors]
        row.append(" / ".join("%.2f" % results["spread"][e.key] for e in found))
        worst = [worst_spread(results, e.key) for e in found]
        row.append(" / ".join(["%.2f (%s)" % (worst[0][1], worst[0][0])] +
                              ["%.2f" % spread for _, spread in worst[1:]]))
        row.append(" / ".join("%.0f" % results["speed"][e.key]["all"] for e in found))
        row.append(" / ".join("%.0f" % results["speed"][e.key]["one"] for e in found))
        lines.append("| " + " | ".join(row) + " |")
    if all("defaults" in r for _, r in all_results):
        lines.append("")
        lines.append("| size | content | writer's defaults: I/P/B scales | bytes | PSNR Y | "
                     "P spread (dB) | pictures/s writer all threads / ffmpeg default threads | "
                     "ratio | pictures/s writer one thread / ffmpeg one thread | ratio |")
        lines.append("|---|---|---|---|---|---|---|---|---|---|")
        for (size, content), results in all_results:
            d = results["defaults"]
            sp = d["speeds"]
            lines.append("| %s | %s | %s | %d | %.2f | %.2f | %.0f / %.0f | %.2fx | %.0f / %.0f "
                         "| %.2fx |" % (
                size, content, d["scales"], d["bytes"], d["luma"], d["spread"],
                sp[("writer", False)], sp[("ffmpeg", False)],
                sp[("writer", False)] / sp[("ffmpeg", False)],
                sp[("writer", True)], sp[("ffmpeg", True)],
                sp[("writer", True)] / sp[("ffmpeg", True)]))
    lines.append("")
    lines.append("BD-rate: %s against each, %% bits at equal PSNR (negative: fewer bits), %d "
                 "frames, scales I/P/B %s. P spread (the largest difference of luma PSNR "
                 "between two P pictures of a group, over every group) and speed at %s, the "
                 "writer's P spread at every scale too; the writer's defaults: "
                 "no scales given, ffmpeg at the scales the writer's slices start at. Speed is "
                 "wall time of the whole command (reading, converting and writing included), "
                 "best of the runs, the encoders in turn within each run; ffmpeg 'all "
                 "threads' is its default." %
                 (found[0].label, frames, ", ".join("/".join(map(str, t)) for t in triples),
                  middle))
    lines += [""] + targets(all_results, found)
    return "\n".join(lines)


def worst_spread(results, key):
    """(I/P/B, spread) of the scale where the P pictures of a group differ most."""
    triple, spread = max(results["spreads"][key], key=lambda ts: ts[1])
    return "/".join(map(str, triple)), spread


def bd_values(results, test, anchor):
    t = results["points"].get(test)
    a = results["points"].get(anchor)
    if not t or not a:
        return [None, None]
    return [bd_rate([(s, y) for _, s, y, _ in t], [(s, y) for _, s, y, _ in a]),
            bd_rate([(s, w) for _, s, _, w in t], [(s, w) for _, s, _, w in a])]


def targets(all_results, found):
    """The writer's targets, each with the cases that miss it."""
    writer = found[0].key
    checks = []

    def check(text, misses, cases):
        checks.append("- %s: %s" % (text, "met in all %d" % cases if not misses else
                                     "missed in %d of %d (%s)" % (len(misses), cases,
                                                                  ", ".join(misses))))

    for anchor, limit in (("ffmpeg", -15.0), ("ffmpeg-best", -5.0)):
        misses = []
        for (size, content), results in all_results:
            values = bd_values(results, writer, anchor)
            if any(v is None or v > limit for v in values):
                misses.append("%s %s %s" % (content, size, " / ".join(fmt_bd(v) for v in values)))
        check("luma and all-plane BD-rate at most %+.0f %% against %s" % (limit, anchor), misses,
              len(all_results))
    misses = []
    for (size, content), r in all_results:
        spreads = list(r["spreads"][writer])
        if "defaults" in r:
            spreads.append(("defaults", r["defaults"]["spread"]))
        over = ["%.2f dB at %s" % (v, "/".join(map(str, t)) if t != "defaults" else t)
                for t, v in spreads if v > 0.5]
        if over:
            misses.append("%s %s %s" % (content, size, ", ".join(over)))
    check("P pictures of a group within 0.5 dB, at every scale and at its defaults", misses,
          len(all_results))
    with_defaults = [(k, r) for k, r in all_results if "defaults" in r]
    if with_defaults:
        big = [(k, r) for k, r in with_defaults if k[0] == "1280x720"]
        misses = []
        for (size, content), r in big:
            sp = r["defaults"]["speeds"]
            ratio = sp[("writer", False)] / sp[("ffmpeg", False)]
            if ratio < 1.5:
                misses.append("%s %.2fx" % (content, ratio))
        if big:
            check("at its defaults, all threads at least 1.5x ffmpeg's default threads at "
                  "1280x720", misses, len(big))
        noisy = [(k, r) for k, r in with_defaults if k[1] == "noise"]
        misses = []
        for (size, content), r in noisy:
            sp = r["defaults"]["speeds"]
            ratio = sp[("writer", True)] / sp[("ffmpeg", True)]
            if ratio < 1.0:
                misses.append("%s %.2fx" % (size, ratio))
        if noisy:
            check("at its defaults, one thread at least 1.0x ffmpeg -threads 1 on noise", misses,
                  len(noisy))
    return ["Targets of %s:" % found[0].label, ""] + checks


def groups_table(all_results, found):
    """The writer's P spread in each group, at the middle scale and at its
    defaults."""
    key = found[0].key
    lines = ["| size | content | %s at | P spread of each group in display order (dB) |" % key,
             "|---|---|---|---|"]
    for (size, content), results in all_results:
        rows = [(results["middle"], group_spreads(*results["trace"][key]))]
        if "defaults" in results:
            rows.append(("its defaults", results["defaults"]["groups"]))
        for at, spreads in rows:
            lines.append("| %s | %s | %s | %s |" % (size, content, at,
                                                  " ".join("%.2f" % v for v in spreads)))
    return "\n".join(lines)


def points_table(all_results, found):
    lines = ["| size | content | encoder | I/P/B | bytes | PSNR Y | PSNR all |",
             "|---|---|---|---|---|---|---|"]
    for (size, content), results in all_results:
        for enc in found:
            for triple, nbytes, luma, whole in results["points"][enc.key]:
                lines.append("| %s | %s | %s | %s | %d | %.3f | %.3f |" % (
                    size, content, enc.label, "/".join(map(str, triple)), nbytes, luma, whole))
    return "\n".join(lines)


def write_svgs(all_results, found, outdir, stem):
    names = []
    for (size, content), results in all_results:
        parts = []
        for n, (column, ylabel) in enumerate(((2, "luma PSNR (dB)"), (3, "all-plane PSNR (dB)"))):
            series = []
            for k, enc in enumerate(found):
                frames = results["frames"]
                pts = [(p[1] * 8 * RATE / frames / 1000.0, p[column])
                       for p in results["points"][enc.key]]
                series.append((enc.label, pts, COLOURS[k % len(COLOURS)]))
            parts += svg_panel(n * 480, 0, 480, 360, series, "%s %s" % (content, size),
                               "kbit/s at %d fps" % RATE, ylabel)
        # The second group's pictures, or the first when there is one.
        key0 = found[0].key
        types = results["trace"][key0][1]
        starts = [k for k, t in enumerate(types) if t == "I"] + [len(types)]
        g = 1 if len(starts) > 2 else 0
        a, b = starts[g], starts[g + 1]
        series = []
        for k, enc in enumerate(found):
            psnrs = results["trace"][enc.key][0]
            series.append((enc.label, [(x, psnrs[x]) for x in range(a, b)],
                           COLOURS[k % len(COLOURS)]))
        marks = [(x, types[x]) for x in range(a, b)]
        parts += svg_panel(960, 0, 480, 360, series, "pictures %d-%d, scales %s" % (
            a, b - 1, results["middle"]), "picture (display order)", "luma PSNR (dB)", marks)
        name = "%s-%s-%s.svg" % (stem, content, size)
        with open(os.path.join(outdir, name), "w") as f:
            f.write(svg_document(1440, 360, parts))
        names.append(((size, content), name))
    return names


class Tools:
    pass


def processors_of_run():
    """The processors this run may use (the writer's and ffmpeg's 'all
    threads' take as many), and the machine's when fewer."""
    machine = os.cpu_count() or 0
    try:
        allowed = len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        allowed = machine
    if allowed < machine:
        return "%d of the machine's %d processors" % (allowed, machine)
    return "%d processors" % machine


def ffmpeg_version(tools):
    words = run([tools.ffmpeg, "-version"]).stdout.decode().split()
    return words[2] if len(words) > 2 else "?"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true",
                        help="640x480, 49 frames, scales %s, one timing run; prints the "
                             "tables and writes nothing unless --out is given"
                             % ",".join(QUICK_SCALES))
    parser.add_argument("--encoder", default=os.environ.get(
        "REELCAST_ENCODE", os.path.join(ROOT, "build", "reelcast-encode")))
    parser.add_argument("--ffmpeg", default="ffmpeg")
    parser.add_argument("--octave", default="octave-cli")
    parser.add_argument("--contents", default=",".join(CONTENTS))
    parser.add_argument("--sizes", help="default 640x480,1280x720 (--quick: 640x480)")
    parser.add_argument("--frames", type=int, help="default 241 (--quick: 49)")
    parser.add_argument("--scales", help="I/P/B triples, comma-separated, at least four")
    parser.add_argument("--runs", type=int, help="timing runs, best kept (default 3; --quick 1)")
    parser.add_argument("--jobs", type=int, default=4,
                        help="encodes measured at once for the points (default 4); the speed "
                             "is measured one command at a time")
    parser.add_argument("--out", help="directory for the tables and SVGs "
                                      "(default bench/results; none with --quick)")
    parser.add_argument("--readme", action="store_true",
                        help="replace README's summary with this run's")
    args = parser.parse_args()

    args.sizes = args.sizes or ("640x480" if args.quick else "640x480,1280x720")
    args.frames = args.frames or (49 if args.quick else 241)
    args.runs = args.runs or (1 if args.quick else 3)
    triples = [parse_triple(t) for t in
               (args.scales or ",".join(QUICK_SCALES if args.quick else SCALES)).split(",")]
    if len(triples) < 4:
        fail("a Bjontegaard rate needs four scale triples or more")
    outdir = args.out or (None if args.quick else os.path.join(ROOT, "bench", "results"))
    contents = args.contents.split(",")
    for c in contents:
        if c not in CONTENTS:
            fail("no content %s (there are %s)" % (c, ", ".join(CONTENTS)))
    sizes = []
    for s in args.sizes.split(","):
        m = re.fullmatch(r"(\d+)x(\d+)", s)
        if not m or int(m.group(1)) % 16 or int(m.group(2)) % 16:
            fail("a size is WIDTHxHEIGHT, multiples of 16, not " + s)
        sizes.append((int(m.group(1)), int(m.group(2))))

    tools = Tools()
    tools.encoder = args.encoder
    tools.ffmpeg = shutil.which(args.ffmpeg) or fail("no " + args.ffmpeg)
    tools.octave = shutil.which(args.octave) or fail("no " + args.octave)
    if not os.access(tools.encoder, os.X_OK):
        fail("no encoder at %s (make build, or --encoder)" % tools.encoder)
    found = encoders(tools)

    load = os.getloadavg()[0]
    processors = processors_of_run()
    started = time.perf_counter()
    all_results = []
    workdir = tempfile.mkdtemp(prefix="rc-quality-")
    try:
        for width, height in sizes:
            for content in contents:
                print("%s %dx%d" % (content, width, height), file=sys.stderr, flush=True)
                results = measure_content(tools, args, content, width, height, workdir, found,
                                          triples)
                results["frames"] = args.frames
                results["middle"] = "/".join(map(str, triples[len(triples) // 2]))
                all_results.append((("%dx%d" % (width, height), content), results))
    finally:
        shutil.rmtree(workdir, ignore_errors=True)
    minutes = (time.perf_counter() - started) / 60

    summary = summary_table(all_results, found, args.frames, triples)
    points = points_table(all_results, found)
    print(summary)
    print()
    print(points)
    print()
    print(groups_table(all_results, found))
    if outdir is None:
        return
    os.makedirs(outdir, exist_ok=True)
    stem = datetime.date.today().isoformat() + "-quality"
    svgs = write_svgs(all_results, found, outdir, stem)
    commit = subprocess.run(["git", "-C", ROOT, "rev-parse", "--short", "HEAD"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout.decode().strip()
    with open(os.path.join(outdir, stem + ".md"), "w") as f:
        f.write("# Rate and distortion, %s (commit %s)\n\n" % (
            datetime.datetime.utcnow().strftime("%Y-%m-%d %H:%M UTC"), commit or "unknown"))
        f.write("`python3 bench/quality.py %s` on %s (load average %.1f at the start, %.1f at "
                "the end), %.1f minutes, ffmpeg %s.\n\n" % (
                    " ".join(sys.argv[1:]), processors, load, os.getloadavg()[0], minutes,
                    ffmpeg_version(tools)))
        f.write(summary + "\n\n## Every point\n\n" + points + "\n\n## P spread of each group\n\n"
                + groups_table(all_results, found) + "\n\n## Plots\n\n")
        for (size, content), name in svgs:
            f.write("![%s %s](%s)\n\n" % (content, size, name))
    print("wrote %s" % os.path.join(outdir, stem + ".md"), file=sys.stderr)
    if args.readme:
        readme = os.path.join(ROOT, "README.md")
        with open(readme) as f:
            text = f.read()
        if README_BEGIN in text and README_END in text:
            head, rest = text.split(README_BEGIN, 1)
            _, tail = rest.split(README_END, 1)
        else:
            # A section of its own at the end of the benchmarks.
            at = text.find("\n## ", text.find("\n## Benchmarks") + 1)
            if "\n## Benchmarks" not in text or at < 0:
                fail("README.md has no benchmark section to put the summary in")
            head = text[:at + 1] + (
                "### Rate and distortion against ffmpeg\n\n"
                "`bench/quality.py` (see bench/README.md) encodes five movies anyone can make "
                "again (ffmpeg's testsrc2, testsrc2 with noise, a pan over a photograph of "
                "Debian's mate-backgrounds, a plot Octave draws, ffmpeg's life) at 640x480 and "
                "1280x720 through the writer (`reelcast-encode --stream`, rd and classic "
                "decisions) and ffmpeg's mpeg1video held at the same quantizer scales (its "
                "default options and its best ones), and measures PSNR against ffmpeg's "
                "yuv420p of the source, Bjontegaard rates, and speed:\n\n")
            tail = "\n" + text[at:]
        block = "%s\n%s\n\nMeasured %s by `python3 bench/quality.py %s` (commit %s) on %s " \
                "shared with other work (load average %.1f at the start), in %.1f minutes: " \
                "every point and the plots in bench/results/%s.md.\n%s" % (
                    README_BEGIN, summary, datetime.date.today().isoformat(),
                    " ".join(sys.argv[1:]), commit, processors, load, minutes, stem, README_END)
        with open(readme, "w") as f:
            f.write(head + block + tail)


if __name__ == "__main__":
    main()
