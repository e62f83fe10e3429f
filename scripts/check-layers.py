#!/usr/bin/python3
"""Checks that includes and library links point down the layers of cmake/layers.txt.

    check-layers.py [--root DIR] [--links FILE]

Every #include "..." of the .cpp and .h files below DIR (default: the project
holding this script) must name a header of the file's own unit, of a unit on an
earlier line of the layers file, or one an arrow allows (an arrow to a header
allows that header alone); a road's screens reach another road's engine (a
unit beside their own engine) only through an arrow, from the screens or from
their own engine; a header in a private subfolder is for its own unit
alone; every source file must belong to a unit. With --links (the file the
build writes, build/layer_links.txt) the project's libraries are checked the
same way, and for cycles. Prints one line per fault and exits 1 when there is
any, 0 otherwise.
"""

import argparse
import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".h")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


class Layers:
    def __init__(self, root):
        self.root = root
        self.level = {}  # unit -> line number among the layer lines (0 = bottom)
        self.arrows = {}  # from unit -> the units and headers it may use besides
        self.private = []  # folders whose subfolders are private to them
        self.unchecked = []
        self.screens = set()  # folders whose screens/ subfolder is their screens unit
        self._read(os.path.join(root, "cmake", "layers.txt"))

    def _read(self, path):
        with open(path, encoding="utf-8") as f:
            lines = [line.split("#", 1)[0].split() for line in f]
        layer_lines = 0
        for words in filter(None, lines):
            if words[0] == "arrow":
                if len(words) < 4 or words[2] != "->":
                    raise SystemExit(f"{path}: an arrow reads 'arrow <from> -> <to> ...': {words}")
                self.arrows.setdefault(words[1], set()).update(words[3:])
            elif words[0] == "private":
                self.private += words[1:]
            elif words[0] == "unchecked":
                self.unchecked += words[1:]
            else:
                for unit in words:
                    self.level[unit] = layer_lines
                layer_lines += 1
        for unit in self.level:
            folder, _, part = unit.partition(":")
            if part and part != "screens":
                raise SystemExit(f"{path}: unknown part '{part}' in {unit}")
            has_screens = os.path.isdir(os.path.join(self.root, folder, "screens"))
            if part and not has_screens:
                raise SystemExit(f"{path}: {unit} names no folder {folder}/screens")
            if has_screens and folder + ":screens" not in self.level:
                raise SystemExit(f"{path}: {folder} has a screens folder but no {folder}:screens")
            if has_screens:
                self.screens.add(folder)
        for source, targets in self.arrows.items():
            for name in [source, *targets]:
                if name not in self.level and (
                    name == source or not os.path.isfile(os.path.join(self.root, name))
                ):
                    raise SystemExit(f"{path}: an arrow from {source} names no unit or file {name}")

    def unit_of(self, rel):
        """The unit of a file given relative to the root; None when it has none."""
        best = None
        for unit in self.level:
            folder = unit.partition(":")[0]
            if rel == folder or rel.startswith(folder + "/"):
                if best is None or len(folder) > len(best):
                    best = folder
        if best is None:
            return None
        screens = best + "/screens"
        if best in self.screens and (rel == screens or rel.startswith(screens + "/")):
            return best + ":screens"
        return best

    def crossing(self, source, target):
        """True when source is a road's screens and target another road's engine: a unit
        beside the screens' own engine, which the screens may use only through an arrow."""
        engine, _, part = source.partition(":")
        return (part == "screens" and engine in self.level and target != engine
                and ":" not in target and self.level[target] == self.level[engine])

    def fault(self, source, target, header=None):
        """Why source may not use the unit target (its header, for an include), or None."""
        arrows = set(self.arrows.get(source, set()))
        crossing = self.crossing(source, target)
        if crossing:
            # Screens may use what their own engine's arrows allow.
            arrows |= self.arrows.get(source.partition(":")[0], set())
        if source == target or target in arrows or header in arrows:
            return None
        if header is None and any(self.unit_of(name) == target for name in arrows):
            return None
        if crossing:
            return f"{target} is another road's engine and no arrow declares the crossing"
        if self.level[target] < self.level[source]:
            return None
        if self.level[target] == self.level[source]:
            return f"{target} is a sibling of {source} and no arrow allows it"
        return f"{target} lies above {source}"

    def private_to(self, rel):
        """The folder a header in a private subfolder belongs to, or None."""
        for folder in self.private:
            if rel.startswith(folder + "/") and "/" in rel[len(folder) + 1 :]:
                return folder
        return None


