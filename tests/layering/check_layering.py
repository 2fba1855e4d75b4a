#!/usr/bin/env python3
"""Checks that the folder libraries include and link each other in one direction only.

Bottom to top: platform, core, ui, clips, audio, midi, playlist, then preset and schedule side by side,
then app. A library includes only the libraries below it. streamdeck stands beside the others on platform
alone, support on platform and core; both may be used from ui up, and neither uses the other.
Subfolders belong to their folder's library (platform/audio, streamdeck/drivers, support/assistant).
tests/, bench/ and fuzz/ may include anything.

The CMake targets a library folder makes (ombrel_library, add_library) belong to its library, and the
targets they link (DEPS, target_link_libraries) follow the same order.

Usage: check_layering.py SOURCE_DIR. Prints every include and link that runs against the order, naming the
file, the line and what it includes or links, and exits with 1 when there is one.
"""

import os
import re
import sys

# Each step may use every step below it; the libraries of one step may not use each other.
CHAIN = [
    ["platform"],
    ["core"],
    ["ui"],
    ["clips"],
    ["audio"],
    ["midi"],
    ["playlist"],
    ["preset", "schedule"],
    ["app"],
]
SIDE = {"streamdeck": {"platform"}, "support": {"platform", "core"}}
SIDE_USED_FROM = "ui"
NOT_LIBRARIES = {"tests", "bench", "fuzz", "resources", "scripts", "cmake", "build"}
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".cxx", ".c")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
CMAKE_COMMAND = re.compile(r"\b(ombrel_library|add_library|target_link_libraries)\s*\(([^)]*)\)", re.S)
CMAKE_KEYWORDS = {"DEPS", "TYPE", "PUBLIC", "PRIVATE", "INTERFACE", "STATIC", "SHARED", "OBJECT", "MODULE"}


def allowed_libraries():
    allowed = {}
    below = set()
    side_open = False
    for step in CHAIN:
        if SIDE_USED_FROM in step:
            side_open = True
        for library in step:
            allowed[library] = set(below) | (set(SIDE) if side_open else set())
        below |= set(step)
    for library, uses in SIDE.items():
        allowed[library] = set(uses)
    return allowed


def library_of(relative_path):
    return relative_path.split("/")[0]


def resolve(source_dir, including_dir, include, quoted):
    """The include's path relative to the source folder, or None when it is outside the tree (Qt, system)."""
    candidates = [os.path.join(including_dir, include)] if quoted else []
    candidates.append(os.path.join(source_dir, include))
    for candidate in candidates:
        if os.path.isfile(candidate):
            relative = os.path.relpath(os.path.realpath(candidate), os.path.realpath(source_dir))
            return relative.replace(os.sep, "/")
    return None


def library_files(source_dir, wanted):
    for top in sorted(os.listdir(source_dir)):
        top_path = os.path.join(source_dir, top)
        if top.startswith((".", "build")) or top in NOT_LIBRARIES or not os.path.isdir(top_path):
            continue
        for folder, subfolders, files in os.walk(top_path):
            subfolders.sort()
            for name in sorted(files):
                if wanted(name):
                    yield os.path.join(folder, name)


def link_violations(source_dir, allowed):
    """Links between the libraries' own targets that run against the order."""
    commands = []  # (CMake file, line, command, words)
    for path in library_files(source_dir, lambda name: name == "CMakeLists.txt"):
        relative = os.path.relpath(path, source_dir).replace(os.sep, "/")
        with open(path, encoding="utf-8", errors="replace") as text:
            content = re.sub(r"#[^\n]*", "", text.read())
        for match in CMAKE_COMMAND.finditer(content):
            line = content.count("\n", 0, match.start()) + 1
            commands.append((relative, line, match.group(1), match.group(2).split()))
    owner = {}
    for relative, _, command, words in commands:
        if command != "target_link_libraries" and words:
            owner[words[0]] = library_of(relative)
    found = []
    for relative, line, command, words in commands:
        if command == "add_library" or not words or words[0] not in owner:
            continue
        library = owner[words[0]]
        for word in words[1:]:
            used = owner.get(word)
            if word in CMAKE_KEYWORDS or used is None or used == library:
                continue
            if used not in allowed.get(library, set()):
                found.append(f"{relative}:{line}: {words[0]} links {word} ({used}), "
                             f"which {library} may not use")
    return found


def violations(source_dir):
    allowed = allowed_libraries()
    found = []
    for path in library_files(source_dir, lambda name: name.endswith(SOURCE_SUFFIXES)):
        relative = os.path.relpath(path, source_dir).replace(os.sep, "/")
        library = library_of(relative)
        if library not in allowed:
            found.append(f"{relative}: the folder {library}/ is in no layer of the order")
            continue
        with open(path, encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, start=1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(source_dir, os.path.dirname(path), match.group(2), match.group(1) == '"')
                if target is None:
                    continue
                used = library_of(target)
                if used != library and used not in allowed[library]:
                    found.append(f"{relative}:{number}: includes {match.group(2)} ({used}), "
                                 f"which {library} may not use")
    return found + link_violations(source_dir, allowed)


def main(argv):
    if len(argv) != 2:
        print("usage: check_layering.py SOURCE_DIR", file=sys.stderr)
        return 2
    found = violations(argv[1])
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) and link(s) against the order of the libraries")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
