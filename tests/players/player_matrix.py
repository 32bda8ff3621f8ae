#!/usr/bin/env python3
"""The writer's system streams in the players people open them with.

For a table of frame rates, frame counts and picture patterns, the writer's
file (reelcast-encode --container system, the writer's own code) and
ffmpeg's own `-c:v mpeg1video -f mpeg` file of the same frames are played by
ffmpeg, GStreamer (decodebin), VLC (cvlc, its scene filter writing the
pictures), mpv (--vo=image) and mpeg2dec, and judged on the same measures:

  pictures  every coded picture given, each showing its frame, pixel for
            pixel what ffmpeg decodes of the same file (VLC and mpv give
            RGB: the frames are grey, so chroma is flat and RGB depends on
            luma alone; the one tolerance, RGB_TOLERANCE, covers rounding of
            the conversion, while a damaged picture differs by tens)
  times     picture i at i picture periods after the first, within half a
            picture period (ffmpeg, GStreamer, mpv: the players that report
            a time for each picture)
  duration  the length the player reports (ffprobe's, GStreamer's query,
            mpv's, VLC's), within half a picture period of frames / rate
  seek      after a seek to T, the picture of the frame shown at T (ffmpeg
            -ss, GStreamer FLUSH|ACCURATE, mpv --hr-seek; VLC --start-time:
            a picture of the group of pictures holding T)

Every result of both files is printed. The test fails where the writer's
file is wrong on a measure, unless that entry is in EXPECTED_FAILURES; an
expected failure that passes is reported so the list can be emptied.
Everything the players write goes to one temporary directory, removed at
the end; each player runs under `timeout -k`.

Usage: player_matrix.py --encoder PATH/reelcast-encode [--jobs N] [--only LABEL...]
"""

import argparse
import concurrent.futures
import ctypes
import fractions
import math
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import zlib

# Largest difference of a VLC picture's RGB sample from ffmpeg's RGB of the
# same decoded picture that still counts as the same picture.
RGB_TOLERANCE = 2
# Largest difference of a libmpeg2 sample from ffmpeg's. The two inverse
# transforms round differently (both within MPEG-1's accuracy): up to 1 in
# an I picture, which the P and B pictures of a group carry on (measured: 1
# on the smooth 64x48 frames, 3 and 4 by the end of a group on the noisy
# 160x112 ones); a damaged picture differs by tens.
MPEG2DEC_TOLERANCE = 8
PLAYER_TIMEOUT = 60  # seconds for one player run; a normal run takes 0.1..3 s
BITS = 6  # the frame number, drawn as six black or white macroblocks

# (label, frames a second as a user types it, frames, B pictures[, size:
# 64x48 unless given]). With B
# pictures (-B) the writer codes as it does for frames handed over one at a
# time (--stream: two B pictures between references); without (-P), the
# whole-movie pattern of an even frame count not 1 more than a multiple of 3
# (I and P pictures only). Below 23.976 every frame is a reference followed
# by its repeat pictures either way.
CASES = [
    ("0.5fps-5-B", "0.5", 5, True),
    ("1fps-8-P", "1", 8, False),
    ("7.5fps-40-B", "7.5", 40, True),
    ("10fps-30-B", "10", 30, True),
    ("10fps-14-P", "10", 14, False),
    ("15fps-40-B", "15", 40, True),
    # Pictures of several packs each: where a player's demultiplexer must tie
    # each picture to its own time stamp.
    ("15fps-40-B-160x112", "15", 40, True, (160, 112)),
    ("7.5fps-20-P-160x112", "7.5", 20, False, (160, 112)),
    ("23.976fps-38-P", "23.976", 38, False),
    ("25fps-1-P", "25", 1, False),
    ("25fps-26-B", "25", 26, True),
    ("29.97fps-25-B", "29.97", 25, True),
    ("30fps-2-P", "30", 2, False),
    ("30fps-13-B", "30", 13, True),
    ("30fps-38-P", "30", 38, False),
    ("60fps-40-B", "60", 40, True),
    ("60fps-14-P", "60", 14, False),
]

