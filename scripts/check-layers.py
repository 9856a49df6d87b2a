#!/usr/bin/env python3
"""Refuses includes that run up a layer, cycles between folders, and Qt outside its folders.

Every folder below src/ belongs to a layer (the table below, lowest first). A file may include
headers of its own folder and of lower layers; a folder's qt/ subfolder counts as its folder for
what it may include, but only Qt code (qt/ folders, screens/, tools/qt/) may include a qt/ folder.
Folders of one layer stay independent of each other, and no two folders may include each other
through any chain. Prints every finding with the file and line; exit status 1 when there is one.

Includes that ran up before this check existed are listed in scripts/layers-known.txt (one
finding a line, without its line number); they are reported as known and do not fail the check.
Remove a line once its include is mended; never add one for new code.

Usage: check-layers.py [SOURCE_ROOT [KNOWN_FILE]]
  (defaults: the src/ folder beside this script's folder, and layers-known.txt beside the script)
"""

import os
import re
import sys
from collections import defaultdict

# Lowest first. docs/architecture.md draws the same table; change both together.
LAYERS = [
    ("core", ["core"]),
    ("rules", ["timing", "params", "sound"]),
    ("records", ["recording"]),
    ("markers", ["trigger"]),
    ("outputs", ["report", "export"]),
    ("session", ["experiment"]),
    ("back ends", ["platform"]),
    ("drivers", ["simulation"]),
    ("screens", ["screens"]),
    ("program", ["app"]),
    ("tools", ["tools"]),
]

RANK = {folder: rank for rank, (_, folders) in enumerate(LAYERS) for folder in folders}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^(Q[A-Za-z]|qt[a-z]*/|Qt[A-Za-z]*/)")


def top_folder(relative_path):
    return relative_path.split("/", 1)[0]


def folder_of(relative_path):
    return os.path.dirname(relative_path)


def is_qt_code(relative_path):
    parts = relative_path.split("/")
    return "qt" in parts[:-1] or parts[0] == "screens"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src")
    root = os.path.normpath(root)
    findings = []
    edges = defaultdict(set)  # folder -> folders it includes
    edge_example = {}

    for directory, _, names in os.walk(root):
        for name in sorted(names):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(directory, name)
            source = os.path.relpath(path, root).replace(os.sep, "/")
            top = top_folder(source)
            if top not in RANK:
                findings.append(f"src/{source}: folder '{top}' is in no layer "
                                "(add it to scripts/check-layers.py and docs/architecture.md)")
                continue
            with open(path, encoding="utf-8", errors="replace") as text:
                for number, line in enumerate(text, 1):
                    match = INCLUDE.match(line)
                    if not match:
                        continue
                    quoted, header = match.group(1) == '"', match.group(2)
                    where = f"src/{source}:{number}"
                    if not quoted:
                        if QT_HEADER.match(header) and not is_qt_code(source):
                            findings.append(f"{where}: Qt header <{header}> outside a qt/ folder, "
                                            "screens/ or tools/qt/")
                        continue
                    target_top = top_folder(header)
                    if target_top not in RANK:
                        continue  # a header beside the file, or a generated one
                    if "/qt/" in "/" + header and not is_qt_code(source):
                        findings.append(f"{where}: includes the Qt code \"{header}\" from code "
                                        "that is not Qt code")
                    if target_top != top:
                        if RANK[target_top] > RANK[top]:
                            findings.append(
                                f"{where}: \"{header}\" runs up from layer "
                                f"'{LAYERS[RANK[top]][0]}' ({top}/) to layer "
                                f"'{LAYERS[RANK[target_top]][0]}' ({target_top}/)")
                        elif RANK[target_top] == RANK[top]:
                            findings.append(
                                f"{where}: \"{header}\": {top}/ and {target_top}/ share the layer "
                                f"'{LAYERS[RANK[top]][0]}' and stay independent")
                    source_folder = folder_of(source)
                    target_folder = folder_of(header)
                    if target_folder and target_folder != source_folder:
                        edges[source_folder].add(target_folder)
                        edge_example.setdefault((source_folder, target_folder), where)

    findings.extend(cycles(edges, edge_example))
    known_path = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "layers-known.txt")
    known = set()
    if os.path.exists(known_path):
        with open(known_path, encoding="utf-8") as text:
            known = {line.strip() for line in text if line.strip() and not line.startswith("#")}
    new = [finding for finding in findings if key_of(finding) not in known]
    found_keys = {key_of(finding) for finding in findings}
    mended = sorted(known - found_keys)
    for finding in new:
        print(finding)
    for line in mended:
        print(f"mended, remove from {os.path.basename(known_path)}: {line}")
    if new:
        print(f"{len(new)} layer problem(s) ({len(findings) - len(new)} known ones left); "
              "docs/architecture.md says where things go.")
        return 1
    return 0


def key_of(finding):
    """A finding without its line number (and a cycle without its example lines), so that the
    list of known findings survives edits elsewhere in a file."""
    if finding.startswith("cycle between folders "):
        return finding.split(":", 1)[0]
    key = re.sub(r"^(src/[^:]+):\d+:", r"\1:", finding)
    # A file known to use Qt outside the Qt folders is one finding, whichever Qt headers it takes.
    return re.sub(r": Qt header <[^>]+> ", ": Qt headers ", key)


def cycles(edges, edge_example):
    """Folders that include each other through some chain (Tarjan's strongly connected parts)."""
    index = {}
    low = {}
    stack = []
    on_stack = set()
    found = []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for target in sorted(edges.get(node, ())):
            if target not in index:
                visit(target)
                low[node] = min(low[node], low[target])
            elif target in on_stack:
                low[node] = min(low[node], index[target])
        if low[node] == index[node]:
            part = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                part.append(member)
                if member == node:
                    break
            if len(part) > 1:
                members = sorted(part)
                links = [f"{a} -> {b} ({edge_example[(a, b)]})" for a in members
                         for b in sorted(edges.get(a, ())) if b in part]
                found.append("cycle between folders " + ", ".join(members) + ": " +
                             "; ".join(links))

    for node in sorted(set(edges) | {t for ts in edges.values() for t in ts}):
        if node not in index:
            visit(node)
    return found


if __name__ == "__main__":
    sys.exit(main())
