#!/usr/bin/env python3
"""Refuses includes that run up a layer, cycles between folders, Qt or device headers outside
their folders, and definitions outside a folder's namespace.

Every folder below src/ belongs to a layer (the table below, lowest first). A file may include
headers of its own folder and of lower layers; a folder's qt/ subfolder counts as its folder for
what it may include, but only Qt code (qt/ folders, screens/, tools/qt/) may include a qt/ folder
or a Qt header. Device and window-system headers (SDL, SQLite, X, DRM, Wayland, termios, the
kernel's input and port headers) are included only in platform/. Folders of one layer stay
independent of each other, and no two folders may include each other through any chain.

Namespaces follow folders (scripts/folder_namespaces.py holds the rule): a file that defines
anything outside its folder's namespace is named too.

Includes are read as the compiler finds them: a path relative to the including file (also one
that climbs with "../") is resolved first, and a project header in angle brackets counts like one
in quotes. An include of a macro cannot be checked and is refused. Prints every finding with the
file and line; exit status 1 when there is one. The build refuses most of the same includes by
itself (cmake/layers.cmake); this check gives the message and covers what a compiler cannot see.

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

from folder_namespaces import folder_namespace, namespace_findings

# Lowest first. docs/architecture.md draws the same table; change both together.
LAYERS = [
    ("core", ["core"]),
    ("rules", ["timing", "params", "sound"]),
    ("records", ["recording"]),
    ("markers", ["trigger"]),
    ("outputs", ["report", "export"]),
    ("analysis", ["analysis"]),
    ("session", ["experiment"]),
    ("back ends", ["platform"]),
    ("drivers", ["simulation"]),
    ("screens", ["screens"]),
    ("program", ["app"]),
    ("tools", ["tools"]),
]

RANK = {folder: rank for rank, (_, folders) in enumerate(LAYERS) for folder in folders}
SOURCE_ENDINGS = (".h", ".hh", ".hpp", ".inc", ".ipp", ".cpp", ".cc", ".cxx")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
INCLUDE_MACRO = re.compile(r"^\s*#\s*include\s*([A-Za-z_]\w*)")
QT_HEADER = re.compile(r"^(Q[A-Za-z]|qt[a-z]*/|Qt[A-Za-z]*/)")
# What only a back end may name: libraries of devices and window systems, the kernel's device
# interfaces.
DEVICE_HEADER = re.compile(
    r"^(SDL|sqlite3|xcb/|X11/|xf86drm|drm[._]|libdrm/|wayland-|[\w-]+-client-protocol\.h$|"
    r"libevdev/|libudev|alsa/|pulse/|termios\.h$|sys/ioctl\.h$|linux/(input|ppdev|parport|"
    r"serial|joystick|hidraw|uinput))")


def top_folder(relative_path):
    return relative_path.split("/", 1)[0]


def folder_of(relative_path):
    return os.path.dirname(relative_path)


def is_qt_code(relative_path):
    parts = relative_path.split("/")
    return "qt" in parts[:-1] or parts[0] == "screens"


def is_platform_code(relative_path):
    return top_folder(relative_path) == "platform"


def resolve(root, source, header, quoted):
    """The header as a path below the source root, as the compiler finds it: beside the including
    file first (quotes only), then from the root. None for a header from outside the tree."""
    if quoted:
        beside = os.path.normpath(os.path.join(folder_of(source), header)).replace(os.sep, "/")
        if ".." in header.split("/"):
            return beside  # may climb out of the tree: starts with ".."
        if os.path.exists(os.path.join(root, beside)):
            return beside
    if top_folder(header) in RANK:
        return os.path.normpath(header).replace(os.sep, "/")
    return None


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "src")
    root = os.path.normpath(root)
    findings = []
    edges = defaultdict(set)  # folder -> folders it includes
    edge_example = {}

    taken = {folder_namespace(folder) for folder in RANK}
    for directory, _, _ in os.walk(root):
        if directory != root:
            taken.add(folder_namespace(os.path.relpath(directory, root).replace(os.sep, "/")))

    for directory, _, names in os.walk(root):
        for name in sorted(names):
            if not name.endswith(SOURCE_ENDINGS):
                continue
            path = os.path.join(directory, name)
            source = os.path.relpath(path, root).replace(os.sep, "/")
            top = top_folder(source)
            if top not in RANK:
                findings.append(f"src/{source}: folder '{top}' is in no layer "
                                "(add it to scripts/check-layers.py and docs/architecture.md)")
                continue
            with open(path, encoding="utf-8", errors="replace") as text:
                lines = text.read().split("\n")
            for number, message in namespace_findings(source, lines, taken):
                findings.append(f"src/{source}:{number}: {message}")
            for number, line in enumerate(lines, 1):
                where = f"src/{source}:{number}"
                macro = INCLUDE_MACRO.match(line)
                if macro:
                    findings.append(f"{where}: includes the macro {macro.group(1)}: name the "
                                    "header itself, so that its layer can be checked")
                    continue
                match = INCLUDE.match(line)
                if not match:
                    continue
                quoted, header = match.group(1) == '"', match.group(2)
                shown = f'"{header}"' if quoted else f"<{header}>"
                target = resolve(root, source, header, quoted)
                if target is None:
                    if QT_HEADER.match(header) and not is_qt_code(source):
                        findings.append(f"{where}: Qt header {shown} outside a qt/ folder, "
                                        "screens/ or tools/qt/")
                    elif DEVICE_HEADER.match(header) and not is_platform_code(source):
                        findings.append(f"{where}: device header {shown} outside platform/ "
                                        "(a back end implements an interface below it)")
                    continue
                if target.startswith("../"):
                    findings.append(f"{where}: {shown} reaches outside src/")
                    continue
                target_top = top_folder(target)
                if target_top not in RANK:
                    findings.append(f"{where}: {shown} names the folder '{target_top}', which "
                                    "is in no layer")
                    continue
                if "/qt/" in "/" + target and not is_qt_code(source):
                    findings.append(f"{where}: includes the Qt code {shown} from code "
                                    "that is not Qt code")
                if target_top != top:
                    if RANK[target_top] > RANK[top]:
                        findings.append(
                            f"{where}: {shown} runs up from layer "
                            f"'{LAYERS[RANK[top]][0]}' ({top}/) to layer "
                            f"'{LAYERS[RANK[target_top]][0]}' ({target_top}/)")
                    elif RANK[target_top] == RANK[top]:
                        findings.append(
                            f"{where}: {shown}: {top}/ and {target_top}/ share the layer "
                            f"'{LAYERS[RANK[top]][0]}' and stay independent")
                source_folder = folder_of(source)
                target_folder = folder_of(target)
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
    return re.sub(r": Qt header (<[^>]+>|\"[^\"]+\") ", ": Qt headers ", key)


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
