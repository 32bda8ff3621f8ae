#!/usr/bin/env bash
# Builds the host entry point's fuzz target (clang, libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer) and runs it.
#
#   tests/sanitize/fuzz_gateway.sh [SECONDS] [extra libFuzzer options...]
#
# SECONDS (default 60) bounds the run; 0 only builds. BUILD names the build
# directory (default build-fuzz/, configured as fuzz/run.sh configures it).
# New inputs go to $BUILD/corpus_gateway; the seeds in fuzz/corpus_gateway
# are only read. A finding (crash, leak, sanitizer report, or a broken
# promise of the call: a descriptor left open, a failed call that changed
# its directory or an earlier file) stops the run with a non-zero status
# and leaves its input in $BUILD/findings_gateway/. Replay one with
#   FUZZ_GATEWAY_VERBOSE=1 $BUILD/fuzz/fuzz_gateway /absolute/path/FILE
# (the target works in a directory of its own, so relative paths do not
# reach).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
seconds="${1:-60}"
shift || true
build="$(realpath -m "${BUILD:-$root/build-fuzz}")"
jobs="$(nproc 2>/dev/null || echo 2)"

for tool in clang clang++; do
  command -v "$tool" >/dev/null || { echo "fuzz_gateway: $tool is needed" >&2; exit 2; }
done

cmake -S "$root" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREELCAST_FUZZ=ON -DREELCAST_TESTS=OFF \
  -DREELCAST_OCTAVE=OFF >/dev/null
# A target of fuzz/CMakeLists.txt, linked with the libraries its entry point
# needs, whatever they are called.
cmake --build "$build" --target fuzz_gateway -j"$jobs" >/dev/null
[ "$seconds" = 0 ] && exit 0

mkdir -p "$build/corpus_gateway" "$build/findings_gateway"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
exec "$build/fuzz/fuzz_gateway" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
  -max_len=4096 -print_final_stats=1 -artifact_prefix="$build/findings_gateway/" "$@" \
  "$build/corpus_gateway" "$root/fuzz/corpus_gateway"
