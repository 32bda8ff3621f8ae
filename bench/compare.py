#!/usr/bin/env python3
"""Compares reelcast-encode with ffmpeg's MPEG-1 video encoder.

For each resolution the script renders the same RGB24 frames once (an
ffmpeg lavfi source), then encodes them with reelcast-encode (for every P and
B search pair asked for) and with ffmpeg's mpeg1video encoder at the same
quantizer scales, and reports for each:

  * pictures per second: wall time of the whole command, reading the raw
    frames from a file and writing the stream, best of --runs runs (a
    configuration whose first run takes longer than --slow seconds is run
    once);
  * bits per picture: the size of the elementary stream, headers included;
  * luma PSNR: both streams are decoded by ffmpeg, and their Y planes are
    compared with the luma of the source computed with reelcast's own RGB to
    Y arithmetic, trunc(((0.299 R + 0.587 G) + 0.114 B) * 219 / 255 + 16) in
    double precision (ffmpeg's geq filter, nearest-sample, evaluates exactly
    this expression). It is the PSNR of the mean squared error over all
    pictures (ffmpeg's psnr filter, "average").

ffmpeg gets the quantizer scales through its rate control: -rc_override fixes
the P scale (in lambda units, 118 per step) for every picture, and negative
-i_qfactor/-b_qfactor derive the I and B scales from it (I = 0.8 P,
B = 2.5 P); -qdiff 31 lifts the limit on changes between pictures. With the
defaults 8/10/25 the decoder sees quantiser_scale 8, 10 and 25 in every
macroblock of the I, P and B pictures of both streams, which the script
checks. (-qscale:v would give every picture type the same scale.)

With --scaling the script measures thread scaling instead: reelcast at 1,
2, 4, 8 and all threads (the processors of its CPU affinity) against ffmpeg
with -threads 1 and with its default threads, at every resolution, on every
source of --scaling-sources (testsrc2, and testsrc2 with noise added, where
the motion searches work hard), with original and with decoded references,
default options otherwise. The reelcast streams of every thread count are
checked to be byte-identical. ffmpeg's start-up (its one-picture run) is
subtracted and shown. As many one-thread encoders as the largest thread
count, started at once on the same pictures, show what the machine gives
independent work (its memory and caches shared). The table goes to <date>-threads.md and the plot of
pictures per second against threads to threads.svg.

With --baseline OTHER the script measures a change instead: OTHER (a
reelcast-encode built before it) and --encoder (after it) code the same
pictures in turn, round after round, at one thread and at all threads, on
every source of --scaling-sources, at every resolution, with original and
with decoded references; every pair of streams is checked to be
byte-identical, and the table (<date>-before-after.md) gives each one's
pictures per second and after / before.

Standard library only. gnuplot draws the speed plot when it is installed;
the thread plot is written as SVG directly.
"""

import argparse
import datetime
import os
import platform
import re
import shutil
import subprocess
import sys
import tempfile
import time

P_SEARCHES = ["logarithmic", "subsample", "exhaustive"]
B_SEARCHES = ["cross2", "simple", "exhaustive"]
DEFAULT_PAIR = ("logarithmic", "cross2")
RESOLUTIONS = [(352, 288), (640, 480), (1280, 720)]
SCALING_RESOLUTIONS = [(640, 480), (1280, 720), (1920, 1080)]
QP2LAMBDA = 118  # ffmpeg's lambda units per quantizer step
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# reelcast's luma of an RGB pixel, as an ffmpeg expression.
LUMA_EXPRESSION = "trunc(((0.299*r(X,Y)+0.587*g(X,Y))+0.114*b(X,Y))*219/255+16)"


def fail(message):
    sys.exit("compare.py: " + message)


def run(command, **kwargs):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            **kwargs)
    if result.returncode != 0:
        fail("command failed (%d): %s\n%s" % (result.returncode, " ".join(command),
                                              result.stderr[-2000:]))
    return result


def parse_size(text):
    m = re.fullmatch(r"(\d+)x(\d+)", text)
    if not m:
        fail("sizes are WIDTHxHEIGHT, not " + text)
    return int(m.group(1)), int(m.group(2))


def size_text(size):
    return "%dx%d" % size


