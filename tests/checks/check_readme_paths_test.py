#!/usr/bin/env python3
"""The README path check on a made-up repository: each checked path that names nothing
(all have "missing" in them) is reported with its README and line, no existing path and
no word of a kind the check leaves alone is, and the exit code says so."""
import os
import re
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
checker = os.path.join(here, "..", "..", "scripts", "check-readme-paths.py")

FILES = [
    "scripts/run.sh",
    "src/core/launch.h",
    "src/core/timer.h",
    "src/core/timer.cpp",
    "src/core/carry_ops.h",
    "src/work/rewrite.h",
    "tests/work/rewrite_helper.cpp",
    "tests/CMakeLists.txt",
]

TOP_README = """# top

```sh
scripts/run.sh -tf 66362159 64 65
scripts/missing_setup.sh
cmake -S . -B build
```

Run `scripts/run.sh -tf 1 2 3` or `scripts/missing_run.sh --all`; a command's first
word is what is checked (`cd gpu0 && ../missing_binary -d 0`). Folders: `src/`,
`src/core`, `missing_folder/`. A span may cross a line: `src/core/missing_wrapped.h
and more`.
Not checked: `build/zorfel`, `build-cuda/missing`, `run/missing.txt`, `/tmp/missing.sh`,
`https://example.org/missing.sh`, `M<exponent>.ckp`, `fuzz_missing.*`, `corpus/<target>/`,
`$HOME/missing.sh`, `missing.txt`, `zorfel.ini`, `-DMISSING=ON`.
"""

CORE_README = """# src/core

- `timer.h/.cpp` and `launch.h/.missing_cpp`.
- `carry_ops.h` (+ `_ptx.h`, `_cpp.h`): endings of the name before them.
- `../work/rewrite.h`, `work/rewrite.h` (from src/), `src/work/rewrite.h` (from the top),
  `missing/rewrite.h`, `core/missing_header.h`.
- Bare names are looked up in the whole tree: `rewrite_helper.cpp`, `CMakeLists.txt`,
  `missing_file.cpp`.
"""

# READMEs of produced folders are not read.
BUILD_README = "`missing_in_build.cpp`\n"


def write(root, path, text=""):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        f.write(text)


with tempfile.TemporaryDirectory() as root:
    for path in FILES:
        write(root, path)
    write(root, "README.md", TOP_README)
    write(root, "src/core/README.md", CORE_README)
    write(root, "build/README.md", BUILD_README)
    run = subprocess.run([sys.executable, checker, root], capture_output=True, text=True)

reported = sorted((r, int(n), p) for r, n, p in re.findall(r"readme paths: (\S+):(\d+): `([^`]+)` names nothing",
                                                           run.stdout))
want = sorted([
    ("README.md", 5, "scripts/missing_setup.sh"),
    ("README.md", 9, "scripts/missing_run.sh"),
    ("README.md", 11, "missing_folder/"),
    ("README.md", 11, "src/core/missing_wrapped.h"),
    ("src/core/README.md", 3, "launch.missing_cpp"),
    ("src/core/README.md", 6, "missing/rewrite.h"),
    ("src/core/README.md", 6, "core/missing_header.h"),
    ("src/core/README.md", 8, "missing_file.cpp"),
])
failures = []
if reported != want:
    failures.append("reported %s, expected %s" % (reported, want))
if run.returncode != 1:
    failures.append("exit code %d, expected 1" % run.returncode)

# A tree whose READMEs name only what exists passes.
with tempfile.TemporaryDirectory() as root:
    for path in FILES:
        write(root, path)
    write(root, "README.md", "`scripts/run.sh -h`, `src/core/timer.h/.cpp`, `work/rewrite.h`\n")
    clean = subprocess.run([sys.executable, checker, root], capture_output=True, text=True)
if clean.returncode != 0 or clean.stdout:
    failures.append("a tree without stale paths was reported: " + clean.stdout)

for f in failures:
    print("FAIL:", f)
print(run.stdout, end="")
sys.exit(1 if failures else 0)
