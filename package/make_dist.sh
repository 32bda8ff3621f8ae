#!/usr/bin/env bash
# Writes the Octave package reelcast-VERSION.tar.gz (VERSION from the file
# VERSION) into OUTDIR (default: the source root):
#
#   reelcast-VERSION/DESCRIPTION, COPYING, INDEX
#   reelcast-VERSION/inst/   the m-files of octave/ (the plug-ins go there
#                            and to inst/private/ when pkg builds them)
#   reelcast-VERSION/src/    Makefile, plugin_sources.txt and the sources
#
# `pkg install reelcast-VERSION.tar.gz` builds the plug-in from src/ with
# Octave's mkoctfile. The archive is the same byte for byte from the same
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
cp "$root"/octave/*.m "$pkg/inst/"
cp "$root/package/Makefile.src" "$pkg/src/Makefile"
cp "$root/plugin_sources.txt" "$pkg/src/"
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