class Bench:
    def __init__(self, args, workdir):
        self.args = args
        self.workdir = workdir
        self.ffmpeg = args.ffmpeg

    def path(self, name):
        return os.path.join(self.workdir, name)

    # ---- Sources -------------------------------------------------------------

    def make_source(self, size, source=None):
        """Renders the RGB24 frames and reelcast's luma of them, once."""
        w, h = size
        source = source or self.args.source
        # The lavfi source with its size: filters after the source's name
        # (testsrc2,noise=...) come after the size.
        name, _, filters = source.partition(",")
        graph = "%s=size=%dx%d:rate=30%s" % (name, w, h, "," + filters if filters else "")
        tag = re.sub(r"[^A-Za-z0-9]+", "-", source)
        rgb = self.path("source-%s-%dx%d.rgb" % ((tag,) + size))
        luma = self.path("source-%s-%dx%d.y" % ((tag,) + size))
        if not os.path.exists(rgb):
            run([self.ffmpeg, "-nostdin", "-v", "error", "-f", "lavfi",
                 "-i", graph,
                 "-frames:v", str(self.args.frames), "-f", "rawvideo", "-pix_fmt", "rgb24",
                 "-y", rgb])
        if os.path.getsize(rgb) != w * h * 3 * self.args.frames:
            fail("%s does not hold %d frames" % (rgb, self.args.frames))
        if not os.path.exists(luma):
            run([self.ffmpeg, "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgb24",
                 "-s", size_text(size), "-r", "30", "-i", rgb,
                 "-vf", "format=gbrp,geq=r='%s':g='0':b='0':interpolation=nearest,"
                        "extractplanes=r" % LUMA_EXPRESSION,
                 "-f", "rawvideo", "-pix_fmt", "gray", "-y", luma])
        return rgb, luma

    # ---- Encoders ------------------------------------------------------------

    def ours_command(self, size, rgb, out, pair, threads=None, reference=None):
        command = [self.args.encoder, "-q", "-s", size_text(size), "--psearch", pair[0],
                   "--bsearch", pair[1], "--qscale-i", "8", "--qscale-p", "10", "--qscale-b", "25"]
        if threads is not None:
            command += ["--threads", str(threads)]
        if reference is not None:
            command += ["--reference", reference]
        return command + self.args.encoder_options.split() + [rgb, out]

    def ffmpeg_command(self, size, rgb, out, threads="1"):
        n = self.args.frames
        return [self.ffmpeg, "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "rgb24",
                "-s", size_text(size), "-r", "30", "-i", rgb,
                "-c:v", "mpeg1video"] + (["-threads", threads] if threads else []) + [
                "-g", "12", "-bf", "2",
                "-rc_override", "0,%d,%d" % (n - 1, 10 * QP2LAMBDA),
                "-i_qfactor", "-0.8", "-i_qoffset", "0", "-b_qfactor", "-2.5", "-b_qoffset", "0",
                "-qdiff", "31", "-f", "mpeg1video", "-y", out]

    def timed(self, command):
        """Best wall time of the command, and the number of runs."""
        best = None
        runs = 0
        while runs < self.args.runs:
            start = time.perf_counter()
            run(command)
            elapsed = time.perf_counter() - start
            runs += 1
            best = elapsed if best is None else min(best, elapsed)
            if runs == 1 and elapsed > self.args.slow:
                break
        return best, runs

    def timed_in_turn(self, commands):
        """Best wall time of each command, the commands run in turn round
        after round, so that all see the machine in the same state."""
        best = [None] * len(commands)
        for _ in range(self.args.runs):
            for i, command in enumerate(commands):
                start = time.perf_counter()
                run(command)
                elapsed = time.perf_counter() - start
                best[i] = elapsed if best[i] is None else min(best[i], elapsed)
        return best

    def side_by_side(self, commands):
        """Best wall time of the commands all started at once and all
        finished, and the number of runs."""
        best = None
        runs = 0
        while runs < self.args.runs:
            start = time.perf_counter()
            children = [subprocess.Popen(c, stdout=subprocess.DEVNULL) for c in commands]
            codes = [child.wait() for child in children]
            elapsed = time.perf_counter() - start
            if any(codes):
                fail("a side-by-side run failed: " + " ".join(commands[0]))
            runs += 1
            best = elapsed if best is None else min(best, elapsed)
            if runs == 1 and elapsed > self.args.slow:
                break
        return best, runs

    def startup(self, size, rgb, threads="1"):
        """Wall time of ffmpeg for one picture: mostly its start-up."""
        command = self.ffmpeg_command(size, rgb, self.path("one.m1v"), threads)
        command[command.index("-i") + 1:command.index("-i") + 1] = []
        at = command.index("-c:v")
        command[at:at] = ["-frames:v", "1"]
        seconds, _ = self.timed(command)
        return seconds

    # ---- Measures ------------------------------------------------------------

    def psnr(self, stream, luma, size):
        # Over the region reelcast codes, multiples of 16 (1920x1072 of a
        # 1920x1080 source), for every stream.
        crop = "crop=%d:%d:0:0" % (size[0] & ~15, size[1] & ~15)
        stats = self.path("psnr.txt")
        result = run([self.ffmpeg, "-nostdin", "-v", "info", "-i", stream,
                      "-f", "rawvideo", "-pix_fmt", "gray", "-s", size_text(size), "-r", "30",
                      "-i", luma, "-lavfi",
                      "[0:v]extractplanes=y,%s,setpts=N/(30*TB)[a];[1:v]%s,setpts=N/(30*TB)[b];"
                      "[a][b]psnr=stats_file=%s" % (crop, crop, stats), "-f", "null", "-"])
        m = re.search(r"PSNR y:\S+ average:(\S+)", result.stderr)
        if not m:
            fail("no PSNR in ffmpeg's output:\n" + result.stderr[-2000:])
        with open(stats) as f:
            pictures = sum(1 for line in f if line.strip())
        if pictures != self.args.frames:
            fail("%s decodes to %d pictures, not %d" % (stream, pictures, self.args.frames))
        return float(m.group(1))

    def quantizers(self, stream):
        """quantiser_scale values the decoder sees, by picture type."""
        result = run([self.ffmpeg, "-nostdin", "-v", "debug", "-debug", "qp", "-i", stream,
                      "-f", "null", "-"])
        seen = {}
        kind = None
        for line in result.stderr.splitlines():
            m = re.search(r"New frame, type: (\w)", line)
            if m:
                kind = m.group(1)
                continue
            m = re.match(r"\[mpeg1video @ [^]]*\] (\d+)$", line)
            if kind and m:
                row = m.group(1)
                # Two digits a macroblock: the decoder's qscale, twice the
                # quantiser_scale of MPEG-1.
                for i in range(0, len(row) - 1, 2):
                    seen.setdefault(kind, set()).add(int(row[i:i + 2]) // 2)
        return seen

    def measure(self, name, command, stream, luma, size, timing=None):
        seconds, runs = timing if timing else self.timed(command)
        bits = os.path.getsize(stream) * 8 / self.args.frames
        return {"name": name, "seconds": seconds, "runs": runs,
                "fps": self.args.frames / seconds, "bits": bits,
                "psnr": self.psnr(stream, luma, size), "q": self.quantizers(stream)}


def quantizer_text(q):
    return " ".join("%s %s" % (t, "/".join(str(v) for v in sorted(q[t])))
                    for t in "IPB" if t in q)


def cpu_model():
    try:
        info = subprocess.run(["lscpu"], stdout=subprocess.PIPE, text=True).stdout
    except OSError:
        return platform.processor()
    m = re.search(r"^Model name:\s*(.*)$", info, re.M)
    return m.group(1) if m else platform.processor()


def machine_lines(encoder):
    lines = []
    try:
        info = subprocess.run(["lscpu"], stdout=subprocess.PIPE, text=True).stdout
        fields = dict(re.findall(r"^([^:\n]+):\s*(.*)$", info, re.M))
        cores = fields.get("CPU(s)", "?")
        per_core = fields.get("Thread(s) per core", "?")
        sockets = fields.get("Socket(s)", "?")
        lines.append("CPU: %s; %s logical CPUs (%s socket(s), %s thread(s) per core)"
                     % (fields.get("Model name", "?"), cores, sockets, per_core))
    except OSError:
        lines.append("CPU: %s" % platform.processor())
    lines.append("System: %s %s" % (platform.system(), platform.release()))
    version = subprocess.run([shutil.which("ffmpeg") or "ffmpeg", "-version"],
                             stdout=subprocess.PIPE, text=True).stdout.splitlines()
    lines.append("ffmpeg: " + (version[0] if version else "?"))
    build_type = "?"
    cache = os.path.join(os.path.dirname(os.path.abspath(encoder)), "CMakeCache.txt")
    if os.path.exists(cache):
        with open(cache) as f:
            m = re.search(r"^CMAKE_BUILD_TYPE:\w+=(.*)$", f.read(), re.M)
            if m:
                # The project builds RelWithDebInfo when no type is given.
                build_type = m.group(1) or "RelWithDebInfo (the default)"
    # The revision of the tree the encoder was built in (a build directory
    # inside its clone or worktree).
    tree = os.path.dirname(os.path.abspath(encoder))
    commit = subprocess.run(["git", "-C", tree, "rev-parse", "--short", "HEAD"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    dirty = subprocess.run(["git", "-C", tree, "status", "--porcelain", "--untracked-files=no"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    revision = commit.stdout.strip() or "?"
    if dirty.stdout.strip():
        revision += " with uncommitted changes"
    lines.append("reelcast-encode: %s, build type %s, revision %s" % (encoder, build_type, revision))
    return lines


def plot(results, resolutions, pairs, png, workdir, title):
    gnuplot = shutil.which("gnuplot")
    if not gnuplot:
        print("compare.py: gnuplot is not installed: no plot", file=sys.stderr)
        return False
    data = os.path.join(workdir, "speed.dat")
    # ffmpeg in black; reelcast coloured by P search, dashed by B search.
    colours = {"logarithmic": "#1f77b4", "subsample": "#ff7f0e", "exhaustive": "#2ca02c"}
    dashes = {"cross2": 1, "simple": 2, "exhaustive": 3}
    points = {"cross2": 7, "simple": 9, "exhaustive": 5}
    series = [("ffmpeg", "ffmpeg mpeg1video", "lc rgb 'black' lw 3 dt 1 pt 4")] + [
        (pair, "reelcast %s / %s" % pair,
         "lc rgb '%s' lw 2 dt %d pt %d" % (colours[pair[0]], dashes[pair[1]], points[pair[1]]))
        for pair in pairs]
    with open(data, "w") as f:
        for key, _, _ in series:
            for i, size in enumerate(resolutions):
                r = results.get((size, key))
                if r:
                    f.write("%d %g\n" % (i, r["fps"]))
            f.write("\n\n")
    tics = ", ".join('"%s" %d' % (size_text(s), i) for i, s in enumerate(resolutions))
    plots = ", ".join("'%s' index %d using 1:2 with linespoints %s title '%s'"
                      % (data, i, style, name) for i, (_, name, style) in enumerate(series))
    script = "\n".join([
        "set terminal pngcairo size 1100,700 noenhanced font 'sans,10'",
        "set output '%s'" % png,
        "set title 'Pictures per second against resolution (%s)'" % title,
        "set xlabel 'resolution'",
        "set ylabel 'pictures per second (log scale)'",
        "set logscale y",
        "set grid ytics mytics xtics",
        "set xtics (%s)" % tics,
        "set xrange [-0.2:%g]" % (len(resolutions) - 0.8),
        "set key outside right top box",
        "plot " + plots,
    ])
    result = subprocess.run([gnuplot], input=script, text=True, stderr=subprocess.PIPE)
    if result.returncode != 0:
        print("compare.py: gnuplot failed:\n" + result.stderr, file=sys.stderr)
        return False
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--encoder", default=os.environ.get(
        "REELCAST_ENCODE", os.path.join(ROOT, "build", "reelcast-encode")),
        help="reelcast-encode to measure (default: $REELCAST_ENCODE or build/reelcast-encode)")
    parser.add_argument("--ffmpeg", default="ffmpeg")
    parser.add_argument("--frames", type=int, default=None,
                        help="pictures a resolution (default 61, 241 with --scaling: 1 + a "
                             "multiple of 3, so that reelcast uses the IBBPBB pattern, as "
                             "ffmpeg -bf 2 does)")
    parser.add_argument("--scaling", action="store_true",
                        help="measure thread scaling (see above) instead of the search pairs")
    parser.add_argument("--scaling-sources", default="testsrc2;testsrc2,noise=alls=20:allf=t",
                        help="lavfi sources of --scaling, separated by ';'")
    parser.add_argument("--baseline", default=None,
                        help="a reelcast-encode built before a change: measure it against "
                             "--encoder (see above) instead")
    parser.add_argument("--encoder-options", default="",
                        help="more reelcast-encode options for every run, separated by spaces "
                             "(e.g. '--stream --decisions classic' for the writer's reader)")
    parser.add_argument("--thread-counts", default="1,2,4,8,all",
                        help="reelcast thread counts of --scaling ('all': its CPU affinity)")
    parser.add_argument("--runs", type=int, default=3, help="runs a measurement, the best counts")
    parser.add_argument("--slow", type=float, default=20.0,
                        help="a configuration whose first run takes longer is run once")
    parser.add_argument("--resolutions", default=",".join(size_text(s) for s in RESOLUTIONS))
    parser.add_argument("--pairs-at", default=None,
                        help="resolutions at which every P/B search pair is measured "
                             "(default: all; 'none' for the default pair only)")
    parser.add_argument("--source", default="testsrc2", help="ffmpeg lavfi source")
    parser.add_argument("--results", default=os.path.join(ROOT, "bench", "results"),
                        help="directory of the table (<date>.md) and the plot (speed.png)")
    parser.add_argument("--workdir", default=None,
                        help="keeps the frames and streams here (default: a temporary directory)")
    args = parser.parse_args()
    if args.frames is None:
        args.frames = 241 if args.scaling or args.baseline else 61
    if (args.scaling or args.baseline) and args.resolutions == ",".join(size_text(s) for s in RESOLUTIONS):
        args.resolutions = ",".join(size_text(s) for s in SCALING_RESOLUTIONS)

    if not os.access(args.encoder, os.X_OK):
        fail("no reelcast-encode at %s: build it (make build) or give --encoder" % args.encoder)
    if args.baseline and not os.access(args.baseline, os.X_OK):
        fail("no reelcast-encode at %s (--baseline)" % args.baseline)
    if not shutil.which(args.ffmpeg):
        fail("ffmpeg not found")
    if args.frames < 2:
        fail("--frames must be at least 2")
    resolutions = [parse_size(t) for t in args.resolutions.split(",")]
    if args.pairs_at is None:
        pairs_at = set(resolutions)
    elif args.pairs_at == "none":
        pairs_at = set()
    else:
        pairs_at = {parse_size(t) for t in args.pairs_at.split(",")}

    workdir = args.workdir or tempfile.mkdtemp(prefix="reelcast-compare-")
    os.makedirs(workdir, exist_ok=True)
    try:
        if args.baseline:
            report_before_after(args, resolutions, Bench(args, workdir))
        elif args.scaling:
            report_scaling(args, resolutions, Bench(args, workdir))
        else:
            report(args, resolutions, pairs_at, Bench(args, workdir))
    finally:
        if not args.workdir:
            shutil.rmtree(workdir, ignore_errors=True)


def report(args, resolutions, pairs_at, bench):
    all_pairs = [(p, b) for p in P_SEARCHES for b in B_SEARCHES]
    results = {}
    for size in resolutions:
        rgb, luma = bench.make_source(size)
        out = bench.path("ffmpeg-%s.m1v" % size_text(size))
        ours = bench.path("reelcast-%s-%s-%s.m1v" % ((size_text(size),) + DEFAULT_PAIR))
        print("%s ffmpeg and reelcast %s/%s in turn ..." % ((size_text(size),) + DEFAULT_PAIR),
              file=sys.stderr, flush=True)
        commands = [bench.ffmpeg_command(size, rgb, out),
                    bench.ours_command(size, rgb, ours, DEFAULT_PAIR, 1)]
        seconds = bench.timed_in_turn(commands)
        results[(size, "ffmpeg")] = bench.measure(
            "ffmpeg", commands[0], out, luma, size, (seconds[0], args.runs))
        results[(size, DEFAULT_PAIR)] = bench.measure(
            "reelcast", commands[1], ours, luma, size, (seconds[1], args.runs))
        results[(size, "ffmpeg")]["startup"] = bench.startup(size, rgb)
        pairs = all_pairs if size in pairs_at else []
        for pair in pairs:
            if pair == DEFAULT_PAIR:
                continue
            out = bench.path("reelcast-%s-%s-%s.m1v" % (size_text(size), pair[0], pair[1]))
            print("%s reelcast %s/%s ..." % (size_text(size), pair[0], pair[1]),
                  file=sys.stderr, flush=True)
            results[(size, pair)] = bench.measure(
                "reelcast", bench.ours_command(size, rgb, out, pair, 1), out, luma, size)

    # ---- The table -----------------------------------------------------------
    today = datetime.date.today().isoformat()
    lines = ["# reelcast-encode against ffmpeg mpeg1video, %s" % today, ""]
    lines += ["* " + line for line in machine_lines(args.encoder)]
    lines += [
        "* Frames: %d pictures of ffmpeg's lavfi %s source a resolution, RGB24, read from a file."
        % (args.frames, args.source),
        "* reelcast-encode: one thread (`--threads 1`, as ffmpeg), quantizer scales I/P/B "
        "8/10/25, search range 10 pixels, original pictures as references; IBBPBB pattern (%d pictures)." % args.frames,
        "* ffmpeg: `%s`." % " ".join(
            a if not a.startswith("/") else os.path.basename(a)
            for a in bench.ffmpeg_command((0, 0), "frames.rgb", "out.m1v")).replace(
                "-s 0x0", "-s WxH"),
        "* Pictures per second: wall time of the whole command, best of %d runs. ffmpeg and "
        "reelcast with the default searches run in turn, round after round, so that both see "
        "the machine in the same state; every other search pair runs after them (once when its "
        "first run takes more than %g s; the runs column says how many)." % (args.runs, args.slow),
        "* Bits per picture: stream size / pictures, headers included.",
        "* PSNR: luma only, decoded by ffmpeg, against the source luma computed with reelcast's "
        "RGB to Y arithmetic; PSNR of the mean squared error over all pictures.",
        "* Ratio: reelcast pictures per second / ffmpeg pictures per second.",
        "* ffmpeg pict/s less start-up: the pictures over ffmpeg's wall time less the wall time "
        "of a one-picture run (%s), for reference only; reelcast-encode starts in about a "
        "millisecond." % ", ".join("%.3f s at %s" % (results[(s, "ffmpeg")]["startup"],
                                                      size_text(s)) for s in resolutions),
        "",
        "## Default searches (logarithmic P, cross2 B) at every resolution",
        "",
        "| Resolution | reelcast pict/s | ffmpeg pict/s | ratio | ffmpeg pict/s less start-up "
        "| reelcast bits/pict | ffmpeg bits/pict | reelcast PSNR-Y dB | ffmpeg PSNR-Y dB |",
        "|---|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for size in resolutions:
        ours = results[(size, DEFAULT_PAIR)]
        ff = results[(size, "ffmpeg")]
        net = ff["seconds"] - ff["startup"]
        lines.append("| %s | %.1f | %.1f | %.2f | %s | %.0f | %.0f | %.2f | %.2f |" % (
            size_text(size), ours["fps"], ff["fps"], ours["fps"] / ff["fps"],
            "%.1f" % (args.frames / net) if net > 0 else "-", ours["bits"], ff["bits"],
            ours["psnr"], ff["psnr"]))
    for size in resolutions:
        if size not in pairs_at:
            continue
        ff = results[(size, "ffmpeg")]
        lines += [
            "", "## Every search pair at %s" % size_text(size), "",
            "ffmpeg: %.1f pictures/s, %.0f bits/picture, PSNR-Y %.2f dB." % (
                ff["fps"], ff["bits"], ff["psnr"]),
            "",
            "| P search | B search | pict/s | runs | ratio to ffmpeg | bits/pict | PSNR-Y dB |",
            "|---|---|---:|---:|---:|---:|---:|",
        ]
        for pair in all_pairs:
            r = results[(size, pair)]
            lines.append("| %s | %s | %.2f | %d | %.3f | %.0f | %.2f |" % (
                pair[0], pair[1], r["fps"], r["runs"], r["fps"] / ff["fps"], r["bits"],
                r["psnr"]))
    lines += ["", "## Quantizer scales seen by the decoder", ""]
    seen = {}
    for key, r in sorted(results.items(), key=lambda kv: str(kv[0])):
        seen.setdefault((r["name"], quantizer_text(r["q"])), 0)
        seen[(r["name"], quantizer_text(r["q"]))] += 1
    for (name, text), count in sorted(seen.items()):
        lines.append("* %s: %s (%d stream%s)" % (name, text, count, "s" if count > 1 else ""))
    table = "\n".join(lines) + "\n"

    os.makedirs(args.results, exist_ok=True)
    md = os.path.join(args.results, today + ".md")
    with open(md, "w") as f:
        f.write(table)
    print(table)
    print("table: " + md, file=sys.stderr)

    plot_pairs = [p for p in all_pairs if all((s, p) in results for s in resolutions)]
    png = os.path.join(args.results, "speed.png")
    title = "%d pictures, wall time, best of runs; %s" % (args.frames, cpu_model())
    if plot(results, resolutions, plot_pairs or [DEFAULT_PAIR], png, bench.workdir, title):
        print("plot: " + png, file=sys.stderr)


def affinity_count():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def svg_plot(series, counts, path, title):
    """Pictures per second (log scale) against threads, one line a series:
    series is a list of (name, colour, dash, {threads: fps})."""
    width, height, left, right, top, bottom = 1000, 620, 70, 330, 40, 50
    values = [v for _, _, _, points in series for v in points.values() if v > 0]
    if not values:
        return False
    import math
    low = 10 ** math.floor(math.log10(min(values)))
    high = 10 ** math.ceil(math.log10(max(values)))
    xs = sorted(counts)

    def x_of(t):
        return left + (width - left - right) * (math.log2(t) - math.log2(xs[0])) / max(
            1e-9, math.log2(xs[-1]) - math.log2(xs[0]))

    def y_of(v):
        return top + (height - top - bottom) * (1 - (math.log10(v) - math.log10(low)) /
                                                 (math.log10(high) - math.log10(low)))
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
           'font-family="sans-serif" font-size="12">' % (width, height),
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="%d" y="20" font-size="14">%s</text>' % (left, title)]
    decade = low
    while decade <= high:
        for k in range(1, 10):
            v = decade * k
            if v > high:
                break
            y = y_of(v)
            out.append('<line x1="%d" x2="%d" y1="%.1f" y2="%.1f" stroke="%s"/>' % (
                left, width - right, y, y, "#bbb" if k == 1 else "#eee"))
            if k == 1:
                out.append('<text x="%d" y="%.1f" text-anchor="end">%g</text>' % (
                    left - 6, y + 4, v))
        decade *= 10
    for t in xs:
        x = x_of(t)
        out.append('<line x1="%.1f" x2="%.1f" y1="%d" y2="%d" stroke="#ddd"/>' % (
            x, x, top, height - bottom))
        out.append('<text x="%.1f" y="%d" text-anchor="middle">%d</text>' % (
            x, height - bottom + 18, t))
    out.append('<text x="%d" y="%d" text-anchor="middle">threads</text>' % (
        (left + width - right) // 2, height - 12))
    out.append('<text x="16" y="%d" transform="rotate(-90 16 %d)" text-anchor="middle">'
               'pictures per second (log scale)</text>' % (height // 2, height // 2))
    for i, (name, colour, dash, points) in enumerate(series):
        pts = [(x_of(t), y_of(v)) for t, v in sorted(points.items()) if v > 0]
        if len(pts) > 1:
            out.append('<polyline fill="none" stroke="%s" stroke-width="2" stroke-dasharray="%s" '
                       'points="%s"/>' % (colour, dash, " ".join("%.1f,%.1f" % p for p in pts)))
        for px, py in pts:
            out.append('<circle cx="%.1f" cy="%.1f" r="3" fill="%s"/>' % (px, py, colour))
        ly = top + 16 * i + 10
        out.append('<line x1="%d" x2="%d" y1="%d" y2="%d" stroke="%s" stroke-width="2" '
                   'stroke-dasharray="%s"/>' % (width - right + 15, width - right + 45, ly, ly,
                                                colour, dash))
        out.append('<text x="%d" y="%d">%s</text>' % (width - right + 50, ly + 4, name))
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")
    return True


def report_before_after(args, resolutions, bench):
    """Pictures per second of the baseline and of --encoder, in turn."""
    all_threads = affinity_count()
    before, after = args.baseline, args.encoder
    load = os.getloadavg()
    rows = []
    for source in args.scaling_sources.split(";"):
        for size in resolutions:
            rgb, _ = bench.make_source(size, source)
            for reference in ("original", "decoded"):
                for threads in (1, all_threads):
                    print("%s %s %s references, %d thread(s): before and after in turn ..."
                          % (source, size_text(size), reference, threads),
                          file=sys.stderr, flush=True)
                    outs = [bench.path("%s-%d.m1v" % (which, threads))
                            for which in ("before", "after")]
                    commands = []
                    for encoder, out in zip((before, after), outs):
                        command = bench.ours_command(size, rgb, out, DEFAULT_PAIR, threads,
                                                     reference)
                        command[0] = encoder
                        commands.append(command)
                    seconds = bench.timed_in_turn(commands)
                    with open(outs[0], "rb") as f:
                        first = f.read()
                    with open(outs[1], "rb") as f:
                        if f.read() != first:
                            fail("the streams before and after differ: %s" % " ".join(commands[1]))
                    fps = [args.frames / t for t in seconds]
                    rows.append((source, size, reference, threads, fps[0], fps[1], len(first)))

    today = datetime.date.today().isoformat()
    lines = ["# reelcast-encode before and after a change, %s" % today, ""]
    lines += ["* Before: " + line for line in machine_lines(before)[-1:]]
    lines += ["* After: " + line for line in machine_lines(after)]
    lines += [
        "* Frames: %d pictures a resolution of each lavfi source, RGB24, read from a file."
        % args.frames,
        "* reelcast-encode: logarithmic P and cross2 B searches, quantizer scales I/P/B 8/10/25, "
        "`--threads 1` and `--threads %d` (the processors of its CPU affinity)." % all_threads,
        "* Pictures per second: wall time of the whole command, best of %d runs; before and after "
        "run in turn, round after round, so that both see the machine in the same state."
        % args.runs,
        "* Every stream after is byte for byte the stream before (checked).",
        "* Load average (1, 5, 15 min) when the run began: %.1f, %.1f, %.1f." % load,
        "",
        "| Source | Resolution | References | Threads | before pict/s | after pict/s "
        "| after / before | stream bytes |",
        "|---|---|---|---:|---:|---:|---:|---:|",
    ]
    for source, size, reference, threads, fps_before, fps_after, size_bytes in rows:
        lines.append("| %s | %s | %s | %d | %.1f | %.1f | %.3f | %d |" % (
            source, size_text(size), reference, threads, fps_before, fps_after,
            fps_after / fps_before, size_bytes))
    table = "\n".join(lines) + "\n"
    os.makedirs(args.results, exist_ok=True)
    md = os.path.join(args.results, "%s-before-after.md" % today)
    with open(md, "w") as f:
        f.write(table)
    print(table)
    print("compare.py: wrote %s" % md, file=sys.stderr)


def report_scaling(args, resolutions, bench):
    all_threads = affinity_count()
    counts = []
    for text in args.thread_counts.split(","):
        n = all_threads if text == "all" else int(text)
        if n not in counts:
            counts.append(n)
    sources = args.scaling_sources.split(";")
    references = ["original", "decoded"]
    rows = []
    series = []
    palette = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b",
               "#e377c2", "#7f7f7f", "#bcbd22", "#17becf", "#000000", "#aec7e8"]
    for source in sources:
        for size in resolutions:
            rgb, luma = bench.make_source(size, source)
            label = "%s %s" % (source.split(",")[0] + (" + noise" if "," in source else ""),
                               size_text(size))
            ff = {}
            for threads in ("1", None):
                out = bench.path("ffmpeg-%s.m1v" % ("1" if threads else "auto"))
                print("%s ffmpeg -threads %s ..." % (label, threads or "default"),
                      file=sys.stderr, flush=True)
                command = bench.ffmpeg_command(size, rgb, out, threads)
                r = bench.measure("ffmpeg", command, out, luma, size)
                r["startup"] = bench.startup(size, rgb, threads)
                net = r["seconds"] - r["startup"]
                r["net_fps"] = args.frames / net if net > 0 else float("nan")
                ff[threads or "auto"] = r
            for reference in references:
                ours = {}
                first = None
                for n in counts:
                    out = bench.path("reelcast-%d.m1v" % n)
                    print("%s reelcast %s references, %d threads ..." % (label, reference, n),
                          file=sys.stderr, flush=True)
                    command = bench.ours_command(size, rgb, out, DEFAULT_PAIR, n, reference)
                    seconds, runs = bench.timed(command)
                    with open(out, "rb") as f:
                        data = f.read()
                    if first is None:
                        first = data
                        r = bench.measure("reelcast", command, out, luma, size, (seconds, runs))
                    elif data != first:
                        fail("%s, %s references: %d threads wrote other bytes than %d"
                             % (label, reference, n, counts[0]))
                    else:
                        r = dict(ours[counts[0]], seconds=seconds, runs=runs,
                                 fps=args.frames / seconds)
                    ours[n] = r
                # What the machine gives independent work: as many one-thread
                # encoders as the threads above, each on all the pictures, at once.
                print("%s reelcast %s references, %d one-thread encoders side by side ..."
                      % (label, reference, counts[-1]), file=sys.stderr, flush=True)
                together, _ = bench.side_by_side([
                    bench.ours_command(size, rgb, bench.path("side-%d.m1v" % k), DEFAULT_PAIR,
                                       1, reference) for k in range(counts[-1])])
                ceiling = counts[-1] * ours[counts[0]]["seconds"] / together
                rows.append((label, reference, ours, ff, ceiling))
                series.append(("reelcast %s, %s" % (label, reference),
                               palette[len(series) % len(palette)],
                               "none" if reference == "original" else "6,3",
                               {n: ours[n]["fps"] for n in counts}))
            series.append(("ffmpeg default threads %s" % label, palette[(len(series)) % len(palette)],
                           "2,2", {counts[0]: ff["auto"]["net_fps"], counts[-1]: ff["auto"]["net_fps"]}))

    today = datetime.date.today().isoformat()
    lines = ["# reelcast-encode thread scaling against ffmpeg mpeg1video, %s" % today, ""]
    lines += ["* " + line for line in machine_lines(args.encoder)]
    try:
        load = os.getloadavg()
        lines.append("* Load average when the run ended: %.1f, %.1f, %.1f (1, 5, 15 minutes); "
                     "other work on the machine shares its processors."
                     % load)
    except OSError:
        pass
    lines += [
        "* reelcast-encode: default options (logarithmic P, cross2 B, range 10, scales "
        "8/10/25), original or decoded references, `--threads N`; all = %d, the processors "
        "of its CPU affinity. The streams of every thread count are byte-identical (checked)."
        % all_threads,
        "* ffmpeg: as in the search-pair table, with `-threads 1` and without `-threads` "
        "(its default).",
        "* Frames: %d pictures (IBBPBB) a source and resolution, RGB24 read from a file; "
        "reelcast codes multiples of 16 (1920x1072 of 1920x1080), and PSNR is taken over that "
        "region for every stream." % args.frames,
        "* Pictures per second: wall time, best of %d runs (one when the first takes more than "
        "%g s). ffmpeg's start-up, the wall time of its one-picture run, is shown and "
        "subtracted in the 'less start-up' columns; the ratios use those." % (args.runs, args.slow),
        "* Side by side: %d one-thread encoders started at once, each coding all the pictures; "
        "%d times the wall time of one alone over the wall time of the set, what the machine "
        "gives work that shares nothing but its memory and caches." % (counts[-1], counts[-1]),
        "",
        "| Source | References | " + " | ".join("reelcast %d thr pict/s" % n for n in counts) +
        " | speed-up all/1 | " + "%d side by side / 1" % counts[-1] + " | ffmpeg 1 thr pict/s (less start-up) | ffmpeg default pict/s "
        "(less start-up) | start-up s | all / ffmpeg 1 | all / ffmpeg default | reelcast "
        "bits/pict | ffmpeg bits/pict (1 / default) | reelcast PSNR-Y | ffmpeg PSNR-Y (1 / default) |",
        "|---|---|" + "---:|" * len(counts) + "---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    for label, reference, ours, ff, ceiling in rows:
        one, auto = ff["1"], ff["auto"]
        top = ours[counts[-1]]["fps"]
        lines.append(
            "| %s | %s | %s | %.2f | %.2f | %.1f (%.1f) | %.1f (%.1f) | %.3f | %.2f | %.2f | %.0f | "
            "%.0f / %.0f | %.2f | %.2f / %.2f |" % (
                label, reference, " | ".join("%.1f" % ours[n]["fps"] for n in counts),
                top / ours[counts[0]]["fps"], ceiling, one["fps"], one["net_fps"], auto["fps"],
                auto["net_fps"], auto["startup"], top / one["net_fps"], top / auto["net_fps"],
                ours[counts[0]]["bits"], one["bits"], auto["bits"], ours[counts[0]]["psnr"],
                one["psnr"], auto["psnr"]))
    table = "\n".join(lines) + "\n"
    os.makedirs(args.results, exist_ok=True)
    md = os.path.join(args.results, today + "-threads.md")
    with open(md, "w") as f:
        f.write(table)
    print(table)
    print("table: " + md, file=sys.stderr)
    svg = os.path.join(args.results, "threads.svg")
    if svg_plot(series, counts, svg, "Pictures per second against threads, %d pictures; %s"
                % (args.frames, cpu_model())):
        print("plot: " + svg, file=sys.stderr)


if __name__ == "__main__":
    main()