def source_files(layers):
    for entry in sorted(os.listdir(layers.root)):
        if entry.startswith(".") or entry.startswith("build") or entry in layers.unchecked:
            continue
        path = os.path.join(layers.root, entry)
        if os.path.isfile(path):
            if entry.endswith(SOURCE_SUFFIXES):
                yield entry
            continue
        for directory, subdirs, files in os.walk(path):
            subdirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(directory, name), layers.root)


def resolve(layers, rel, included):
    """The included header relative to the root: beside the file, else from the root."""
    beside = os.path.normpath(os.path.join(os.path.dirname(rel), included))
    if os.path.exists(os.path.join(layers.root, beside)):
        return beside
    if os.path.exists(os.path.join(layers.root, included)):
        return os.path.normpath(included)
    return None


def check_includes(layers):
    faults = []
    for rel in source_files(layers):
        source = layers.unit_of(rel)
        if source is None:
            faults.append(f"{rel}: belongs to no layer of cmake/layers.txt")
            continue
        with open(os.path.join(layers.root, rel), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                header = resolve(layers, rel, match.group(1))
                if header is None:
                    continue
                target = layers.unit_of(header)
                where = f'{rel}:{number}: includes "{match.group(1)}"'
                if target is None:
                    faults.append(f"{where}, which belongs to no layer")
                    continue
                why = layers.fault(source, target, header)
                if why:
                    faults.append(f"{where}: {why}")
                    continue
                owner = layers.private_to(header)
                if owner and source.partition(":")[0] != owner:
                    faults.append(f"{where}: a private header of {owner}")
    return faults


def check_links(layers, path):
    """Lines of the links file: <library> TAB <folder from the root> TAB <linked;libraries>."""
    libraries = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            name, folder, links = (line.rstrip("\n").split("\t") + ["", ""])[:3]
            libraries[name] = (folder, [l for l in links.split(";") if l])
    faults = []
    units = {}
    for name, (folder, _) in libraries.items():
        if folder.split("/")[0] in layers.unchecked:
            continue
        unit = layers.unit_of(folder)
        if unit is None:
            faults.append(f"library {name} ({folder}) belongs to no layer of cmake/layers.txt")
            continue
        if name.endswith("_screens") and folder in layers.screens:
            unit = folder + ":screens"
        units[name] = unit
    graph = {name: [l for l in libraries[name][1] if l in units] for name in units}
    for name, links in graph.items():
        for linked in links:
            why = layers.fault(units[name], units[linked])
            if why:
                faults.append(f"library {name} links {linked}: {why}")
    faults += [f"libraries link each other: {' -> '.join(cycle)}" for cycle in cycles(graph)]
    return faults


def cycles(graph):
    """One cycle per strongly connected group of more than one library (or a self link)."""
    found = []
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in graph[node]:
            if state.get(nxt) == "open":
                found.append(stack[stack.index(nxt) :] + [nxt])
            elif nxt not in state:
                visit(nxt)
        stack.pop()
        state[node] = "done"

    for node in sorted(graph):
        if node not in state:
            visit(node)
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    project = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser.add_argument("--root", default=project)
    parser.add_argument("--links", help="the library links the build wrote (layer_links.txt)")
    args = parser.parse_args()
    layers = Layers(os.path.abspath(args.root))
    faults = check_includes(layers)
    if args.links:
        faults += check_links(layers, args.links)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} fault(s) against the layers of cmake/layers.txt", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
