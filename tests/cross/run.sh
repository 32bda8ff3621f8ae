#!/usr/bin/env bash
# Other hosts: builds the encoder with our own host layer natively
# (x86-64), for 32-bit big-endian PowerPC, for 32-bit x86 with SSE2
# floating point and for 64-bit ARM, run under qemu-user; for 64-bit
# Windows with MinGW-w64, run under Wine; and natively with Clang and
# libc++, as on macOS.
#
#   tests/cross/run.sh [streams|units|all]      (default all)
#
# streams  builds rc_cross_streams (tests/cross/streams.cpp) for every
#          host and runs it on each, with every table of vector routines
#          the host has, against the committed table of stream hashes
#          (tests/cross/stream_hashes.txt): fails unless every host and
#          level gives every stream of the table, byte for byte.
# units    builds the unit tests for PowerPC, i686, Windows and libc++ and
#          runs every test program (PowerPC and i686 under qemu-user, Windows
#          under Wine); fails when any test fails. The Windows
#          reelcast-encode must write the native one's bytes, from a file
#          and from a pipe.
#
# The builds live in build-cross/ (native), build-ppc/, build-i686/,
# build-aarch64/, build-mingw/ (with its Wine prefix) and build-libcxx/
# under the source root, or under BUILD_ROOT when it is set, each with its
# configure.log and build.log; NATIVE_BUILD names a configured build to
# take the native program from instead of build-cross/. The outputs of
# streams are kept in cross-streams/ of the native build. JOBS sets the parallel build and test jobs
# (default: the number of processors). When stream bytes change on
# purpose, `make hashes` writes the table anew.
#
# Known limits of qemu-user 7.2, worked around here:
#  - On 32-bit PowerPC, glibc's libm executes mffsl on some paths (cos of
#    some angles, ...), which processors before POWER9 run as mffs but
#    which qemu-ppc refuses (SIGILL): the tests keep off those paths.
#  - The host cannot start PowerPC programs by itself (no binfmt_misc
#    entry): test_cli starts the command-line encoder through qemu-ppc
#    (the build's CMAKE_CROSSCOMPILING_EMULATOR).
#  - Dynamically linked i686 programs hang in qemu-i386 when they start a
#    thread or fork: cmake/i686-linux-gnu.cmake links statically.
# Under Wine, the Windows tests that start ffmpeg or other Linux tools
# cannot start them: that build does not require them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
mode="${1:-all}"
case "$mode" in
  streams|units|all) ;;
  *) echo "usage: $0 [streams|units|all]" >&2; exit 2 ;;
esac
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
build_root="${BUILD_ROOT:-$root}"
native="$(realpath -m "${NATIVE_BUILD:-$build_root/build-cross}")"
ppc="$build_root/build-ppc"
i686="$build_root/build-i686"
arm="$build_root/build-aarch64"
win="$build_root/build-mingw"
libcxx="$build_root/build-libcxx"
ppc_run=(qemu-ppc -L /usr/powerpc-linux-gnu)
i686_run=(qemu-i386 -L /usr/i686-linux-gnu)
arm_run=(qemu-aarch64 -L /usr/aarch64-linux-gnu)
# Wine keeps its prefix in the build and says nothing of its own.
export WINEPREFIX="$win/wine" WINEDEBUG=-all
# Every program of the check takes its temporary files in a folder of the
# build root, removed at the end: Wine's server makes its folder of sockets
# in the temporary folder and leaves it there when it is stopped.
export TMPDIR="$build_root/cross-tmp"
rm -rf "$TMPDIR"
mkdir -p "$TMPDIR"

for tool in cmake powerpc-linux-gnu-g++ i686-linux-gnu-g++ qemu-ppc qemu-i386 \
  aarch64-linux-gnu-g++ qemu-aarch64 x86_64-w64-mingw32-g++-posix wine wineserver clang++ ffmpeg; do
  command -v "$tool" >/dev/null || { echo "cross: $tool is needed" >&2; exit 2; }
done

configure() {
  local dir="$1"
  shift
  mkdir -p "$dir"
  # Release, the flags users build with, so that the table holds for them
  # on every host; the tests listed when ctest runs rather than by running
  # every test program (under its emulator) at build time, which only costs
  # time here.
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DREELCAST_OCTAVE=OFF \
    -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST -DREELCAST_REQUIRE_TOOLS=ON "$@" \
    >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log" >&2; return 1; }
}

