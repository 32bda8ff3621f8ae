#!/usr/bin/env bash
# Builds the encoder, our own host and the unit tests with AddressSanitizer
# and UndefinedBehaviorSanitizer (leak checks included) in a directory of
# their own, and runs the tests. Ends with a non-zero status on any test
# failure or sanitizer report.
#
#   tests/sanitize/run.sh [BUILD_DIR] [CTEST_ARGS...]
#
# BUILD_DIR defaults to build-asan/. Extra arguments go to ctest, e.g.
# -R Reliability to run only the reliability table.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="$(realpath -m "${1:-$root/build-asan}")"
shift || true
jobs="$(nproc 2>/dev/null || echo 2)"

# -O1: the build takes a third less time than at -O2, the tests about as
# long.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREELCAST_SANITIZE=ON \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" \
  -DREELCAST_OCTAVE=OFF -DREELCAST_TESTS=ON -DREELCAST_REQUIRE_TOOLS=ON >/dev/null
cmake --build "$build" -j"$jobs"

# Any report ends the test that made it, with the report in its output.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# The stream hashes (label hashes) are checked by the plain build: here
# they would take longer than every other test together.
ctest --test-dir "$build" --output-on-failure -j"$jobs" -LE hashes "$@"
