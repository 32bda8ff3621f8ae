#!/usr/bin/env bash
# Writes the Octave package reelcast-VERSION.tar.gz (VERSION from the file
# VERSION) into OUTDIR (default: the source root):
#
#   reelcast-VERSION/DESCRIPTION, COPYING, INDEX, NEWS
#   reelcast-VERSION/inst/   the m-files of octave/ that need no plug-in
#                            beside them (reelcast_pack.m, reelcast_demo.m)
#   reelcast-VERSION/src/    Makefile, FILES (empty), plugin_sources.txt,
#                            build_reelcast.m and the sources; octave/ the
#                            m-files that go with the plug-ins (reelcast.m,
#                            reelcast_writer.m)
#
# `pkg install reelcast-VERSION.tar.gz` builds the plug-ins from src/ with
# Octave's mkoctfile into inst/ARCH/ (ARCH: pkg's architecture folder),
# with reelcast.m and reelcast_writer.m beside them (src/Makefile says
# why). In MATLAB, build_reelcast in src/ builds them from the same files. The archive is the same byte for byte from the same
# commit: names sorted, owner and times fixed.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(mkdir -p "${1:-$root}" && cd "${1:-$root}" && pwd)"
version="$(head -n 1 "$root/VERSION")"
name="reelcast-$version"
# The date of the last commit, or today outside a clone.
date="$(git -C "$root" log -1 --format=%cs 2>/dev/null || date -u +%F)"

stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
pkg="$stage/$name"
mkdir -p "$pkg/inst" "$pkg/src"

sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$date/" "$root/package/DESCRIPTION.in" >"$pkg/DESCRIPTION"
cp "$root/LICENSE" "$pkg/COPYING"
cp "$root/package/INDEX" "$pkg/INDEX"
cp "$root/package/NEWS" "$pkg/NEWS"
# The m-files that sit with a plug-in (its help file, the writer object
# above its private plug-in), which src/Makefile puts in the architecture
# folder, and the rest.
paired="reelcast.m reelcast_writer.m"
mkdir -p "$pkg/src/octave"
for file in "$root"/octave/*.m; do
  case " $paired " in
    *" $(basename "$file") "*) cp "$file" "$pkg/src/octave/" ;;
    *) cp "$file" "$pkg/inst/" ;;
  esac
done
cp "$root/package/Makefile.src" "$pkg/src/Makefile"
# pkg copies the files FILES names from src/ (without it, every src/*.m,
# build_reelcast.m too): the Makefile has put its own in place already.
echo >"$pkg/src/FILES"
cp "$root/plugin_sources.txt" "$root/build_reelcast.m" "$pkg/src/"
# Every source listed (the last word of a line: an entry point's line names
# its plug-in first), with the headers of its folder.
sources="$(awk '!/^#/ && NF { print $NF }' "$root/plugin_sources.txt")"
for dir in $(printf '%s\n' $sources | sed -e 's|/[^/]*$||' | sort -u); do
  mkdir -p "$pkg/src/$dir"
  cp "$root/$dir"/*.h "$pkg/src/$dir/"
done
# The public headers, which the core includes too.
mkdir -p "$pkg/src/include/reelcast"
cp "$root/include/reelcast"/*.h "$pkg/src/include/reelcast/"
for source in $sources; do
  cp "$root/$source" "$pkg/src/$source"
done

mtime="$date 00:00:00Z"
tar -C "$stage" --sort=name --owner=0 --group=0 --numeric-owner --mtime="$mtime" \
    --mode=u+rwX,go+rX,go-w -cf - "$name" | gzip -n -9 >"$out/$name.tar.gz"
echo "$out/$name.tar.gz"
