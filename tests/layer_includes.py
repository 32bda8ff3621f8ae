#!/usr/bin/env python3
"""Checks the project's includes against the README's layer map.

The map is the numbered list after "Layers, lowest first" in README.md: a
folder may include its own headers and those of the folders listed before
it, never of one listed after it. Every `#include "folder/..."` that names
one of the project's top folders is checked; an include of a top folder the
map does not list fails too, and so does a source folder outside the map.

The list after "on the public interface alone" names the files that take
the encoder through include/reelcast/ only: a file under one of its paths
(quoted, with a slash; but the paths after "but" in its line) includes, of the project's
headers, only those of include/reelcast/ and other files of the list, and
the host glue of gateway/ only from gateway/ itself.
Usage: layer_includes.py SOURCE_ROOT
"""
import os
import re
import sys

SOURCES = re.compile(r"\.(c|cc|cpp|h|hpp)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
ITEM = re.compile(r"^\d+\.\s+`([^`]+?)/?`")


def lines_after(readme, marker, what):
    """The README's lines after the first that holds marker."""
    lines = open(readme, encoding="utf-8").read().splitlines()
    try:
        start = next(i for i, l in enumerate(lines) if marker in l)
    except StopIteration:
        sys.exit(f"README.md has no {what} (\"{marker}\")")
    return lines[start + 1:]


def layer_map(readme):
    """The folders of the README's map, lowest first."""
    layers = []
    for line in lines_after(readme, "Layers, lowest first", "layer map"):
        m = ITEM.match(line)
        if m:
            layers.append(m.group(1))
        elif layers and line.strip() and not line.startswith(" "):
            break
    if not layers:
        sys.exit("README.md's layer map lists no folder")
    return layers


def public_only(readme):
    """The paths of the README's public-interface list, each with the paths
    its line leaves out."""
    items = []
    for line in lines_after(readme, "on the public interface alone", "list of files"):
        if line.startswith("* "):
            items.append(line[2:])
        elif items and line.startswith("  "):
            items[-1] += " " + line.strip()
        elif items and line.strip():
            break
    entries = []
    for item in items:
        paths = re.findall(r"`([^`]+)`", item)
        if not paths:
            continue
        # Paths are the quoted words with a slash; other quoted words are
        # names in the text.
        head, _, rest = item.partition(" but ")
        covered = [p for p in re.findall(r"`([^`]+)`", head) if "/" in p]
        excluded = [p for p in re.findall(r"`([^`]+)`", rest) if "/" in p]
        for path in covered:
            entries.append((path.rstrip("/"), [e.rstrip("/") for e in excluded]))
    if not entries:
        sys.exit("README.md's list of files on the public interface alone names no path")
    return entries


def under(path, prefix):
    return path == prefix or path.startswith(prefix + "/")


def folder_of(path, layers):
    """The layer a path relative to the root belongs to (longest match), or None."""
    best = None
    for layer in layers:
        if path == layer or path.startswith(layer + "/"):
            if best is None or len(layer) > len(best):
                best = layer
    return best


def main():
    root = sys.argv[1]
    layers = layer_map(os.path.join(root, "README.md"))
    rank = {layer: i for i, layer in enumerate(layers)}
    top = {d for d in os.listdir(root)
           if os.path.isdir(os.path.join(root, d)) and not d.startswith(".")}
    faults = []
    for d in sorted(top):
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, d)):
            dirnames[:] = [n for n in dirnames if not n.startswith(".")]
            for name in sorted(filenames):
                if not SOURCES.search(name):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), root).replace(os.sep, "/")
                if path.startswith("build"):
                    continue
                own = folder_of(path, layers)
                text = open(os.path.join(root, path), encoding="utf-8", errors="replace").read()
                for m in INCLUDE.finditer(text):
                    target = m.group(1)
                    if "/" not in target or target.split("/")[0] not in top:
                        continue  # a header of the same folder, or not the project's
                    line = text.count("\n", 0, m.start()) + 1
                    where = f"{path}:{line}: \"{target}\""
                    if own is None:
                        faults.append(f"{where}: {path.split('/')[0]}/ is not in the layer map")
                        continue
                    other = folder_of(target, layers)
                    if other is None:
                        faults.append(f"{where}: {target.split('/')[0]}/ is not in the layer map")
                    elif rank[other] > rank[own]:
                        faults.append(f"{where}: {own}/ includes {other}/, a layer above it")
    # The files on the public interface alone.
    entries = public_only(os.path.join(root, "README.md"))

    def listed(path):
        return any(under(path, prefix) and not any(under(path, e) for e in excluded)
                   for prefix, excluded in entries)

    checked = 0
    for prefix, excluded in entries:
        if not os.path.exists(os.path.join(root, prefix)):
            faults.append(f"{prefix}: in the README's public-interface list, but not in the tree")
            continue
        files = [prefix] if os.path.isfile(os.path.join(root, prefix)) else [
            os.path.relpath(os.path.join(d, n), root).replace(os.sep, "/")
            for d, _, names in os.walk(os.path.join(root, prefix)) for n in sorted(names)
            if SOURCES.search(n)]
        for path in sorted(files):
            if not listed(path):
                continue
            checked += 1
            text = open(os.path.join(root, path), encoding="utf-8", errors="replace").read()
            for m in INCLUDE.finditer(text):
                target = m.group(1)
                if "/" not in target or target.split("/")[0] not in top:
                    continue
                line = text.count("\n", 0, m.start()) + 1
                # The host glue is the plug-ins' own: another front end that
                # took it would reach the host's API past the interface.
                if under(target, "gateway") and not under(path, "gateway"):
                    faults.append(f"{path}:{line}: \"{target}\": the plug-ins' host glue, "
                                  f"outside gateway/")
                    continue
                if under(target, "include/reelcast") or listed(target):
                    continue
                faults.append(f"{path}:{line}: \"{target}\": neither the public interface nor "
                              f"on the README's list of files on it alone")
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layer map or the public-interface list "
              f"in README.md")
        return 1
    print(f"{len(layers)} layers, every include below its own; "
          f"{checked} files on the public interface alone")
    return 0


if __name__ == "__main__":
    sys.exit(main())
