#!/usr/bin/env bash
# The plug-in as users build it, against the CMake build's (BUILD, default
# build/):
#  - the Octave package: make_dist.sh writes the archive, a fresh Octave (its
#    HOME, package prefix and both package lists in a temporary folder)
#    installs it (-local: run as root, pkg would install for everyone and
#    write the system's list, where runs side by side would load each
#    other's package, and each would leave an entry to a removed folder)
#    and loads it; the plug-ins must be in the package's architecture
#    folder with reelcast.m beside reelcast.mex and reelcast_writer.m above
#    its private plug-in, the other m-files in the package's own folder;
#    `help reelcast`, `help reelcast_writer` and `news reelcast` must show
#    their text, a writer must reach its plug-in, and `pkg test reelcast`
#    must run the functions' tests without a failure;
#  - build_reelcast.m, run by Octave with Octave's own mex from the
#    archive's src/ (as MATLAB users run it there): the sources, per-file
#    flags and commands MATLAB users run, and a check that the archive holds
#    all they need.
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
mkdir -p "$work/home" "$work/installed" "$work/built" "$work/mex" "$work/by-mex" "$work/unpacked"
archive="$("$root/package/make_dist.sh" "$work")"
version="$(head -n 1 "$root/VERSION")"
tar -C "$work/unpacked" -xzf "$archive"
unpacked_src="$(echo "$work"/unpacked/*/src)"
octave=(octave-cli --norc --quiet --no-window-system)
log="$work/octave.log"
# Octave's output goes to the log, shown when a step fails.
quietly() { "$@" >>"$log" 2>&1 || { cat "$log" >&2; return 1; }; }

# build_reelcast.m compiles one unit at a time, as MATLAB's mex does: it
# runs beside the package's installation, which compiles in parallel.
"${octave[@]}" --path "$unpacked_src" --eval "build_reelcast('$work/mex')" >"$work/mex.log" 2>&1 &
mex_build=$!

# pkg test writes its log (fntests.log) in the current folder: $work.
(cd "$work" && HOME="$work/home" quietly "${octave[@]}" --path "$root/package" --eval "
  pkg prefix '$work/home/packages' '$work/home/packages';
  pkg local_list '$work/home/octave_packages';
  pkg global_list '$work/home/global_packages';
  pkg install -local '$archive';
  pkg load reelcast;
  installed = pkg('list', 'reelcast');
  arch = [__octave_config_info__('canonical_host_type'), '-', __octave_config_info__('api_version')];
  arch_dir = fullfile(installed{1}.archprefix, arch);
  called = which('reelcast');
  [where, ~, ext] = fileparts(called);
  if ~strcmp(ext, '.mex') || ~strcmp(where, arch_dir)
    error('package: reelcast is %s, not the plug-in in the architecture folder %s', called, arch_dir);
  end
  if ~exist(fullfile(where, 'reelcast.m'), 'file')
    error('package: reelcast.m is not beside %s', called);
  end
  writer = which('reelcast_writer');
  if ~strcmp(fileparts(writer), where) || ~exist(fullfile(where, 'private', 'reelcast_writer_mex.mex'), 'file')
    error('package: reelcast_writer is %s, without its plug-in in private/ beside reelcast', writer);
  end
  for m_file = {'reelcast_pack', 'reelcast_demo'}
    if ~strcmp(fileparts(which(m_file{1})), installed{1}.dir)
      error('package: %s is %s, not in the package folder %s', m_file{1}, which(m_file{1}), installed{1}.dir);
    end
  end
  shown = {'help reelcast', 'reelcast(movie, colormap, filename, options)'
           'help reelcast_writer', 'w = reelcast_writer(filename, profile)'
           'news reelcast', 'changes for reelcast $version'};
  for k = 1:rows(shown)
    text = evalc(shown{k, 1});
    if isempty(strfind(text, shown{k, 2}))
      error('package: %s does not show ''%s'':\n%s', shown{k, 1}, shown{k, 2}, text);
    end
  end
  if isempty(strfind(installed{1}.url, 'reelcast')) || isempty(regexp(installed{1}.maintainer, '<[^@ ]+@[^> ]+>', 'once'))
    error('package: DESCRIPTION has no Url (%s) or no Maintainer address (%s)', installed{1}.url, installed{1}.maintainer);
  end
  w = reelcast_writer(fullfile('$work', 'called'), 'MPEG-1 Video');
  if ~strcmp(w.Filename, 'called.m1v')
    error('package: the writer, through its plug-in, names the file %s', w.Filename);
  end
  text = evalc('pkg test reelcast');
  passed = regexp(text, 'PASS\s+(\d+)', 'tokens', 'once');
  failed = regexp(text, 'FAIL\s+(\d+)', 'tokens', 'once');
  if isempty(passed) || isempty(failed) || str2double(failed{1}) ~= 0 || str2double(passed{1}) == 0
    error('package: pkg test reelcast:\n%s\n%s', text, fileread('fntests.log'));
  end
  fid = fopen('pkg_test_passed', 'w');
  fprintf(fid, '%s', passed{1});
  fclose(fid);
  rc_package_movies('$work/installed');
")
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
  "both plug-ins write the CMake build's bytes; pkg test reelcast: $(cat "$work/pkg_test_passed") tests pass"
exit "$status"
