#!/usr/bin/env bash
# Big-endian and 32-bit hosts: builds the encoder with our own host layer
# natively (x86-64), for 32-bit big-endian PowerPC and for 32-bit x86 with
# SSE2 floating point, and runs the cross builds under qemu-user.
#
#   tests/cross/run.sh [streams|units|all]      (default all)
#
# streams  builds rc_cross_streams (tests/cross/streams.cpp) for the three
#          hosts, runs it on each and fails unless all three print the same
#          lines: the same movies and options give the same bytes.
# units    builds the unit tests for both cross hosts and runs every test
#          program under qemu-user; fails when any test fails.
#
# The builds live in build-cross/ (native), build-ppc/ and build-i686/
# under the source root, or under BUILD_ROOT when it is set, each with its
# configure.log and build.log; the three outputs of streams are kept in
# build-cross/cross-streams/. JOBS sets the parallel build and test jobs
# (default: the number of processors).
#
# Known limits of qemu-user 7.2, worked around here:
#  - On 32-bit PowerPC, glibc's libm (cos, sin, exp, ...) executes mffsl,
#    which processors before POWER9 run as mffs but which qemu-ppc refuses
#    (SIGILL); the tests that call those functions are left out on ppc.
#  - Programs that the tests start themselves (the command-line encoder of
#    test_cli) are PowerPC programs, which the host cannot start without a
#    binfmt_misc entry for qemu-ppc: test_cli runs only where it can.
#  - Dynamically linked i686 programs hang in qemu-i386 when they start a
#    thread or fork: cmake/i686-linux-gnu.cmake links statically.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
mode="${1:-all}"
case "$mode" in
  streams|units|all) ;;
  *) echo "usage: $0 [streams|units|all]" >&2; exit 2 ;;
esac
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
build_root="${BUILD_ROOT:-$root}"
native="$build_root/build-cross"
ppc="$build_root/build-ppc"
i686="$build_root/build-i686"
ppc_run=(qemu-ppc -L /usr/powerpc-linux-gnu)
i686_run=(qemu-i386 -L /usr/i686-linux-gnu)
# Tests that call libm functions qemu-ppc cannot run (see above).
ppc_skip="InverseDct.FactorizationGivesTheFullOddRows"

for tool in cmake powerpc-linux-gnu-g++ i686-linux-gnu-g++ qemu-ppc qemu-i386; do
  command -v "$tool" >/dev/null || { echo "cross: $tool is needed" >&2; exit 2; }
done

configure() {
  local dir="$1"
  shift
  mkdir -p "$dir"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DREELCAST_OCTAVE=OFF "$@" \
    >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log" >&2; return 1; }
}

build() {
  local dir="$1"
  shift
  cmake --build "$dir" -j"$jobs" "$@" >"$dir/build.log" 2>&1 || { tail -n 40 "$dir/build.log" >&2; return 1; }
}

configure "$native"
configure "$ppc" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/powerpc-linux-gnu.cmake"
configure "$i686" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-linux-gnu.cmake"

status=0

if [ "$mode" != units ]; then
  for dir in "$native" "$ppc" "$i686"; do
    build "$dir" --target rc_cross_streams
  done
  out="$native/cross-streams"
  mkdir -p "$out"
  "$native/tests/cross/rc_cross_streams" >"$out/x86-64.txt"
  "${ppc_run[@]}" "$ppc/tests/cross/rc_cross_streams" >"$out/ppc.txt"
  "${i686_run[@]}" "$i686/tests/cross/rc_cross_streams" >"$out/i686.txt"
  for host in ppc i686; do
    if ! cmp -s "$out/x86-64.txt" "$out/$host.txt"; then
      echo "cross: the streams of $host differ from those of x86-64:" >&2
      diff "$out/x86-64.txt" "$out/$host.txt" | head -n 40 >&2 || true
      status=1
    fi
  done
  [ "$status" = 0 ] &&
    echo "cross: $(wc -l <"$out/x86-64.txt") streams identical on x86-64, ppc and i686"
fi

if [ "$mode" != streams ]; then
  # Runs one test program under the emulator $EMU with the filter $FILTER;
  # prints its summary, or everything it printed when it fails. Called by
  # xargs through bash -c, with HOST, EMU and FILTER in the environment.
  # shellcheck disable=SC2317,SC2153
  run_one() {
    local program="$1" log
    log="$(mktemp)"
    # shellcheck disable=SC2086
    if $EMU "$program" --gtest_brief=1 --gtest_filter="$FILTER" >"$log" 2>&1; then
      echo "cross $HOST: $(basename "$program"): $(grep -E '^\[  PASSED  \]' "$log" || true)"
      rm -f "$log"
    else
      echo "cross $HOST: $(basename "$program") FAILED" >&2
      cat "$log" >&2
      rm -f "$log"
      return 1
    fi
  }
  export -f run_one
  # run_units HOST DIR EMULATOR FILTER SKIPPED...: every test program of DIR
  # but the skipped ones, as many at a time as there are jobs.
  run_units() {
    local host="$1" dir="$2" emulator="$3" filter="$4"
    shift 4
    local programs=() program skipped
    for program in "$dir"/tests/test_* "$dir"/tests/*/test_*; do
      [[ -f "$program" && -x "$program" ]] || continue
      for skipped in "$@"; do
        [ "$(basename "$program")" = "$skipped" ] && continue 2
      done
      programs+=("$program")
    done
    # shellcheck disable=SC2016
    printf '%s\n' "${programs[@]}" |
      HOST="$host" EMU="$emulator" FILTER="$filter" xargs -P "$jobs" -n 1 bash -c 'run_one "$1"' _
  }
  build "$ppc"
  build "$i686"
  ppc_skipped=()
  if ! "$ppc/reelcast-encode" --help >/dev/null 2>&1; then
    # test_cli starts the command-line encoder itself: see above.
    ppc_skipped+=(test_cli)
    echo "cross ppc: test_cli left out: this host cannot start PowerPC programs by themselves"
  fi
  run_units ppc "$ppc" "${ppc_run[*]}" "-$ppc_skip" "${ppc_skipped[@]}" || status=1
  run_units i686 "$i686" "${i686_run[*]}" "*" || status=1
fi

exit "$status"
