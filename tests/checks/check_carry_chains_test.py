#!/usr/bin/env python3
"""The carry-chain check on a hand-made PTX fixture: every function named broken_* is
reported (once, at its consumer), no sound one is, and the exit code says so."""
import os
import re
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
checker = os.path.join(here, "..", "..", "scripts", "check-carry-chains.py")
fixture = os.path.join(here, "chains.ptx")

with open(fixture) as f:
    functions = re.findall(r"\.entry\s+(\w+)", f.read())
expected_broken = sorted(name for name in functions if name.startswith("broken_"))

run = subprocess.run([sys.executable, checker, fixture], capture_output=True, text=True)
reported = sorted(re.findall(r" in (\w+) reads a carry", run.stdout))
failures = []
if reported != expected_broken:
    failures.append("reported %s, expected %s" % (reported, expected_broken))
if run.returncode != 1:
    failures.append("exit code %d, expected 1" % run.returncode)
sound = [n for n in functions if not n.startswith("broken_")]
if len(sound) < 2 or len(expected_broken) < 5:
    failures.append("the fixture lost its cases")

# A file of sound functions only passes.
sound_only = subprocess.run([sys.executable, checker, "/dev/stdin"], input="\n".join(
    open(fixture).read().split(".visible")[0:3]), capture_output=True, text=True)
if sound_only.returncode != 0:
    failures.append("sound functions alone were reported: " + sound_only.stdout)

for f in failures:
    print("FAIL:", f)
print(run.stdout, end="")
sys.exit(1 if failures else 0)
