#!/usr/bin/env python3
"""Prints which modules of a source folder include which, and fails when they include each
other in a cycle.

    tools/include_graph.py Source          # one line a module: the modules it includes
    tools/include_graph.py --check Source  # only the verdict; exit 1 and the cycle if there is one

A module is a header and its source file together (Editor/Skin.h and Editor/Skin.cpp are
Editor/Skin), so a source file that includes a header whose module includes it back is a cycle,
as a header cycle is. An include is resolved against the including file's folder first, then
the source folder, as the compiler's search path does for the plug-in's sources; includes
found in neither (the framework, generated code) are not part of the graph.
"""

import argparse
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SUFFIXES = {".h", ".hpp", ".cpp", ".inc"}


def module(path, root):
    return path.resolve().relative_to(root.resolve()).with_suffix("").as_posix()


def graph(root):
    files = sorted(p for p in root.rglob("*") if p.suffix in SUFFIXES and p.is_file())
    edges = {module(path, root): set() for path in files}
    for path in files:
        source = module(path, root)
        for name in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            for base in (path.parent, root):
                candidate = base / name
                if candidate.is_file():
                    if module(candidate, root) != source:
                        edges[source].add(module(candidate, root))
                    break
    return {node: sorted(targets) for node, targets in sorted(edges.items())}


def cycle(edges):
    """A list of modules that include each other in a cycle, or None."""
    state = {}  # absent: unseen, 1: on the current path, 2: done
    path = []

    def visit(node):
        state[node] = 1
        path.append(node)
        for target in edges.get(node, []):
            if state.get(target) == 1:
                return path[path.index(target):] + [target]
            if target not in state:
                found = visit(target)
                if found:
                    return found
        path.pop()
        state[node] = 2
        return None

    for node in edges:
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="print only the verdict")
    parser.add_argument("root", type=pathlib.Path)
    args = parser.parse_args()
    if not args.root.is_dir():
        parser.error(f"{args.root} is not a folder")
    edges = graph(args.root)
    if not args.check:
        for node, targets in edges.items():
            print(f"{node} -> {', '.join(targets) if targets else '(none)'}")
    ring = cycle(edges)
    if ring:
        print("include cycle: " + " -> ".join(ring))
        return 1
    print(f"no include cycle among {len(edges)} modules")
    return 0


if __name__ == "__main__":
    sys.exit(main())
