#!/bin/bash
# make demo's movie: octave/reelcast_demo.m run as the Makefile runs it,
# in a directory of its own. Octave must end cleanly, and ffprobe must read
# the movie the demo says it wrote: 50 frames, 2 seconds.
#
#   test_demo.sh OCTAVE_CLI PLUGIN_DIR OCTAVE_DIR
set -u
octave=$1
plugins=$2
scripts=$3

dir=$(mktemp -d "${TMPDIR:-/tmp}/rcdemoXXXXXX") || exit 1
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1

"$octave" --no-history --norc --quiet --no-window-system --path "$plugins" \
  --path "$scripts" --eval "reelcast_demo('demo.mpg')" >out.txt 2>&1
status=$?
fail=0
check() {  # check WHAT PATTERN: the output must hold a line matching PATTERN
  if ! grep -Eq -- "$2" out.txt; then
    echo "FAIL: $1 (no line matching '$2')"
    fail=1
  fi
}
if [ "$status" != 0 ]; then
  echo "FAIL: Octave ended with status $status"
  fail=1
fi
check "the demo's own count" '^reelcast demo: demo\.mpg holds 50 frames \(2\.00 s\)'
check "a system stream" '^Input #0, mpeg, from '"'"'demo\.mpg'"'"':'
check "ffprobe's duration" '^  Duration: 00:00:02\.00,'
check "every frame read" '^nb_read_frames=50$'
check "the frame rate" '^r_frame_rate=25/1$'
if grep -Eiq 'error|warning|panic' out.txt; then
  echo "FAIL: an error or warning in the output"
  fail=1
fi
[ "$fail" = 0 ] || { echo "--- the demo's output:"; cat out.txt; }
[ -f demo.mpg ] || { echo "FAIL: no demo.mpg"; fail=1; }
exit "$fail"
