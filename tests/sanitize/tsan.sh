#!/usr/bin/env bash
# Builds the tests of encodes running on several threads with
# ThreadSanitizer, at -O1 and only the targets they need, in a directory of
# their own, and runs them. Any data race the sanitizer sees fails the run.
#
#   tests/sanitize/tsan.sh [BUILD_DIR]
#
# BUILD_DIR defaults to build-tsan/.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(realpath -m "${1:-$root/build-tsan}")"
jobs="$(nproc 2>/dev/null || echo 2)"
[ "$jobs" -gt 8 ] && jobs=8
targets=(test_concurrency test_parallel test_frame_writer)

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DREELCAST_OCTAVE=OFF -DREELCAST_TESTS=ON \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -O1 -g" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]}"

export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}"
# The writer's byte-equality matrix is left to the plain build (a minute
# under the sanitizer); its other tests run its threads through every path.
declare -A filters=([test_frame_writer]='-*WritesTheCountedEncodersBytes*')
for t in "${targets[@]}"; do
  "$build/tests/$t" --gtest_filter="${filters[$t]:-*}"
done