build() {
  local dir="$1"
  shift
  cmake --build "$dir" -j"$jobs" "$@" >"$dir/build.log" 2>&1 || { tail -n 40 "$dir/build.log" >&2; return 1; }
}

[ -n "${NATIVE_BUILD:-}" ] || configure "$native"
configure "$ppc" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/powerpc-linux-gnu.cmake"
configure "$i686" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i686-linux-gnu.cmake"
configure "$arm" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/aarch64-linux-gnu.cmake"
configure "$win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/x86_64-w64-mingw32.cmake" -DREELCAST_REQUIRE_TOOLS=OFF
configure "$libcxx" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/clang-libcxx.cmake"
# One Wine server for the whole run (one that stops between programs can
# drop a starting one), in a prefix made first, its messages kept out.
[ -d "$WINEPREFIX" ] || wineboot --init >"$win/wineboot.log" 2>&1 || true
wineserver -k 2>/dev/null || true  # the one wineboot left, which would stop when idle
wineserver -p
trap 'wineserver -k 2>/dev/null || true; rm -rf "$TMPDIR"' EXIT

status=0

if [ "$mode" != units ]; then
  t=$SECONDS
  for dir in "$native" "$ppc" "$i686" "$arm" "$win" "$libcxx"; do
    build "$dir" --target rc_cross_streams
  done
  echo "cross: rc_cross_streams built for every host ($((SECONDS - t)) s)"
  t=$SECONDS
  table="$root/tests/cross/stream_hashes.txt"
  out="$native/cross-streams"
  mkdir -p "$out"
  # start_check HOST LEVEL COMMAND...: the streams of one host and level
  # against the table, in the background, at most $jobs at a time.
  checks=()
  start_check() {
    local host="$1" level="$2"
    shift 2
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    (
      rc=0
      "$@" --level "$level" --check "$table" >"$out/$host-$level.txt" 2>&1 || rc=$?
      echo "$rc" >"$out/$host-$level.status"
    ) &
    checks+=("$host-$level")
  }
  for level in portable sse2 avx2; do
    start_check i686 "$level" "${i686_run[@]}" "$i686/tests/cross/rc_cross_streams"
    [ "$level" = portable ] && start_check ppc portable "${ppc_run[@]}" "$ppc/tests/cross/rc_cross_streams"
    start_check x86-64 "$level" "$native/tests/cross/rc_cross_streams"
    [ "$level" = portable ] && start_check aarch64 portable "${arm_run[@]}" "$arm/tests/cross/rc_cross_streams"
    start_check windows "$level" wine "$win/tests/cross/rc_cross_streams.exe"
    start_check libc++ "$level" "$libcxx/tests/cross/rc_cross_streams"
  done
  wait
  # A level the host lacks is an error, but for AVX2, which not every
  # processor has.
  checked=()
  for check in "${checks[@]}"; do
    rc="$(cat "$out/$check.status")"
    if [ "$rc" = 0 ]; then
      checked+=("$check")
    elif [ "$rc" = 77 ] && [ "${check##*-}" = avx2 ]; then
      echo "cross: no ${check##*-} table on ${check%-*} (this processor): its streams are not checked"
    else
      echo "cross: the streams of ${check%-*} with the ${check##*-} table differ from $table:" >&2
      head -n 40 "$out/$check.txt" >&2
      status=1
    fi
  done
  [ "$status" = 0 ] &&
    echo "cross: $(grep -vc '^#' "$table") streams as the table has them on ${checked[*]}" \
      "($((SECONDS - t)) s)"
fi

