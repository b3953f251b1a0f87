#!/usr/bin/env python3
"""Checks that the files and folders the READMEs name still exist. Every README.md of the
repository (the top one and every folder's) is read; each inline code span (`...`) and
each line of a fenced code block is taken by its first word, so a command such as
`scripts/fuzz.sh [seconds]` names scripts/fuzz.sh. A word is a path when it contains a
"/" or ends in a source or script extension. Then:
- a path with a "/" must exist relative to the README's folder, to the repository root
  or to src/ (where includes such as "core/launch.h" start);
- a bare file name must be the name of a file somewhere in the repository (the README
  speaks of a file of a folder it names);
- "name.h/.cpp" names both files; a name that starts with "_" or "." is the ending of the
  name before it ("carry_ops.h (+ `_ptx.h`)") and is not checked;
- not checked: absolute paths, URLs, placeholders and globs (<, >, *, ?, $, [, ], {, }),
  and paths in build*/ and run/, which hold what the build and the runs produce.
Prints every README path that names nothing, with its line; exit code 1 then.
Usage: scripts/check-readme-paths.py [repository root, default: this script's parent's parent]"""
import os
import re
import sys

SOURCE_EXTENSIONS = (".h", ".hpp", ".cpp", ".cc", ".cu", ".cuh", ".py", ".sh", ".cmake", ".ptx")
SOURCE_NAMES = ("CMakeLists.txt",)
NOT_A_PATH = re.compile(r"[<>*?$\[\]{}]|://")
# "name.h/.cpp" or "name.h/.cpp/.cu": one stem, several extensions.
EXTENSION_LIST = re.compile(r"^(.*?)(\.\w+)((?:/\.\w+)+)/?$")
SPAN = re.compile(r"`([^`]+)`")
FENCE = re.compile(r"^\s*(```|~~~)")


def skipped_folder(relative_dir, name):
    """Folders whose contents no README path may point into: produced ones and .git."""
    if name.startswith("."):
        return True
    return relative_dir == "" and (name.startswith("build") or name == "run")


def walk_repository(root):
    """The README files and the set of every file name in the repository."""
    readmes, names = [], set()
    for folder, dirs, files in os.walk(root):
        relative_dir = os.path.relpath(folder, root)
        relative_dir = "" if relative_dir == "." else relative_dir
        dirs[:] = sorted(d for d in dirs if not skipped_folder(relative_dir, d))
        names.update(files)
        if "README.md" in files:
            readmes.append(os.path.join(folder, "README.md"))
    return sorted(readmes), names


def named_words(text):
    """(line number, first word) of every code span and every line of a fenced block."""
    words = []
    prose = []  # the text outside fences, with line breaks kept so spans may cross them
    in_fence = False
    for number, line in enumerate(text.split("\n"), 1):
        if FENCE.match(line):
            in_fence = not in_fence
            prose.append("")
            continue
        if in_fence:
            parts = line.split()
            if parts:
                words.append((number, parts[0]))
            prose.append("")
        else:
            prose.append(line)
    joined = "\n".join(prose)
    for m in SPAN.finditer(joined):
        parts = m.group(1).split()
        if parts:
            words.append((joined.count("\n", 0, m.start()) + 1, parts[0]))
    return words


def candidate_paths(word):
    """The paths a word names, or [] when it names none that is checked."""
    if NOT_A_PATH.search(word) or word.startswith(("/", "~", "-")):
        return []
    looks_like_path = "/" in word or word.endswith(SOURCE_EXTENSIONS) or word in SOURCE_NAMES
    if not looks_like_path:
        return []
    if "/" not in word.rstrip("/") and word.startswith(("_", ".")):
        return []
    first = word.split("/", 1)[0]
    if first.startswith("build") or first == "run":
        return []
    m = EXTENSION_LIST.match(word)
    if m:
        stem = m.group(1)
        return [stem + m.group(2)] + [stem + e for e in m.group(3).split("/") if e]
    return [word]


def path_exists(path, readme_dir, root, names):
    if "/" not in path:
        return path in names
    bases = (readme_dir, root, os.path.join(root, "src"))
    return any(os.path.exists(os.path.normpath(os.path.join(base, path))) for base in bases)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    root = os.path.normpath(root)
    readmes, names = walk_repository(root)
    missing = []
    for readme in readmes:
        with open(readme, "rb") as f:
            text = f.read().decode("utf-8")
        readme_dir = os.path.dirname(readme)
        for number, word in named_words(text):
            for path in candidate_paths(word):
                if not path_exists(path, readme_dir, root, names):
                    missing.append("%s:%d: `%s` names nothing" % (os.path.relpath(readme, root), number, path))
    for m in missing:
        print("readme paths:", m)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
