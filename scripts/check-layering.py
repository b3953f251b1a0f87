#!/usr/bin/env python3
"""Checks the include layering of src/: platform (the OS seam) lies under everything and
includes nothing else, core is the ground floor above it (it includes only core, hostcuda
and platform), app is the top floor (no module includes it), and the modules include
only what lies below them. Also checks that only app ends the process: no other folder
calls exit(), _exit(), quick_exit() or abort(), except the host runtime's traps for a
broken device invariant (hostcuda); that the stage record (pipeline/stage.h) is known
only to pipeline and the folders above it: no other folder includes its header or names
stage_record; and that only platform includes an operating system's headers (unistd.h,
fcntl.h, sys/*, signal.h, windows.h and their kin). Prints every line that breaks a rule;
exit code 1 then.
Usage: scripts/check-layering.py [source root, default: the repository's src/]"""
import os
import re
import sys

# What each folder of src/ may include besides itself.
ALLOWED = {
    "hostcuda": set(),
    "core": {"hostcuda"},
    "kernels": {"core", "hostcuda"},
    "sieve": {"core"},
    "gpusieve": {"core", "config", "kernels", "output", "pipeline"},
    "output": {"core", "config"},
    "checkpoint": {"core", "output"},
    "work": {"core", "output"},
    "config": {"core"},
    "diag": {"core"},
    "proof": {"core", "output"},
    "pipeline": {"core", "config", "kernels", "sieve", "output"},
    "driver": {"core", "config", "kernels", "sieve", "pipeline", "gpusieve", "output", "checkpoint", "work", "proof"},
    "selftest": {"core", "config", "kernels", "driver", "pipeline", "output"},
    "app": None,  # the top floor may include every module
}
# The OS seam lies below everything, the host runtime too, and may be included by all.
for below in ALLOWED.values():
    if below is not None:
        below.add("platform")
ALLOWED["platform"] = set()

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/')


def may_reach(folder, target):
    """Whether `folder` may include `target`'s headers, directly or through the folders it
    may include."""
    seen, todo = set(), [folder]
    while todo:
        f = todo.pop()
        allowed = ALLOWED.get(f)
        if allowed is None:
            return True  # the top floor may include every module
        for below in allowed - seen:
            if below == target:
                return True
            seen.add(below)
            todo.append(below)
    return False


# The stage record belongs to the pipeline and the floors above it (those that may
# include pipeline/: gpusieve, driver, selftest, app); everything below or beside it
# (platform, hostcuda, core, config, kernels, sieve, output, checkpoint, work, diag) gets
# plain values or a stage_view.
STAGE_HEADER = "pipeline/stage.h"
STAGE_RECORD = re.compile(r"\bstage_record\b")
MAY_KNOW_STAGE = {f for f in ALLOWED if f == "pipeline" or may_reach(f, "pipeline")}
# Headers of an operating system, which only the platform seam includes (the C++ and C
# standard headers, <cerrno> and <errno.h> among them, are no OS headers).
OS_HEADER = re.compile(
    r"^\s*#\s*include\s+<(unistd\.h|fcntl\.h|sys/[^>]*|signal\.h|csignal|windows\.h|pthread\.h|sched\.h|"
    r"dirent\.h|dlfcn\.h|io\.h|direct\.h|process\.h)>",
    re.IGNORECASE)

# Folders whose code may end the process.
MAY_END_PROCESS = {"app", "hostcuda"}
END_PROCESS = re.compile(r"\b(?:std::)?(exit|_exit|_Exit|quick_exit|abort)\s*\(")
STRING_OR_COMMENT = re.compile(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'|//.*$')


def ends_process(line):
    """The name of the process-ending call on a line of code, or None (strings and //
    comments do not count)."""
    m = END_PROCESS.search(STRING_OR_COMMENT.sub("", line))
    return m.group(1) if m else None


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    broken = []
    for folder in sorted(os.listdir(root)):
        path = os.path.join(root, folder)
        if not os.path.isdir(path):
            continue
        if folder not in ALLOWED:
            broken.append("%s: a folder the layering does not know" % folder)
            continue
        allowed = ALLOWED[folder]
        for name in sorted(os.listdir(path)):
            if not name.endswith((".h", ".cpp", ".cu")):
                continue
            with open(os.path.join(path, name), encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    call = ends_process(line) if folder not in MAY_END_PROCESS else None
                    if call:
                        broken.append("%s/%s:%d calls %s(): only app ends the process" % (folder, name, number, call))
                    if folder not in MAY_KNOW_STAGE and (
                        ('"%s"' % STAGE_HEADER) in line or STAGE_RECORD.search(STRING_OR_COMMENT.sub("", line))
                    ):
                        broken.append(
                            "%s/%s:%d knows the stage record: only pipeline and the folders above it may"
                            % (folder, name, number)
                        )
                    header = OS_HEADER.match(line) if folder != "platform" else None
                    if header:
                        broken.append("%s/%s:%d includes <%s>: only platform includes OS headers" %
                                      (folder, name, number, header.group(1)))
                    m = INCLUDE.match(line)
                    if not m or m.group(1) == folder:
                        continue
                    target = m.group(1)
                    if allowed is not None and target not in allowed:
                        broken.append("%s/%s:%d includes %s/" % (folder, name, number, target))
    for b in broken:
        print("layering:", b)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
