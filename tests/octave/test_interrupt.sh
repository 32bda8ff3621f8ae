#!/bin/bash
# Ctrl-C during a long call: an octave-cli session that reads its commands
# from a pipe starts an encode that would run for hours, gets SIGINT while
# the stream is being written, and must be back at its prompt within a
# second, with the temporary file removed and an earlier file of the same
# name byte for byte as it was; the same session then encodes again. Then
# a reelcast_writer in the middle of a long writeVideo: the call stops, the
# writer stays open with the frames handed over; Ctrl-C in its close stops
# the wait, and close again puts exactly those frames in place.
# Ctrl-C ends the wait of reelcast and of a writer's open for a named pipe
# that has no reader. Under a file size limit both fail with
# reelcast:writeFailed and Octave lives on. A SIGKILL while a writer is
# open and reelcast writes leaves nothing behind (the streams go to unnamed
# files, which the kernel removes with the process).
#
# test_interrupt.sh OCTAVE_CLI PLUGIN_DIR [WIDTH HEIGHT]   (640 x 480 by default;
# RC_INTERRUPT_DELAY=seconds waits that long into the stream, 0.5 by default;
# RC_WRITER_THREADS=n codes the writer's pictures on n threads, 4 by default:
# the pictures in the other threads' hands stop at their next macroblock too)
set -u
octave=$1
plugin_dir=$2
width=${3:-640}
height=${4:-480}
limit_ms=1000

work=$(mktemp -d /tmp/reelcast-interrupt-XXXXXX)
session=""
cleanup() {
  exec 7>&- 2>/dev/null
  if [ -n "$session" ] && kill -0 "$session" 2>/dev/null; then
    kill -KILL "$session" 2>/dev/null
    wait "$session" 2>/dev/null
  fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL test_interrupt: $*" >&2
  echo "--- the session printed:" >&2
  cat "$work/session.log" >&2
  exit 1
}

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# Waits up to $2 seconds for the session to print the line $1.
wait_for_line() {
  local deadline=$(( $(now_ms) + $2 * 1000 ))
  while ! grep -qx -- "$1" "$work/session.log"; do
    [ "$(now_ms)" -lt "$deadline" ] || return 1
    kill -0 "$session" 2>/dev/null || return 1
    sleep 0.01
  done
}

