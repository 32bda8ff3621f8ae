#!/bin/bash
# Ctrl-C during a long call: an octave-cli session that reads its commands
# from a pipe starts an encode that would run for hours, gets SIGINT while
# the stream is being written, and must be back at its prompt within a
# second, with the temporary file removed and an earlier file of the same
# name byte for byte as it was; the same session then encodes again. Then
# the same for a reelcast_writer in the middle of a long writeVideo: the
# writer is stopped (closed, its temporary file removed), and a new writer
# of that name writes a stream.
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

temporary_files() { find "$work" -maxdepth 1 -name '.movie.mpg.*.tmp' | wc -l; }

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

# A writer stopped in the middle of writeVideo: forty noisy frames with the
# exhaustive searches take minutes.
printf 'an earlier movie\n' > movie.mpg
echo "w = reelcast_writer('movie.mpg', 'PSearch', 'EXHAUSTIVE', 'BSearch', 'EXHAUSTIVE', 'Threads', ${RC_WRITER_THREADS:-4}); open(w); X = uint8(255 * rand($height, $width, 3, 40)); disp('WRITING'); writeVideo(w, X); disp('NOT INTERRUPTED')" >&7
wait_for_line WRITING 60 || fail "the writer did not start"
sleep "${RC_INTERRUPT_DELAY:-0.5}"
start=$(now_ms)
kill -INT "$session"
echo "disp('WRITER BACK')" >&7
wait_for_line 'WRITER BACK' 30 || fail "the session did not come back after SIGINT in writeVideo"
writer_ms=$(( $(now_ms) - start ))
grep -qx 'NOT INTERRUPTED' session.log && fail "writeVideo ran on after SIGINT"
[ "$(temporary_files)" -eq 0 ] || fail "the writer's temporary file is still there"
cmp -s movie.mpg earlier.copy || fail "the writer changed the earlier movie.mpg"
echo "try, writeVideo(w, X(:, :, :, 1)); disp('STILL OPEN'); catch err, disp(err.identifier); end" >&7
wait_for_line 'reelcast:writerNotOpen' 30 || fail "the interrupted writer is still usable"
echo "v = reelcast_writer('movie.mpg', 'Container', 'video'); open(v); writeVideo(v, F(1:2)); close(v); disp('WRITTEN')" >&7
wait_for_line WRITTEN 60 || fail "a new writer did not write"
[ "$(head -c 4 movie.mpg | od -An -tx1 | tr -d ' ')" = "000001b3" ] ||
  fail "the new writer did not write a stream"

echo "exit" >&7
exec 7>&-
wait "$session"
session=""

echo "back at the prompt ${back_ms} ms after SIGINT in reelcast, ${writer_ms} ms in writeVideo (limit ${limit_ms} ms)"
[ "$back_ms" -le "$limit_ms" ] || fail "back only after ${back_ms} ms"
[ "$writer_ms" -le "$limit_ms" ] || fail "back from writeVideo only after ${writer_ms} ms"
echo "PASS test_interrupt"
