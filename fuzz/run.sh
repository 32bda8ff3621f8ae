#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs fuzz_packed.
#
#   fuzz/run.sh [seconds] [extra libFuzzer options...]
#
# seconds (default 60) bounds the run. BUILD names the build directory
# (default build-fuzz/); JOBS the parallel fuzzing jobs (default 1). New
# inputs go to $BUILD/corpus_packed; the seeds in fuzz/corpus_packed are
# only read. A finding stops the run with a non-zero status and leaves its
# input in $BUILD/findings_packed/ (crash-*, leak-*, timeout-*); replay one
# with FUZZ_PACKED_VERBOSE=1 $BUILD/fuzz/fuzz_packed FILE.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(dirname "$here")"
seconds="${1:-60}"
shift || true
build="$(realpath -m "${BUILD:-$root/build-fuzz}")"
jobs="${JOBS:-1}"

cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREELCAST_FUZZ=ON -DREELCAST_TESTS=OFF \
  -DREELCAST_OCTAVE=OFF >/dev/null
cmake --build "$build" --target fuzz_packed -j"$(nproc 2>/dev/null || echo 2)" >/dev/null

mkdir -p "$build/corpus_packed" "$build/findings_packed"
cd "$build"
options=(-max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048
         -print_final_stats=1 -artifact_prefix="$build/findings_packed/")
if [ "$jobs" -gt 1 ]; then
  options+=(-jobs="$jobs" -workers="$jobs")
fi
exec ./fuzz/fuzz_packed "${options[@]}" "$@" corpus_packed "$here/corpus_packed"