# The writer's results that are known to be wrong today: (case, player,
# measure). Keep it to what fails; empty it as the streams are mended (the
# run lists the entries that pass). VLC leaves out the last frame at
# 23.976 fps without B pictures in some runs, most of them on a busy
# machine.
EXPECTED_FAILURES = {
    ('0.5fps-5-B', 'ffmpeg', 'seek'), ('0.5fps-5-B', 'gstreamer', 'duration'),
    ('0.5fps-5-B', 'gstreamer', 'seek'), ('0.5fps-5-B', 'vlc', 'duration'),
    ('0.5fps-5-B', 'vlc', 'seek'), ('0.5fps-5-B', 'mpv', 'seek'),
    ('1fps-8-P', 'ffmpeg', 'seek'), ('1fps-8-P', 'gstreamer', 'duration'),
    ('1fps-8-P', 'gstreamer', 'seek'), ('1fps-8-P', 'vlc', 'duration'), ('1fps-8-P', 'vlc', 'seek'),
    ('1fps-8-P', 'mpv', 'seek'),
    ('7.5fps-40-B', 'ffmpeg', 'seek'), ('7.5fps-40-B', 'gstreamer', 'duration'),
    ('7.5fps-40-B', 'gstreamer', 'seek'), ('7.5fps-40-B', 'vlc', 'duration'),
    ('7.5fps-40-B', 'vlc', 'seek'), ('7.5fps-40-B', 'mpv', 'seek'),
    ('10fps-30-B', 'ffmpeg', 'seek'), ('10fps-30-B', 'gstreamer', 'duration'),
    ('10fps-30-B', 'vlc', 'duration'),
    ('10fps-30-B', 'vlc', 'seek'), ('10fps-30-B', 'mpv', 'seek'),
    ('10fps-14-P', 'ffmpeg', 'seek'), ('10fps-14-P', 'gstreamer', 'duration'),
    ('10fps-14-P', 'gstreamer', 'seek'), ('10fps-14-P', 'vlc', 'duration'),
    ('10fps-14-P', 'vlc', 'seek'), ('10fps-14-P', 'mpv', 'seek'),
    ('15fps-40-B', 'ffmpeg', 'seek'), ('15fps-40-B', 'gstreamer', 'duration'),
    ('15fps-40-B', 'gstreamer', 'seek'), ('15fps-40-B', 'vlc', 'duration'),
    ('15fps-40-B', 'vlc', 'seek'), ('15fps-40-B', 'mpv', 'seek'),
    ('15fps-40-B-160x112', 'ffmpeg', 'seek'), ('15fps-40-B-160x112', 'gstreamer', 'duration'),
    ('15fps-40-B-160x112', 'gstreamer', 'seek'), ('15fps-40-B-160x112', 'vlc', 'duration'),
    ('15fps-40-B-160x112', 'vlc', 'seek'), ('15fps-40-B-160x112', 'mpv', 'seek'),
    ('7.5fps-20-P-160x112', 'ffmpeg', 'seek'), ('7.5fps-20-P-160x112', 'gstreamer', 'duration'),
    ('7.5fps-20-P-160x112', 'gstreamer', 'seek'), ('7.5fps-20-P-160x112', 'vlc', 'duration'),
    ('7.5fps-20-P-160x112', 'vlc', 'seek'), ('7.5fps-20-P-160x112', 'mpv', 'seek'),
    ('23.976fps-38-P', 'gstreamer', 'duration'), ('23.976fps-38-P', 'vlc', 'pictures'),
    ('23.976fps-38-P', 'vlc', 'duration'), ('23.976fps-38-P', 'vlc', 'seek'),
    ('25fps-1-P', 'gstreamer', 'duration'), ('25fps-1-P', 'vlc', 'duration'),
    ('25fps-26-B', 'gstreamer', 'duration'),
    ('25fps-26-B', 'gstreamer', 'seek'), ('25fps-26-B', 'vlc', 'duration'),
    ('25fps-26-B', 'vlc', 'seek'), ('25fps-26-B', 'mpv', 'seek'),
    ('29.97fps-25-B', 'gstreamer', 'duration'),
    ('29.97fps-25-B', 'vlc', 'duration'),
    ('29.97fps-25-B', 'vlc', 'seek'), ('29.97fps-25-B', 'mpv', 'seek'),
    ('30fps-2-P', 'gstreamer', 'duration'), ('30fps-2-P', 'gstreamer', 'seek'),
    ('30fps-2-P', 'vlc', 'duration'), ('30fps-2-P', 'vlc', 'seek'), ('30fps-2-P', 'mpv', 'seek'),
    ('30fps-13-B', 'ffmpeg', 'seek'), ('30fps-13-B', 'gstreamer', 'duration'),
    ('30fps-13-B', 'gstreamer', 'seek'), ('30fps-13-B', 'vlc', 'duration'),
    ('30fps-13-B', 'vlc', 'seek'), ('30fps-13-B', 'mpv', 'seek'),
    ('30fps-38-P', 'ffmpeg', 'seek'), ('30fps-38-P', 'gstreamer', 'duration'),
    ('30fps-38-P', 'gstreamer', 'seek'),
    ('30fps-38-P', 'vlc', 'duration'), ('30fps-38-P', 'vlc', 'seek'), ('30fps-38-P', 'mpv', 'seek'),
    ('60fps-40-B', 'ffmpeg', 'seek'),
    ('60fps-40-B', 'gstreamer', 'duration'), ('60fps-40-B', 'gstreamer', 'seek'),
    ('60fps-40-B', 'vlc', 'duration'), ('60fps-40-B', 'vlc', 'seek'), ('60fps-40-B', 'mpv', 'seek'),
    ('60fps-14-P', 'ffmpeg', 'seek'), ('60fps-14-P', 'gstreamer', 'duration'),
    ('60fps-14-P', 'gstreamer', 'seek'), ('60fps-14-P', 'vlc', 'duration'),
    ('60fps-14-P', 'vlc', 'seek'), ('60fps-14-P', 'mpv', 'seek'),
}

PLAYERS = ["ffmpeg", "gstreamer", "vlc", "mpv", "mpeg2dec"]
MEASURES = ["pictures", "times", "duration", "seek"]
# The measures each player can be asked for.
APPLIES = {
    "ffmpeg": {"pictures", "times", "duration", "seek"},
    "gstreamer": {"pictures", "times", "duration", "seek"},
    "vlc": {"pictures", "duration", "seek"},
    "mpv": {"pictures", "times", "duration", "seek"},
    "mpeg2dec": {"pictures"},
}

