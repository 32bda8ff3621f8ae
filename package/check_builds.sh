#!/usr/bin/env bash
# The plug-in as users build it, against the CMake build's (BUILD, default
# build/):
#  - the Octave package: make_dist.sh writes the archive, a fresh Octave (its
#    HOME, package prefix and package list in a temporary folder) installs
#    and loads it, and `which reelcast` and `help reelcast` must find the
#    plug-in and its help file side by side, and reelcast_writer beside
#    them with its plug-in in private/;
#  - build_reelcast.m, run by Octave with Octave's own mex: the sources,
#    per-file flags and commands MATLAB users run.
# Each must write the movies of rc_package_movies.m byte for byte as the
# CMake build's plug-in writes them.
#
#   package/check_builds.sh [BUILD]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
[ -f "$build/reelcast.mex" ] || { echo "package: $build/reelcast.mex is missing: build first" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/installed" "$work/built" "$work/mex" "$work/by-mex"
archive="$("$root/package/make_dist.sh" "$work")"
octave=(octave-cli --norc --quiet --no-window-system)
log="$work/octave.log"
# Octave's output goes to the log, shown when a step fails.
quietly() { "$@" >>"$log" 2>&1 || { cat "$log" >&2; return 1; }; }

# build_reelcast.m compiles one unit at a time, as MATLAB's mex does: it
# runs beside the package's installation, which compiles in parallel.
"${octave[@]}" --path "$root" --eval "build_reelcast('$work/mex')" >"$work/mex.log" 2>&1 &
mex_build=$!

HOME="$work/home" quietly "${octave[@]}" --path "$root/package" --eval "
  pkg prefix '$work/home/packages' '$work/home/packages';
  pkg local_list '$work/home/octave_packages';
  pkg install '$archive';
  pkg load reelcast;
  called = which('reelcast');
  [where, ~, ext] = fileparts(called);
  if ~strcmp(ext, '.mex') || ~strncmp(where, '$work/home/packages', numel('$work/home/packages'))
    error('package: reelcast is %s, not the installed plug-in', called);
  end
  if ~exist(fullfile(where, 'reelcast.m'), 'file')
    error('package: reelcast.m is not beside %s', called);
  end
  writer = which('reelcast_writer');
  if ~strcmp(fileparts(writer), where) || ~exist(fullfile(where, 'private', 'reelcast_writer_mex.mex'), 'file')
    error('package: reelcast_writer is %s, without its plug-in in private/ beside reelcast', writer);
  end
  text = evalc('help reelcast');
  if isempty(strfind(text, 'reelcast(movie, colormap, filename, options)'))
    error('package: help reelcast does not show the usage:\n%s', text);
  end
  rc_package_movies('$work/installed');
"
quietly "${octave[@]}" --path "$build" --path "$root/octave" --path "$root/package" \
  --eval "rc_package_movies('$work/built')"
wait "$mex_build" || { cat "$work/mex.log" >&2; exit 1; }
quietly "${octave[@]}" --path "$work/mex" --path "$root/octave" --path "$root/package" --eval "
  if ~strcmp(which('reelcast'), '$work/mex/reelcast.mex')
    error('package: reelcast is %s, not the plug-in of build_reelcast', which('reelcast'));
  end
  rc_package_movies('$work/by-mex')"

status=0
for movie in demo indexed packed writer; do
  for made in installed by-mex; do
    if ! cmp "$work/built/$movie.mpg" "$work/$made/$movie.mpg"; then
      echo "package: $movie.mpg of the $made plug-in differs from the CMake build's" >&2
      status=1
    fi
  done
done
[ "$status" = 0 ] && echo "package: $(basename "$archive") installs, and build_reelcast.m builds;" \
  "both plug-ins write the CMake build's bytes"
exit "$status"
