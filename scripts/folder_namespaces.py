"""The namespace a source file's folder gives it, and the places where a file leaves it.

A folder's namespace is dualtask::<its name>; the program's own folders are dualtask itself; a qt/
subfolder is in its parent's namespace; tools/ (the executables' entries) keeps its helpers in an
anonymous namespace. A file may open a namespace nested in its own, and may open another folder's
namespace only to declare a name it points to (class X; struct Y;), never to define anything
there. std is open to specialisations.

Used by check-layers.py; docs/architecture.md states the same rule.
"""

import re

PROGRAM_FOLDERS = {"core", "recording", "experiment", "export", "app", "platform/system",
                   "platform/qt"}
ENTRY_FOLDERS = {"tools"}

NAMESPACE_OPENING = re.compile(r"^\s*(?:inline\s+)?namespace\s+([A-Za-z_][\w:]*)?\s*\{")
FORWARD_DECLARATION = re.compile(
    r"^\s*(?:(?:class|struct|union)\s+\w+|enum\s+(?:class\s+)?\w+\s*:\s*[\w:]+)\s*;\s*$")
ANONYMOUS = "(anonymous)"
# The program's entry, which the language puts in the global namespace.
ENTRY_POINT = re.compile(r"^\s*int\s+main\s*\(")
# What stands at namespace scope without defining anything in it.
NEUTRAL = re.compile(r"^\s*(?:$|#|//|/\*|\*|\}|namespace\s+\w+\s*=|using\s+namespace\s)")


def folder_namespace(folder):
    """The namespace of the files in folder (a path below src/, without the file's name): a
    string such as "dualtask::timing", or "" for the global namespace of the entries."""
    if folder in PROGRAM_FOLDERS:
        return "dualtask"
    parts = folder.split("/")
    if len(parts) > 1 and parts[-1] == "qt":
        return folder_namespace("/".join(parts[:-1]))
    if parts[0] in ("",) + tuple(ENTRY_FOLDERS):
        return ""
    return "dualtask::" + parts[-1]


def _code(line):
    """The line without strings, character literals and a trailing comment."""
    line = re.sub(r'"(?:[^"\\]|\\.)*"', '""', line)
    line = re.sub(r"'(?:[^'\\]|\\.)*'", "''", line)
    return line.split("//", 1)[0]


def _within(namespace, own, taken):
    """namespace is own or nested in it, but not another folder's (dualtask::timing is not the
    program's own, though nested in dualtask)."""
    if own == "":
        return namespace in ("", ANONYMOUS)
    if namespace == own:
        return True
    if not namespace.startswith(own + "::"):
        return False
    nested = own + "::" + namespace[len(own) + 2:].split("::", 1)[0]
    return nested == f"{own}::{ANONYMOUS}" or nested not in taken


def namespace_findings(relative_path, lines, taken):
    """(line number, message) for the first line of each block that defines something outside
    the file's own namespace; taken holds the namespaces of the tree's folders."""
    own = folder_namespace(relative_path.rsplit("/", 1)[0] if "/" in relative_path else "")
    shown_own = own or "the global namespace"
    # A program's entry keeps its helpers beside main, in an anonymous namespace.
    entry = any(ENTRY_POINT.match(line) for line in lines)
    findings = []
    # One entry a brace: the namespace it opens (None for any other brace).
    stack = []
    namespaces = [""]
    reported = set()
    in_comment = False
    for number, raw in enumerate(lines, 1):
        line = raw
        if in_comment:
            if "*/" not in line:
                continue
            line = line.split("*/", 1)[1]
            in_comment = False
        if "/*" in _code(line) and "*/" not in line.split("/*", 1)[1]:
            in_comment = True
        code = _code(line)
        at_namespace_scope = all(item is not None for item in stack)
        opening = NAMESPACE_OPENING.match(code)
        current = namespaces[-1]
        if opening:
            name = opening.group(1)
            name = ANONYMOUS if name is None else name
            inner = f"{current}::{name}" if current else name
            stack.append(inner)
            namespaces.append(inner)
            code = code[opening.end():]
        elif at_namespace_scope and not NEUTRAL.match(code) and code.strip():
            if current == "std" or current.startswith("std::"):
                pass
            elif _within(current, own, taken):
                pass
            elif FORWARD_DECLARATION.match(code):
                pass
            elif entry and (current == ANONYMOUS or ENTRY_POINT.match(code)):
                pass
            else:
                block = current.replace(f"::{ANONYMOUS}", "")
                if block not in reported:
                    reported.add(block)
                    where = (current or "the global namespace").replace(f"::{ANONYMOUS}", "")
                    findings.append((number, f"defines in {where}; a file in its folder is in "
                                             f"{shown_own} (declaring a name it points to is "
                                             "all it may do elsewhere)"))
        for char in code:
            if char == "{":
                stack.append(None)
            elif char == "}" and stack:
                if stack.pop() is not None:
                    namespaces.pop()
    return findings
