#!/usr/bin/env python3
"""Checks the carry chains of PTX files. The kernels pass carries between separate
inline-asm statements through the condition-code register, which only works when every
carry-consuming instruction (addc, subc, madc) reads the carry of the carry-writing
instruction just before it in straight-line code. A chain is broken when the consumer
has no carry writer before it in its function, when a label, branch, call, return or
exit stands between the two (another path may reach the consumer), or when the carry
was already used up by an instruction that ends its chain (a consumer without .cc).
Prints each broken chain with file, line and function; exit code 1 when there is one.
Usage: scripts/check-carry-chains.py file.ptx ..."""
import re
import sys

FUNCTION = re.compile(r"^\s*(?:\.visible\s+|\.weak\s+)?\.(?:entry|func)\s+(?:\([^)]*\)\s*)?([A-Za-z_$][\w$]*)")
LABEL = re.compile(r"^\s*[$A-Za-z_][\w$]*:")
OPCODE = re.compile(r"^\s*(?:@!?%\w+\s+)?([a-z][\w.]*)")
CONSUMERS = ("addc", "subc", "madc")
FLOW = ("bra", "call", "ret", "exit", "brx")


def check(path, stats):
    broken = []
    function = "?"
    carry = None  # line of the instruction whose carry is pending, or None
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, raw in enumerate(f, 1):
            line = raw.split("//", 1)[0]
            if not line.strip():
                continue
            m = FUNCTION.match(line)
            if m:
                function, carry = m.group(1), None
                stats["functions"] += 1
                continue
            if LABEL.match(line):
                carry = None
                continue
            m = OPCODE.match(line)
            if not m:
                continue
            op = m.group(1)
            parts = op.split(".")
            if parts[0] in FLOW:
                carry = None
                continue
            consumes = parts[0] in CONSUMERS
            writes = "cc" in parts[1:]
            stats["consumers"] += consumes
            if consumes and carry is None:
                broken.append("%s:%d: %s in %s reads a carry that no carry-writing instruction just before it provides on this path"
                              % (path, number, op, function))
            if writes:
                carry = number
            elif consumes:
                carry = None  # the chain ends here
    return broken


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    broken = []
    stats = {"functions": 0, "consumers": 0}
    for path in sys.argv[1:]:
        broken += check(path, stats)
    for b in broken:
        print("broken carry chain:", b)
    print("checked %d carry consumers in %d functions of %d files: %d broken"
          % (stats["consumers"], stats["functions"], len(sys.argv) - 1, len(broken)))
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