if [ "$mode" != streams ]; then
  # Runs one test program of HOST (ppc, i686, windows) under its emulator;
  # prints its summary, its time and the tests it skipped, or everything it
  # printed when it fails. Called by xargs through bash -c, with the
  # emulators in PPC_RUN and I686_RUN.
  # shellcheck disable=SC2317,SC2153
  run_one() {
    local host="$1" program="$2" emu log start
    case "$host" in
      ppc) emu="$PPC_RUN" ;;
      i686) emu="$I686_RUN" ;;
      *) emu=wine ;;
    esac
    log="$(mktemp)"
    start=$SECONDS
    # shellcheck disable=SC2086
    if $emu "$program" --gtest_brief=1 >"$log" 2>&1; then
      echo "cross $host: $(basename "$program"): $(grep -E '^\[  PASSED  \]' "$log" || true)" \
        "($((SECONDS - start)) s)"
      grep -E '^\[  SKIPPED \]' "$log" | sed "s|^|cross $host: $(basename "$program"): |" || true
      rm -f "$log"
    else
      echo "cross $host: $(basename "$program") FAILED" >&2
      cat "$log" >&2
      rm -f "$log"
      return 1
    fi
  }
  export -f run_one
  export PPC_RUN="${ppc_run[*]}" I686_RUN="${i686_run[*]}"
  # unit_programs HOST DIR: a line "HOST PROGRAM" for every test program of
  # DIR.
  unit_programs() {
    local host="$1" dir="$2" program
    for program in "$dir"/tests/test_* "$dir"/tests/*/test_*; do
      if [[ -f "$program" && -x "$program" ]]; then echo "$host $program"; fi
    done
  }
  t=$SECONDS
  build "$ppc"
  build "$i686"
  build "$win"
  build "$native" --target reelcast-encode
  echo "cross: PowerPC, i686 and Windows built ($((SECONDS - t)) s)"
  # Every test program of PowerPC, i686 and Windows (the POSIX-only programs
  # are not built there, see tests/CMakeLists.txt) in one pool of $jobs: the
  # slow ones of every host first (those that start programs, under the
  # emulator too, the long stream tables, and the transform and vector
  # checks over many blocks), so that none is left to run alone at the end.
  t=$SECONDS
  slow='/(test_cli|test_stream|test_dct|test_dsp|test_frame_writer|test_reliability|test_writer_streams)(\.exe)?$'
  programs="$(unit_programs ppc "$ppc"; unit_programs i686 "$i686"; unit_programs windows "$win")"
  # shellcheck disable=SC2016
  { grep -E "$slow" <<<"$programs" || true; grep -vE "$slow" <<<"$programs" || true; } |
    xargs -P "$jobs" -L 1 bash -c 'run_one "$1" "$2"' _ || status=1
  echo "cross: the unit tests of PowerPC, i686 and Windows ran ($((SECONDS - t)) s)"

  # The Windows command-line encoder against the native one, on a file and
  # on a pipe.
  clip="$win/clip"
  mkdir -p "$clip"
  ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=96x64:rate=30 -frames:v 13 \
    -f rawvideo -pix_fmt rgb24 "$clip/frames.rgb"
  "$native/reelcast-encode" -q -s 96x64 --options 1,1,2,1,8 "$clip/frames.rgb" "$clip/native.mpg"
  wine "$win/reelcast-encode.exe" -q -s 96x64 --options 1,1,2,1,8 "$clip/frames.rgb" "$clip/file.mpg"
  wine "$win/reelcast-encode.exe" -q -s 96x64 --options 1,1,2,1,8 - "$clip/pipe.mpg" <"$clip/frames.rgb"
  if cmp -s "$clip/native.mpg" "$clip/file.mpg" && cmp -s "$clip/native.mpg" "$clip/pipe.mpg"; then
    echo "cross windows: reelcast-encode writes the native bytes from a file and from a pipe"
  else
    echo "cross windows: reelcast-encode writes other bytes than the native one" >&2
    status=1
  fi

  # Clang and libc++: every test, natively; the stream hashes only when the
  # streams above did not check them already at every level.
  t=$SECONDS
  build "$libcxx"
  skip=()
  [ "$mode" = all ] && skip=(-LE hashes)
  if ctest --test-dir "$libcxx" -j"$jobs" "${skip[@]}" >"$libcxx/ctest.log" 2>&1; then
    echo "cross libc++: $(grep -E 'tests passed' "$libcxx/ctest.log") ($((SECONDS - t)) s)"
  else
    echo "cross libc++: unit tests FAILED" >&2
    grep -E '\((Failed|Timeout|SEGFAULT|Exception)\)' "$libcxx/ctest.log" >&2 || tail -n 40 "$libcxx/ctest.log" >&2
    status=1
  fi
fi

exit "$status"
