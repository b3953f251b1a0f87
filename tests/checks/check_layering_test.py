#!/usr/bin/env python3
"""Cases for scripts/check-layering.py on small source trees made for each case: which
includes and which process-ending calls it reports, and which it lets pass."""
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layering.py")

# (what, {path below src/: content}, expected lines of the report)
CASES = [
    ("a module includes one below it", {"work/a.cpp": '#include "core/b.h"\n'}, []),
    ("a module includes app", {"work/a.cpp": '#include "app/main.h"\n'}, ["layering: work/a.cpp:1 includes app/"]),
    ("a library module ends the process",
     {"sieve/a.cpp": "void f() {\n  if (bad) exit(1);\n}\n", "gpusieve/b.cpp": "  std::abort();\n",
      "pipeline/c.cpp": "  _exit(2);\n  quick_exit(3);\n"},
     ["layering: gpusieve/b.cpp:1 calls abort(): only app ends the process",
      "layering: pipeline/c.cpp:1 calls _exit(): only app ends the process",
      "layering: pipeline/c.cpp:2 calls quick_exit(): only app ends the process",
      "layering: sieve/a.cpp:2 calls exit(): only app ends the process"]),
    ("app and the host runtime's traps may end it",
     {"app/main.cpp": "  _exit(1);\n  exit(0);\n", "hostcuda/trap.cpp": "  abort();\n"}, []),
    ("the pipeline and the folders above it know the stage record",
     {"pipeline/a.cpp": '#include "pipeline/stage.h"\nvoid f(stage_record& stage);\n',
      "gpusieve/b.h": '#include "pipeline/stage.h"\n', "driver/c.cpp": '#include "pipeline/stage.h"\n',
      "selftest/d.cpp": "stage_record stage;\n", "app/e.cpp": '#include "pipeline/stage.h"\n'}, []),
    ("a folder below the pipeline includes the stage header or names the record",
     {"output/a.cpp": '#include "pipeline/stage.h"\n', "core/b.h": "struct stage_record;\n",
      "work/c.cpp": "void f(const stage_record* s);\n", "output/d.cpp": "// not a stage_record: a stage_view\n"},
     ["layering: core/b.h:1 knows the stage record: only pipeline and the folders above it may",
      "layering: output/a.cpp:1 knows the stage record: only pipeline and the folders above it may",
      "layering: output/a.cpp:1 includes pipeline/",
      "layering: work/c.cpp:1 knows the stage record: only pipeline and the folders above it may"]),
    ("names, strings and comments that only look like it",
     {"core/a.cpp": '  cudaThreadExit();\n  on_exit(f);\n  printf("exit(1)");\n  x = 1;  // we used to exit(1) here\n'},
     []),
    ("OS headers outside the platform seam",
     {"core/a.cpp": "#include <unistd.h>\n#include <sys/stat.h>\n", "work/b.cpp": "#include <fcntl.h>\n",
      "app/c.cpp": "  #  include <signal.h>\n#include <Windows.h>\n", "hostcuda/d.h": "#include <csignal>\n"},
     ["layering: app/c.cpp:1 includes <signal.h>: only platform includes OS headers",
      "layering: app/c.cpp:2 includes <Windows.h>: only platform includes OS headers",
      "layering: core/a.cpp:1 includes <unistd.h>: only platform includes OS headers",
      "layering: core/a.cpp:2 includes <sys/stat.h>: only platform includes OS headers",
      "layering: hostcuda/d.h:1 includes <csignal>: only platform includes OS headers",
      "layering: work/b.cpp:1 includes <fcntl.h>: only platform includes OS headers"]),
    ("the platform seam and standard headers may",
     {"platform/p.cpp": "#include <unistd.h>\n#include <windows.h>\n#include <sys/mman.h>\n",
      "core/a.cpp": "#include <cerrno>\n#include <errno.h>\n#include <cstdio>\n#include <ctime>\n"},
     []),
]


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, content in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w", encoding="utf-8") as f:
                f.write(content)
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return done.returncode, done.stdout.splitlines()


def main():
    failures = 0
    for what, files, expected in CASES:
        code, lines = run(files)
        if lines != expected or code != (1 if expected else 0):
            failures += 1
            print("FAIL %s: exit code %d, report %r, expected %r" % (what, code, lines, expected))
    print("%d of %d cases failed" % (failures, len(CASES)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
