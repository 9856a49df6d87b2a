#!/usr/bin/env python3
"""Writes a tool's manual page from its --help text, so that page and usage never disagree.

  man_page.py PROGRAM NAME SUMMARY BUILD_VERSION_CMAKE OUTPUT SEE_ALSO...

The usage text is read as the tools write it: "Usage:" lines first, then the description's
paragraphs, then sections whose heading is a line ending in ":" at the left edge. Entries of a
section are indented two spaces, a term and its text apart by two spaces or more, the text's
further lines indented under it. "Exit status:", "Environment:", "Files:" and "Examples:" become
the page's sections of those names; every other heading ("Options:", "Session:") is a part of
OPTIONS.
"""
import os
import re
import subprocess
import sys

PAGE_SECTIONS = {
    "Exit status": "EXIT STATUS",
    "Environment": "ENVIRONMENT",
    "Files": "FILES",
    "Examples": "EXAMPLES",
}


def roff(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return re.sub(r"^([.'])", r"\\&\1", text, flags=re.M)


def bold_options(text):
    return re.sub(r"(?<![\w\\])(\\-\\-?[\w][\w\\-]*)", r"\\fB\1\\fR", text)


def parse(help_text):
    lines = help_text.rstrip("\n").split("\n")
    usage = []
    i = 0
    while i < len(lines) and (lines[i].startswith("Usage:") or
                              (usage and lines[i].startswith(" ") and lines[i].strip())):
        usage.append(re.sub(r"^Usage:\s*", "", lines[i]).strip())
        i += 1
    description, sections = [], []
    current = None
    for line in lines[i:]:
        heading = re.match(r"^([A-Z][^:]*):$", line)
        if heading:
            current = (heading.group(1), [])
            sections.append(current)
        elif current is None:
            description.append(line)
        else:
            current[1].append(line)
    return usage, description, sections


def paragraphs(lines):
    out, block = [], []
    for line in lines + [""]:
        if line.strip():
            block.append(line.strip())
        elif block:
            out.append(" ".join(block))
            block = []
    return out


def entries(lines):
    """(term, text) pairs of a section's two-space indented entries; plain lines have no term."""
    result = []
    for line in lines:
        if not line.strip():
            continue
        m = re.match(r"^  (\S.*?)(?:\s{2,}(\S.*))?$", line)
        if m and not line.startswith("   "):
            result.append([m.group(1), m.group(2) or ""])
        elif result:
            result[-1][1] = (result[-1][1] + " " + line.strip()).strip()
        else:
            result.append([None, line.strip()])
    return result


def section_body(name, lines):
    out = []
    if name == "Examples":
        out.append(".PP\n.nf\n.RS 4")
        out.extend(roff(line[2:] if line.startswith("  ") else line) for line in lines
                   if line.strip() or out)
        out.append(".RE\n.fi")
        return out
    for term, text in entries(lines):
        if term is None:
            out.append(".PP\n" + bold_options(roff(text)))
        else:
            out.append(".TP\n" + bold_options(roff(term)) + "\n" + bold_options(roff(text)))
    return out


def page(name, summary, version, date, help_text, see_also):
    usage, description, sections = parse(help_text)
    out = [f'.TH {name.upper()} 1 "{date}" "dualtask {version}" "User Commands"', ".nh", ".ad l",
           ".SH NAME", f"{roff(name)} \\- {roff(summary)}", ".SH SYNOPSIS", ".nf"]
    out.extend(bold_options(roff(u)) for u in usage)
    out.append(".fi")
    out.append(".SH DESCRIPTION")
    for paragraph in paragraphs(description):
        out.append(".PP\n" + bold_options(roff(paragraph)))
    options = [(n, l) for n, l in sections if n not in PAGE_SECTIONS]
    if options:
        out.append(".SH OPTIONS")
        for heading, lines in options:
            if heading not in ("Options", "Commands"):
                out.append(f".SS {roff(heading)}")
            elif heading == "Commands":
                out.append(".SS Commands")
            out.extend(section_body(heading, lines))
    for heading, page_name in PAGE_SECTIONS.items():
        for name_, lines in sections:
            if name_ == heading:
                out.append(f".SH {page_name}")
                out.extend(section_body(heading, lines))
    out.append(".SH SEE ALSO")
    out.append(",\n".join(f"\\fB{roff(other)}\\fR(1)" for other in see_also if other != name))
    return "\n".join(out) + "\n"


def build_values(path):
    """The build's version and day, as cmake/write_build_version.cmake wrote them."""
    with open(path, encoding="utf-8") as f:
        values = dict(re.findall(r'^set\((\w+) "(.*)"\)$', f.read(), flags=re.M))
    return (values["DUALTASK_BUILD_VERSION"] + "-" + values["DUALTASK_BUILD_REVISION"],
            values["DUALTASK_BUILD_DAY"])


def main():
    program, name, summary, values_path, output = sys.argv[1:6]
    see_also = sys.argv[6:]
    version, date = build_values(values_path)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    help_text = subprocess.run([program, "--help"], check=True, capture_output=True, text=True,
                               env=env, timeout=30).stdout
    with open(output, "w", encoding="utf-8") as f:
        f.write(page(name, summary, version, date, help_text, see_also))


if __name__ == "__main__":
    main()