# Base rates of MPEG-1 video, the rates ffmpeg's file is coded at.
MPEG_RATES = [fractions.Fraction(24000, 1001), fractions.Fraction(24), fractions.Fraction(25),
              fractions.Fraction(30000, 1001), fractions.Fraction(30), fractions.Fraction(50),
              fractions.Fraction(60000, 1001), fractions.Fraction(60)]


def exact_rate(text):
    """The rate a user means by 23.976 or 29.97, else the number itself."""
    r = fractions.Fraction(text)
    for base in MPEG_RATES:
        if abs(float(base) - float(r)) < 0.0005 * float(r):
            return base
    return r


# ---------------------------------------------------------------- frames

def make_frame(k, w, h, noise):
    """Grey frame k: its number in six macroblocks at the top left, and a
    texture that moves (with noise, one that codes to several packs a
    picture)."""
    px = bytearray()
    seed = 12345
    for y in range(h):
        for x in range(w):
            seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
            if x < 64 and y < 32 and (y // 16) * 4 + x // 16 < BITS:
                v = 235 if (k >> ((y // 16) * 4 + x // 16)) & 1 else 20
            elif noise:
                v = ((seed >> 16) % 128 + x * 2 + k * 5) % 200 + 30
            else:
                v = (x * 3 + y * 2 + k * 9) % 200 + 30
            px += bytes((v, v, v))
    return bytes(px)


def frame_number(plane, step, w):
    """The number drawn in a luma (step 1) or RGB (step 3) picture w wide."""
    k = 0
    for b in range(BITS):
        bx, by = (b % 4) * 16, (b // 4) * 16
        total = 0
        for y in range(by + 4, by + 12):
            row = plane[(y * w + bx + 4) * step:(y * w + bx + 12) * step:step]
            total += sum(row)
        if total > 64 * 128:
            k |= 1 << b
    return k


def read_png(path, size):
    """RGB bytes of an 8-bit PNG (grey, RGB or RGBA)."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(path + " is not a PNG file")
    pos, idat, w, h, colour = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            w, h, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8:
                raise ValueError(path + ": not 8 bits a sample")
        elif kind == b"IDAT":
            idat += body
    bpp = {0: 1, 2: 3, 4: 2, 6: 4}[colour]
    raw = zlib.decompress(idat)
    stride = w * bpp
    out, prev, p = bytearray(), bytearray(stride), 0
    for _ in range(h):
        kind = raw[p]
        line = bytearray(raw[p + 1:p + 1 + stride])
        p += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out += line
        prev = line
    if (w, h) != size:
        raise ValueError("%s is %dx%d" % (path, w, h))
    if bpp == 3:
        return bytes(out)
    rgb = bytearray()
    for i in range(0, len(out), bpp):
        rgb += bytes(out[i:i + 3]) if bpp >= 3 else bytes((out[i],) * 3)
    return bytes(rgb)


# ---------------------------------------------------------------- running

class Runner:
    """Runs players with their home, caches and outputs in one directory."""

    def __init__(self, root):
        self.root = root
        self.count = 0
        home = os.path.join(root, "home")
        os.makedirs(home)
        self.env = dict(os.environ)
        self.env.update(HOME=home, TMPDIR=root, XDG_CONFIG_HOME=os.path.join(home, "config"),
                        XDG_CACHE_HOME=os.path.join(home, "cache"),
                        XDG_DATA_HOME=os.path.join(home, "data"), XDG_RUNTIME_DIR=home,
                        GST_REGISTRY=os.path.join(root, "gst-registry.bin"))
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(name, None)
        self.root_user = hasattr(os, "geteuid") and os.geteuid() == 0
        self.lock = threading.Lock()
        self.running = set()
        self.stopping = False

    def scratch(self, name):
        with self.lock:
            if self.stopping:
                raise RuntimeError("stopped")
            self.count += 1
            path = os.path.join(self.root, "%s-%d" % (name, self.count))
            os.mkdir(path)
        return path

    def run(self, cmd, env=None, binary=False):
        """(exit status, stdout, stderr) of cmd under timeout -k."""
        full = ["timeout", "-k", "5", str(PLAYER_TIMEOUT)] + cmd
        with self.lock:
            if self.stopping:
                raise RuntimeError("stopped")
            p = subprocess.Popen(full, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, env=env or self.env, cwd=self.root)
            self.running.add(p)
        try:
            stdout, stderr = p.communicate()
        finally:
            with self.lock:
                self.running.discard(p)
        out = stdout if binary else stdout.decode("utf-8", "replace")
        return p.returncode, out, stderr.decode("utf-8", "replace")

    def stop(self):
        """Ends the players running now (timeout hands the signal on) and
        starts no more; waits for them, at most their kill delay."""
        with self.lock:
            self.stopping = True
            running = list(self.running)
        for p in running:
            p.terminate()
        for p in running:
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()


# ---------------------------------------------------------------- players
# Each returns a dict: "pictures" a list of pictures (yuv420p bytes, or RGB
# bytes for rgb players), "times" seconds or None, "duration" or None;
# seeks return the frame number of the first picture shown, or None.

def ffmpeg_play(run, movie, path):
    status, yuv, err = run.run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:v",
                                "-vsync", "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p",
                                "-"], binary=True)
    if status != 0:
        raise RuntimeError("ffmpeg failed on %s: %s" % (path, err))
    pictures = [yuv[i:i + movie.yuv_size] for i in range(0, len(yuv), movie.yuv_size)]
    status, out, err = run.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                "frame=best_effort_timestamp_time,pict_type:format=duration",
                                "-of", "default=noprint_wrappers=1", path])
    times, types, duration = [], [], None
    for line in out.splitlines():
        key, _, value = line.partition("=")
        if key == "best_effort_timestamp_time":
            times.append(float(value) if value != "N/A" else None)
        elif key == "pict_type":
            types.append(value)
        elif key == "duration" and value != "N/A":
            duration = float(value)
    status, rgb, err = run.run(["ffmpeg", "-v", "error", "-nostdin", "-i", path, "-map", "0:v",
                                "-vsync", "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24",
                                "-"], binary=True)
    return {"pictures": pictures, "times": times, "duration": duration, "types": types,
            "rgb": [rgb[i:i + movie.rgb_size] for i in range(0, len(rgb), movie.rgb_size)]}


def ffmpeg_seek(run, movie, path, t):
    status, y, err = run.run(["ffmpeg", "-v", "error", "-nostdin", "-ss", "%.6f" % t, "-i", path,
                              "-map", "0:v", "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "gray",
                              "-"], binary=True)
    return frame_number(y, 1, movie.w) if len(y) >= movie.y_size else None


def gst_play(run, movie, path, seek=None):
    out_file = os.path.join(run.scratch("gst"), "pictures.yuv")
    cmd = [sys.executable, os.path.abspath(__file__), "--gst", path, out_file]
    if seek is not None:
        cmd.append("%.6f" % seek)
    status, out, err = run.run(cmd)
    data = open(out_file, "rb").read() if os.path.exists(out_file) else b""
    times, duration = [], None
    for line in out.splitlines():
        if line.startswith("PTS "):
            times.append(int(line[4:]) / 1e9)
        elif line.startswith("DURATION "):
            value = int(line[9:])
            duration = value / 1e9 if value >= 0 else None
    return {"pictures": [data[i:i + movie.yuv_size] for i in range(0, len(data), movie.yuv_size)],
            "times": times, "duration": duration, "status": status, "err": err}


def gst_main(path, out_file, seek):
    """GStreamer through its C library (no Python bindings needed): the
    decoded pictures into out_file, "PTS ns" per picture and the duration
    query on stdout; with seek, a FLUSH|ACCURATE seek to it first."""
    c = ctypes
    gst = c.CDLL("libgstreamer-1.0.so.0")
    app = c.CDLL("libgstapp-1.0.so.0")
    P = c.c_void_p
    gst.gst_init.argtypes = [P, P]
    gst.gst_parse_launch.restype = P
    gst.gst_parse_launch.argtypes = [c.c_char_p, P]
    gst.gst_bin_get_by_name.restype = P
    gst.gst_bin_get_by_name.argtypes = [P, c.c_char_p]
    gst.gst_element_set_state.argtypes = [P, c.c_int]
    gst.gst_element_get_state.argtypes = [P, P, P, c.c_uint64]
    gst.gst_element_seek_simple.argtypes = [P, c.c_int, c.c_int, c.c_int64]
    gst.gst_element_query_duration.argtypes = [P, c.c_int, c.POINTER(c.c_int64)]
    app.gst_app_sink_pull_sample.restype = P
    app.gst_app_sink_pull_sample.argtypes = [P]
    gst.gst_sample_get_buffer.restype = P
    gst.gst_sample_get_buffer.argtypes = [P]
    gst.gst_buffer_get_size.restype = c.c_size_t
    gst.gst_buffer_get_size.argtypes = [P]
    gst.gst_buffer_extract.restype = c.c_size_t
    gst.gst_buffer_extract.argtypes = [P, c.c_size_t, P, c.c_size_t]
    gst.gst_mini_object_unref.argtypes = [P]
    gst.gst_init(None, None)
    GST_STATE_NULL, GST_STATE_PAUSED, GST_STATE_PLAYING = 1, 3, 4
    GST_FORMAT_TIME = 3
    GST_SEEK_FLAG_FLUSH, GST_SEEK_FLAG_ACCURATE = 1, 2
    # GstBuffer: a GstMiniObject (64 bytes on LP64), the pool, then pts.
    PTS_OFFSET = 72 if c.sizeof(c.c_void_p) == 8 else 40
    pipeline = gst.gst_parse_launch(
        ('filesrc location="%s" ! decodebin ! videoconvert ! video/x-raw,format=I420 ! '
         'appsink name=sink sync=false' % path).encode(), None)
    sink = gst.gst_bin_get_by_name(pipeline, b"sink")
    gst.gst_element_set_state(pipeline, GST_STATE_PAUSED)
    gst.gst_element_get_state(pipeline, None, None, 20 * 10**9)
    duration = c.c_int64(-1)
    if not gst.gst_element_query_duration(pipeline, GST_FORMAT_TIME, c.byref(duration)):
        duration.value = -1
    print("DURATION %d" % duration.value)
    if seek is not None:
        gst.gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                                    GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE,
                                    int(round(seek * 1e9)))
        gst.gst_element_get_state(pipeline, None, None, 20 * 10**9)
    gst.gst_element_set_state(pipeline, GST_STATE_PLAYING)
    with open(out_file, "wb") as out:
        while True:
            sample = app.gst_app_sink_pull_sample(sink)
            if not sample:
                break
            buf = gst.gst_sample_get_buffer(sample)
            pts = c.c_uint64.from_address(buf + PTS_OFFSET).value
            size = gst.gst_buffer_get_size(buf)
            data = c.create_string_buffer(size)
            gst.gst_buffer_extract(buf, 0, data, size)
            out.write(data.raw)
            print("PTS %d" % pts)
            gst.gst_mini_object_unref(sample)
            if seek is not None:
                break
    gst.gst_element_set_state(pipeline, GST_STATE_NULL)
    sys.stdout.flush()


def mpv_play(run, movie, path, seek=None):
    out_dir = run.scratch("mpv")
    cmd = ["mpv", "--no-config", "--no-terminal", "--msg-level=all=error,ffmpeg=info",
           "--log-file=" + os.path.join(out_dir, "log"), "--vo=image",
           "--vo-image-format=png", "--vo-image-outdir=" + out_dir, "--no-audio",
           "--framedrop=no", "--untimed", "--vf=lavfi=[showinfo]",
           "--term-playing-msg=DURATION=${=duration}"]
    if seek is not None:
        cmd += ["--start=%.6f" % seek, "--hr-seek=yes", "--frames=1"]
    status, out, err = run.run(cmd + [path])
    log = open(os.path.join(out_dir, "log"), errors="replace").read().splitlines() \
        if os.path.exists(os.path.join(out_dir, "log")) else []
    times, checksums, duration = [], [], None
    for line in log:
        if "Parsed_showinfo" in line and " pts_time:" in line:
            times.append(float(line.split(" pts_time:")[1].split()[0]))
            checksums.append(int(line.split(" checksum:")[1].split()[0], 16))
        elif re.search(r"\] DURATION=[0-9.]+$", line):
            duration = float(line.split("DURATION=")[1])
    shown = sorted(f for f in os.listdir(out_dir) if f.endswith(".png"))
    first = frame_number(read_png(os.path.join(out_dir, shown[0]), (movie.w, movie.h)), 3, movie.w) \
        if shown else None
    return {"checksums": checksums, "times": times, "duration": duration, "shown": len(shown),
            "first": first}


VLC_LENGTH_SCRIPT = """-- Writes the length VLC gives the input, in microseconds.
for i = 1, 500 do
  local input = vlc.object.input()
  if input then
    local length = vlc.var.get(input, "length")
    if length and length > 0 then
      io.write("LENGTH=" .. tostring(length) .. "\\n")
      io.flush()
      return
    end
  end
  vlc.misc.mwait(vlc.misc.mdate() + 10000)
end
"""


def vlc_play(run, movie, path, seek=None):
    """VLC's pictures as its scene filter writes them, and its length. VLC
    refuses to run as root: as root it runs as nobody."""
    out_dir = run.scratch("vlc")
    data = os.path.join(out_dir, "data")
    os.makedirs(os.path.join(data, "vlc", "lua", "intf"))
    with open(os.path.join(data, "vlc", "lua", "intf", "rc_length.lua"), "w") as f:
        f.write(VLC_LENGTH_SCRIPT)
    env = dict(run.env, HOME=out_dir, XDG_CONFIG_HOME=os.path.join(out_dir, "config"),
               XDG_CACHE_HOME=os.path.join(out_dir, "cache"), XDG_DATA_HOME=data,
               XDG_RUNTIME_DIR=out_dir)
    # Played faster than real time (VLC keeps its clock), a few seconds at
    # most, with a second of input buffered so that a busy machine does not
    # make the first pictures late.
    rate = max(1, min(8, int(movie.length / 1.5)))
    cmd = ["cvlc", "--intf", "dummy", "--extraintf", "luaintf", "--lua-intf", "rc_length",
           "--no-audio", "--aout", "dummy", "--vout", "dummy", "--no-dbus", "--no-video-title-show",
           "--no-snapshot-preview", "--no-drop-late-frames", "--no-skip-frames",
           "--no-avcodec-hurry-up", "--file-caching", "1000", "--no-media-library",
           "--video-filter", "scene", "--scene-format", "png", "--scene-ratio", "1",
           "--scene-prefix", "p", "--scene-path", out_dir, "--scene-width", str(movie.w),
           "--scene-height", str(movie.h), "--rate", str(rate), "--play-and-exit"]
    if seek is not None:
        cmd += ["--start-time", "%.6f" % seek]
    if run.root_user:
        for d, _, files in os.walk(out_dir):
            os.chmod(d, 0o777)
            for f in files:
                os.chmod(os.path.join(d, f), 0o644)
        cmd = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + cmd
    status, out, err = run.run(cmd + [path], env=env)
    length = None
    for line in out.splitlines():
        if line.startswith("LENGTH="):
            length = int(line[7:]) / 1e6
    shown = sorted(f for f in os.listdir(out_dir) if f.endswith(".png"))
    return {"rgb": [read_png(os.path.join(out_dir, f), (movie.w, movie.h)) for f in shown],
            "duration": length,
            "status": status}


def mpeg2dec_play(run, movie, path):
    status, out, err = run.run(["mpeg2dec", "-s", "-o", "pgmpipe", path], binary=True)
    pictures, pos = [], 0
    W, H = movie.w, movie.h
    Y_SIZE = W * H
    header = b"P5\n%d %d\n255\n" % (W, H * 3 // 2)
    while out.startswith(header, pos):
        pos += len(header)
        body = out[pos:pos + movie.yuv_size]
        pos += movie.yuv_size
        # Y rows, then rows of U and V side by side.
        y = body[:Y_SIZE]
        u = b"".join(body[Y_SIZE + r * W:Y_SIZE + r * W + W // 2] for r in range(H // 2))
        v = b"".join(body[Y_SIZE + r * W + W // 2:Y_SIZE + (r + 1) * W] for r in range(H // 2))
        pictures.append(y + u + v)
    return {"pictures": pictures}


# ---------------------------------------------------------------- judging

class Movie:
    def __init__(self, label, rate_text, frames, with_b, size=(64, 48)):
        self.label, self.frames, self.with_b = label, frames, with_b
        self.w, self.h = size
        self.noise = size != (64, 48)
        self.y_size = self.w * self.h
        self.yuv_size = self.y_size * 3 // 2
        self.rgb_size = self.y_size * 3
        self.rate = exact_rate(rate_text)
        self.rate_text = rate_text
        self.base = min(b for b in MPEG_RATES if b >= self.rate and (b / self.rate).denominator == 1) \
            if any(b >= self.rate and (b / self.rate).denominator == 1 for b in MPEG_RATES) else None
        self.repeat = int(self.base / self.rate)
        self.pictures = frames * self.repeat
        self.period = 1 / float(self.base)
        self.length = frames / float(self.rate)
        # Seek to the start of a later frame: the frame shown from T on, and
        # the first picture at or after T, which ffmpeg and mpv show, are
        # then the same. At 23.976 fps a multiple of 4 frames starts on a
        # whole tick of the 90 kHz clock.
        self.seek_frame = (2 * frames) // 3
        if self.rate.denominator == 1001:
            self.seek_frame -= self.seek_frame % 4
        # Rounded up to the microsecond: never ahead of the frame's stamp.
        self.seek_time = math.ceil(self.seek_frame / self.rate * 10**6) / 1e6


def frames_of(pictures, step, movie):
    return [frame_number(p, step, movie.w) for p in pictures]


def judge(movie, ref, play, player):
    """{measure: (ok, detail)} of one player on one file; ref is ffmpeg's
    decoding of that file."""
    res = {}
    expected_frames = [i // movie.repeat for i in range(movie.pictures)]
    full, seek = play["full"], play["seek"]
    if "error" in full:
        return {m: (False, full["error"]) for m in APPLIES[player]}
    if player == "ffmpeg":
        got = frames_of([p[:movie.y_size] for p in ref["pictures"]], 1, movie)
        res["pictures"] = (got == expected_frames,
                           "%d of %d pictures%s" % (len(got), movie.pictures, first_wrong(got, expected_frames)))
        times = ref["times"]
    elif player == "gstreamer":
        pics = full["pictures"]
        same = [i for i in range(min(len(pics), len(ref["pictures"]))) if pics[i] == ref["pictures"][i]]
        got = frames_of([p[:movie.y_size] for p in pics], 1, movie)
        ok = len(pics) == movie.pictures and len(same) == len(pics) and got == expected_frames
        res["pictures"] = (ok, "%d of %d pictures, %d differ from ffmpeg's%s" % (
            len(pics), movie.pictures, len(pics) - len(same), first_wrong(got, expected_frames)))
        times = full["times"]
    elif player == "mpeg2dec":
        pics = full["pictures"]
        worst = largest_difference(pics, ref["pictures"])
        got = frames_of([p[:movie.y_size] for p in pics], 1, movie)
        ok = len(pics) == movie.pictures and worst <= MPEG2DEC_TOLERANCE and got == expected_frames
        res["pictures"] = (ok, "%d of %d pictures, largest difference from ffmpeg's %d%s" % (
            len(pics), movie.pictures, worst, first_wrong(got, expected_frames)))
        times = None
    elif player == "mpv":
        sums = [zlib.adler32(p, 0) for p in ref["pictures"]]
        got = full["checksums"]
        differ = sum(1 for i in range(len(got)) if i >= len(sums) or got[i] != sums[i])
        ok = len(got) == movie.pictures and differ == 0 and full["shown"] == len(got)
        res["pictures"] = (ok, "%d of %d pictures (%d written), %d differ from ffmpeg's" % (
            len(got), movie.pictures, full["shown"], differ))
        times = full["times"]
    elif player == "vlc":
        # VLC shows pictures by its clock: under load it may show a repeat
        # picture once more or once less. Judged: every frame, in order,
        # each picture what ffmpeg decodes of a picture of that frame.
        pics = full["rgb"]
        got = frames_of(pics, 3, movie)
        by_frame = {}
        for i, f in enumerate(expected_frames):
            if i < len(ref["rgb"]):
                by_frame.setdefault(f, []).append(ref["rgb"][i])
        worst = 0
        for p, f in zip(pics, got):
            worst = max(worst, min((difference(p, r) for r in by_frame.get(f, [])), default=255))
        shown = [f for i, f in enumerate(got) if i == 0 or got[i - 1] != f]
        want = list(range(movie.frames))
        ok = shown == want and worst <= RGB_TOLERANCE
        res["pictures"] = (ok, "%d pictures for %d, %s, largest difference from ffmpeg's %d" % (
            len(pics), movie.pictures, "frames in order" if shown == want else frames_wrong(shown, want), worst))
        times = None
    if "times" in APPLIES[player]:
        if not times or len(times) != movie.pictures or any(t is None for t in times):
            stamped = sum(1 for t in times or [] if t is not None)
            res["times"] = (False, "%d of %d pictures timed" % (stamped, movie.pictures))
        else:
            errors = [abs(t - times[0] - i * movie.period) / movie.period for i, t in enumerate(times)]
            worst = max(range(len(errors)), key=lambda i: errors[i])
            late = sum(1 for e in errors if e > 0.5)
            res["times"] = (late == 0, "%d off by more than half a picture, worst %.2f pictures (picture %d)"
                            % (late, errors[worst], worst))
    if "duration" in APPLIES[player]:
        d = ref["duration"] if player == "ffmpeg" else full.get("duration")
        if d is None:
            res["duration"] = (False, "no duration")
        else:
            res["duration"] = (abs(d - movie.length) <= 0.5 * movie.period,
                               "%.4f s for %.4f s" % (d, movie.length))
    if "seek" in APPLIES[player]:
        want = movie.seek_frame
        if player == "vlc":
            group = group_frames(movie, ref["types"])
            got = frames_of(seek["rgb"][:1], 3, movie)
            ok = bool(got) and got[0] in group
            res["seek"] = (ok, "to %.3f s: %s (frame %d, group of frames %d..%d)" % (
                movie.seek_time, "frame %d" % got[0] if got else "no picture", want, min(group), max(group)))
        else:
            got = seek.get("frame")
            res["seek"] = (got == want, "to %.3f s: %s (frame %d)" % (
                movie.seek_time, "no picture" if got is None else "frame %d" % got, want))
    return res


def difference(a, b):
    return 0 if a == b else max(abs(x - y) for x, y in zip(a, b))


def largest_difference(pictures, reference):
    return max((difference(p, r) for p, r in zip(pictures, reference)), default=0)


def frames_wrong(shown, want):
    missing = sorted(set(want) - set(shown))
    if missing and shown == [f for f in want if f not in missing]:
        return "frames %s not shown" % " ".join(str(f) for f in missing)
    return "frames shown " + " ".join(str(f) for f in shown[:24]) + (" ..." if len(shown) > 24 else "")


def first_wrong(got, want):
    for i in range(min(len(got), len(want))):
        if got[i] != want[i]:
            return ", picture %d shows frame %d, not %d" % (i, got[i], want[i])
    return ""


def group_frames(movie, types):
    """Frames whose pictures belong to the group of pictures holding the
    seek time, by ffmpeg's picture types in display order."""
    p = int((movie.seek_time) / movie.period + 1e-9)
    starts = [i for i, t in enumerate(types) if t == "I"] or [0]
    start = max(s for s in starts if s <= p) if any(s <= p for s in starts) else 0
    later = [s for s in starts if s > p]
    end = later[0] if later else len(types)
    return set(i // movie.repeat for i in range(start, max(end, start + 1)))


# ---------------------------------------------------------------- the matrix

def encode(run, movie, encoder):
    d = run.scratch(movie.label)
    raw = os.path.join(d, "frames.rgb")
    with open(raw, "wb") as f:
        f.write(b"".join(make_frame(k, movie.w, movie.h, movie.noise) for k in range(movie.frames)))
    ours = os.path.join(d, "writer.mpg")
    cmd = [encoder, "-q", "-s", "%dx%d" % (movie.w, movie.h), "--container", "system",
           "--frame-rate", movie.rate_text] + (["--stream"] if movie.with_b else []) + [raw, ours]
    status, out, err = run.run(cmd)
    if status != 0:
        raise RuntimeError("reelcast-encode failed: " + err)
    theirs = os.path.join(d, "ffmpeg.mpg")
    status, out, err = run.run(
        ["ffmpeg", "-v", "error", "-nostdin", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
         "%dx%d" % (movie.w, movie.h), "-r", str(movie.rate), "-i", raw, "-c:v", "mpeg1video", "-bf",
         "2" if movie.with_b else "0", "-r", str(movie.base), "-f", "mpeg", theirs])
    if status != 0:
        raise RuntimeError("ffmpeg's encode failed: " + err)
    for f in (d, ours, theirs, raw):
        os.chmod(f, 0o755 if os.path.isdir(f) else 0o644)
    return {"writer": ours, "ffmpeg": theirs}


def play_all(run, movie, path):
    """Every player on one file: {player: {"full": ..., "seek": ...}}, and
    ffmpeg's decoding as the reference."""
    ref = ffmpeg_play(run, movie, path)
    # Players that do not start their clock at 0 are seeked on their own
    # timeline: T after their first picture.
    out = {}
    try:
        out["ffmpeg"] = {"full": {}, "seek": {"frame": ffmpeg_seek(run, movie, path, movie.seek_time)}}
    except Exception as e:  # noqa: BLE001 - reported as the player's result
        out["ffmpeg"] = {"full": {"error": str(e)}, "seek": {}}
    g = gst_play(run, movie, path)
    start = g["times"][0] if g["times"] else 0.0
    gs = gst_play(run, movie, path, seek=start + movie.seek_time)
    out["gstreamer"] = {"full": g, "seek": {"frame": frame_number(gs["pictures"][0][:movie.y_size], 1, movie.w)
                                            if gs["pictures"] else None}}
    m = mpv_play(run, movie, path)
    # mpv prints the length as playback starts; a busy machine can let a
    # one-picture file end before that message is logged, so a run without
    # it is tried twice more: a fault is one that shows every time.
    for _ in range(2):
        if m["duration"] is not None:
            break
        m = mpv_play(run, movie, path)
    ms = mpv_play(run, movie, path, seek=movie.seek_time)
    out["mpv"] = {"full": m, "seek": {"frame": ms["first"]}}
    v = vlc_play(run, movie, path)
    # VLC runs by its clock: a picture lost to a busy machine is not the
    # file's fault, so a run that misses a frame is tried twice more, and a
    # fault is one that shows every time.
    for _ in range(2):
        if vlc_frames_in_order(movie, v):
            break
        v = vlc_play(run, movie, path)
    vs = vlc_play(run, movie, path, seek=movie.seek_time)
    out["vlc"] = {"full": v, "seek": vs}
    out["mpeg2dec"] = {"full": mpeg2dec_play(run, movie, path), "seek": {}}
    return ref, out


def vlc_frames_in_order(movie, play):
    got = frames_of(play["rgb"], 3, movie)
    return [f for i, f in enumerate(got) if i == 0 or got[i - 1] != f] == list(range(movie.frames))


def run_case(run, movie, encoder):
    files = encode(run, movie, encoder)
    results = {}
    for kind, path in files.items():
        ref, plays = play_all(run, movie, path)
        results[kind] = {p: judge(movie, ref, plays[p], p) for p in PLAYERS}
        results[kind]["_types"] = "".join(t for t in ref["types"])
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--encoder")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--only", nargs="*")
    parser.add_argument("--gst", nargs="+")
    args = parser.parse_args()
    if args.gst:
        gst_main(args.gst[0], args.gst[1], float(args.gst[2]) if len(args.gst) > 2 else None)
        return 0
    missing = [t for t in ("ffmpeg", "ffprobe", "cvlc", "mpv", "mpeg2dec", "timeout")
               if shutil.which(t) is None]
    if missing:
        print("missing: " + ", ".join(missing))
        return 1
    movies = [Movie(*c) for c in CASES if not args.only or c[0] in args.only]
    root = tempfile.mkdtemp(prefix="rc-players-")

    run = None

    def stop(signum, frame):
        # Stopped from outside (a time-out): the players running are ended
        # first (a player ending later could make its folders again), then
        # their outputs go with us.
        if run is not None:
            run.stop()
        shutil.rmtree(root, ignore_errors=True)
        os._exit(128 + signum)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    try:
        os.chmod(root, 0o755)  # VLC runs as nobody when the test runs as root
        run = Runner(root)
        # One registry scan before the players run side by side.
        run.run([sys.executable, "-c", "import ctypes; g = ctypes.CDLL('libgstreamer-1.0.so.0');"
                 " g.gst_init(None, None)"])
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            futures = [pool.submit(run_case, run, m, os.path.abspath(args.encoder)) for m in movies]
            results = [f.result() for f in futures]
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return report(movies, results)


def report(movies, results):
    failures, fixed = [], []
    for movie, res in zip(movies, results):
        print("== %s: %d frames at %s fps, coded at %.3f (%d pictures a frame); writer %s, ffmpeg %s"
              % (movie.label, movie.frames, movie.rate_text, float(movie.base), movie.repeat,
                 res["writer"]["_types"][:48], res["ffmpeg"]["_types"][:48]))
        for player in PLAYERS:
            for measure in MEASURES:
                if measure not in APPLIES[player]:
                    continue
                ok, detail = res["writer"][player][measure]
                ref_ok, ref_detail = res["ffmpeg"][player][measure]
                key = (movie.label, player, measure)
                expected = key in EXPECTED_FAILURES
                verdict = "ok" if ok else ("expected failure" if expected else
                                           ("WORSE than ffmpeg's" if ref_ok else "WRONG"))
                print("  %-9s %-8s writer: %-4s %s | ffmpeg's file: %-4s %s  [%s]" % (
                    player, measure, "ok" if ok else "FAIL", detail, "ok" if ref_ok else "FAIL",
                    ref_detail, verdict))
                if not ok and not expected:
                    failures.append(key)
                if ok and expected:
                    fixed.append(key)
    print()
    if fixed:
        print("Now passing, to be removed from EXPECTED_FAILURES:")
        for key in fixed:
            print("  %r," % (key,))
    if failures:
        print("Failing, the writer's file wrong:")
        for key in failures:
            print("  %r," % (key,))
    total = sum(len(APPLIES[p]) for p in PLAYERS) * len(movies)
    print("The writer's file: %d of %d results right, %d expected to fail, %d wrong"
          % (total - len(failures) - len(EXPECTED_FAILURES) + len(fixed), total,
             len(EXPECTED_FAILURES) - len(fixed), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
