#!/usr/bin/env python3
"""Checks the project's includes against the README's layer map.

The map is the numbered list after "Layers, lowest first" in README.md: a
folder may include its own headers and those of the folders listed before
it, never of one listed after it. Every `#include "folder/..."` that names
one of the project's top folders is checked; an include of a top folder the
map does not list fails too, and so does a source folder outside the map.
Usage: layer_includes.py SOURCE_ROOT
"""
import os
import re
import sys

SOURCES = re.compile(r"\.(c|cc|cpp|h|hpp)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
ITEM = re.compile(r"^\d+\.\s+`([^`]+?)/?`")


def layer_map(readme):
    """The folders of the README's map, lowest first."""
    lines = open(readme, encoding="utf-8").read().splitlines()
    try:
        start = next(i for i, l in enumerate(lines) if "Layers, lowest first" in l)
    except StopIteration:
        sys.exit("README.md has no layer map (\"Layers, lowest first\")")
    layers = []
    for line in lines[start + 1:]:
        m = ITEM.match(line)
        if m:
            layers.append(m.group(1))
        elif layers and line.strip() and not line.startswith(" "):
            break
    if not layers:
        sys.exit("README.md's layer map lists no folder")
    return layers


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
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layer map in README.md")
        return 1
    print(f"{len(layers)} layers, every include below its own")
    return 0


if __name__ == "__main__":
    sys.exit(main())