# The stream's files while a call writes: the unnamed files (O_TMPFILE) the
# session holds open in $work on Linux (each once, however many descriptors
# it has), or named temporary files.
unnamed_files() {
  local fd
  for fd in /proc/"$session"/fd/*; do
    readlink "$fd" 2>/dev/null
  done | grep "^$work/#" | sort -u | wc -l
}
named_files() { find "$work" -maxdepth 1 -name '.*.mpg.*.tmp' | wc -l; }
temporary_files() { echo $(( $(unnamed_files) + $(named_files) )); }

cd "$work" || exit 1
printf 'an earlier movie\n' > movie.mpg
cp movie.mpg earlier.copy
mkfifo commands
"$octave" --norc --quiet --no-window-system --path "$plugin_dir" < commands > session.log 2>&1 &
session=$!
exec 7> commands

# Noise with the exhaustive P and B searches, a million times over.
echo "rand('seed', 1); F = im2frame(uint8(255 * rand($height, $width, 3))); F = [F F F F]; disp('READY')" >&7
wait_for_line READY 60 || fail "the session did not start"
echo "reelcast(F, [], 'movie.mpg', [1e6 2 2 0 10]); disp('NOT INTERRUPTED')" >&7

# Interrupt once the stream is being written.
deadline=$(( $(now_ms) + 60000 ))
while [ "$(temporary_files)" -eq 0 ]; do
  [ "$(now_ms)" -lt "$deadline" ] || fail "no temporary file appeared"
  sleep 0.01
done
sleep "${RC_INTERRUPT_DELAY:-0.5}"
start=$(now_ms)
kill -INT "$session"
echo "disp('BACK')" >&7
wait_for_line BACK 30 || fail "the session did not come back after SIGINT"
back_ms=$(( $(now_ms) - start ))

grep -qx 'NOT INTERRUPTED' session.log && fail "the call ran on after SIGINT"
[ "$(temporary_files)" -eq 0 ] || fail "the temporary file is still there"
cmp -s movie.mpg earlier.copy || fail "the earlier movie.mpg changed"
[ "$(find . -maxdepth 1 -type f | wc -l)" -eq 3 ] || fail "new files: $(ls -A)"

# The same session encodes again.
echo "reelcast(F(1:2), [], 'movie.mpg'); disp('ENCODED')" >&7
wait_for_line ENCODED 60 || fail "the next call did not finish"
[ "$(head -c 4 movie.mpg | od -An -tx1 | tr -d ' ')" = "000001b3" ] ||
  fail "the next call did not write a stream"

# A writer interrupted in the middle of writeVideo: forty noisy frames with
# the exhaustive searches (of the classic decisions: the decisions by rate
# search otherwise) take seconds. The call stops; the writer stays
# open with the frames handed over before the interrupt (those of the call
# before it, and the first of the stack).
frames_in() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of csv=p=0 "$1" 2>&1
}
printf 'an earlier movie\n' > movie.mpg
echo "w = reelcast_writer('movie.mpg', 'PSearch', 'EXHAUSTIVE', 'BSearch', 'EXHAUSTIVE', 'Decisions', 'CLASSIC', 'Threads', ${RC_WRITER_THREADS:-4}); open(w); X = uint8(255 * rand(120, 160, 3, 40)); writeVideo(w, X(:, :, :, 1:2)); disp('WRITING'); writeVideo(w, X); disp('NOT INTERRUPTED')" >&7
wait_for_line WRITING 60 || fail "the writer did not start"
sleep "${RC_INTERRUPT_DELAY:-0.5}"
start=$(now_ms)
kill -INT "$session"
echo "disp('WRITER BACK')" >&7
wait_for_line 'WRITER BACK' 30 || fail "the session did not come back after SIGINT in writeVideo"
writer_ms=$(( $(now_ms) - start ))
grep -qx 'NOT INTERRUPTED' session.log && fail "writeVideo ran on after SIGINT"
cmp -s movie.mpg earlier.copy || fail "the open writer changed the earlier movie.mpg"
echo "printf('OPEN %d %d\n', w.IsOpen, w.FrameCount)" >&7
wait_for_line 'OPEN 1 [0-9]*' 30 || fail "the interrupted writer is no longer open"
handed=$(sed -n 's/^OPEN 1 \([0-9]*\)$/\1/p' session.log)
[ "$handed" -ge 2 ] && [ "$handed" -lt 42 ] || fail "the interrupted writer holds $handed frames"

# Ctrl-C in close stops the wait, not the coding: the writer is then
# closing (not open, its frames counted), and close again puts the file in
# place. Where the close is over before the interrupt, the file is there.
echo "disp('CLOSING'); close(w); disp('CLOSED')" >&7
wait_for_line CLOSING 30 || fail "close did not start"
sleep 0.2
start=$(now_ms)
kill -INT "$session"
echo "disp('CLOSE BACK')" >&7
wait_for_line 'CLOSE BACK' 30 || fail "the session did not come back after SIGINT in close"
close_ms=$(( $(now_ms) - start ))
echo "printf('COUNTED %d %d\n', w.IsOpen, w.FrameCount)" >&7
wait_for_line "COUNTED 0 $handed" 30 || fail "after an interrupted close the writer is not closing with $handed frames"
if ! grep -qx CLOSED session.log; then
  cmp -s movie.mpg earlier.copy || fail "an interrupted close changed the earlier movie.mpg"
  echo "try, writeVideo(w, X(:, :, :, 1)); disp('STILL OPEN'); catch err, disp(err.identifier); end" >&7
  wait_for_line 'reelcast:writerNotOpen' 30 || fail "a closing writer took frames"
  echo "close(w); disp('CLOSED AGAIN')" >&7
  wait_for_line 'CLOSED AGAIN' 120 || fail "the second close did not finish"
fi
[ "$(frames_in movie.mpg)" = "$handed" ] || fail "movie.mpg has $(frames_in movie.mpg) frames, not $handed"
[ "$(temporary_files)" -eq 0 ] || fail "the writer's temporary file is still there"

# Ctrl-C while a cleared writer is finished: the clear returns, the coding
# goes on, and the file is put in place once it has ended (by a later call
# of the writer, or when the session ends).
echo "u = reelcast_writer('orphan.mpg', 'PSearch', 'EXHAUSTIVE', 'BSearch', 'EXHAUSTIVE', 'Decisions', 'CLASSIC', 'Threads', ${RC_WRITER_THREADS:-4}); open(u); writeVideo(u, X(:, :, :, 1:12)); disp('CLEARING'); clear u; disp('CLEARED')" >&7
wait_for_line CLEARING 30 || fail "the writer to clear did not start"
sleep 0.2
start=$(now_ms)
kill -INT "$session"
echo "disp('CLEAR BACK')" >&7
wait_for_line 'CLEAR BACK' 30 || fail "the session did not come back after SIGINT in clear"
clear_ms=$(( $(now_ms) - start ))
# Octave reports the interrupt as a warning and goes on after the clear.
grep -q 'interrupt occurred in handle class delete method' session.log ||
  echo "the clear was over before the interrupt"

echo "v = reelcast_writer('movie.mpg', 'Container', 'video'); open(v); writeVideo(v, F(1:2)); close(v); disp('WRITTEN')" >&7
wait_for_line WRITTEN 60 || fail "a new writer did not write"
[ "$(head -c 4 movie.mpg | od -An -tx1 | tr -d ' ')" = "000001b3" ] ||
  fail "the new writer did not write a stream"

# A named pipe that nobody reads: reelcast and a writer's open wait for a
# reader, and Ctrl-C ends the wait as it ends an encode.
mkfifo pipe.mpg
pipe_ms=""
n=0
for call in "reelcast(F(1:2), [], 'pipe.mpg')" "p = reelcast_writer('pipe.mpg'); open(p)"; do
  n=$((n + 1))
  echo "disp('TO THE PIPE $n'); $call; disp('NOT INTERRUPTED')" >&7
  wait_for_line "TO THE PIPE $n" 30 || fail "the session did not reach the pipe"
  sleep 0.5
  start=$(now_ms)
  kill -INT "$session"
  echo "disp('PIPE BACK $n')" >&7
  wait_for_line "PIPE BACK $n" 30 || fail "the session did not come back after SIGINT at the pipe: $call"
  ms=$(( $(now_ms) - start ))
  [ "$ms" -le "$limit_ms" ] || fail "back from the pipe only after ${ms} ms: $call"
  grep -qx 'NOT INTERRUPTED' session.log && fail "the call ran on after SIGINT at the pipe: $call"
  pipe_ms="${pipe_ms:+$pipe_ms and }${ms}"
done
rm -f pipe.mpg

echo "exit" >&7
exec 7>&-
wait "$session"
session=""
[ "$(frames_in orphan.mpg)" = 12 ] || fail "the cleared writer's orphan.mpg has $(frames_in orphan.mpg) frames, not 12"

# A file size limit: the write fails (reelcast:writeFailed), in reelcast and
# in a writer, and Octave lives on; the earlier file stays, nothing else.
printf 'an earlier movie\n' > movie.mpg
limited=$( (ulimit -f 8; "$octave" --no-history --norc --quiet --no-window-system \
  --path "$plugin_dir" --eval "
    rand('seed', 1); X = uint8(255 * rand(240, 320, 3, 4));
    try, reelcast(X, [], 'movie.mpg', [1 0 1 0 10 1]); disp('WRITTEN'); catch err, disp(err.identifier); end
    try, w = reelcast_writer('movie.mpg', 'QScaleI', 1, 'QScaleP', 1); open(w); writeVideo(w, X); close(w); disp('WRITTEN');
    catch err, disp(err.identifier); end
    disp('ALIVE')") 2>&1)
[ "$limited" = "$(printf 'reelcast:writeFailed\nreelcast:writeFailed\nALIVE')" ] ||
  fail "under a file size limit: $limited"
cmp -s movie.mpg earlier.copy || fail "a file size limit changed the earlier movie.mpg"
[ "$(named_files)" -eq 0 ] || fail "a file size limit left a temporary file"

# SIGKILL while a writer holds frames and reelcast writes its stream: the
# unnamed files go with the process, nothing is left in $work.
"$octave" --norc --quiet --no-window-system --path "$plugin_dir" < commands > session.log 2>&1 &
session=$!
exec 7> commands
echo "rand('seed', 1); F = im2frame(uint8(255 * rand($height, $width, 3))); w = reelcast_writer('killed.mpg'); open(w); writeVideo(w, [F F]); disp('KILL ME'); reelcast([F F F F], [], 'movie.mpg', [1e6 2 2 0 10])" >&7
wait_for_line 'KILL ME' 60 || fail "the session to kill did not start"
deadline=$(( $(now_ms) + 60000 ))
while [ "$(unnamed_files)" -lt 2 ]; do
  [ "$(now_ms)" -lt "$deadline" ] ||
    fail "the session holds $(unnamed_files) unnamed files, not the writer's and reelcast's"
  sleep 0.01
done
sleep 0.5
kill -KILL "$session"
wait "$session" 2>/dev/null
session=""
exec 7>&-
[ "$(named_files)" -eq 0 ] || fail "SIGKILL left a temporary file: $(ls -A)"
[ ! -e killed.mpg ] || fail "SIGKILL left the writer's file"
cmp -s movie.mpg earlier.copy || fail "SIGKILL changed the earlier movie.mpg"

echo "back at the prompt ${back_ms} ms after SIGINT in reelcast, ${writer_ms} ms in writeVideo, ${close_ms} ms in close, ${clear_ms} ms in clear, ${pipe_ms} ms at a pipe without a reader (limit ${limit_ms} ms)"
[ "$back_ms" -le "$limit_ms" ] || fail "back only after ${back_ms} ms"
[ "$writer_ms" -le "$limit_ms" ] || fail "back from writeVideo only after ${writer_ms} ms"
[ "$close_ms" -le "$limit_ms" ] || fail "back from close only after ${close_ms} ms"
[ "$clear_ms" -le "$limit_ms" ] || fail "back from clear only after ${clear_ms} ms"
echo "PASS test_interrupt"
