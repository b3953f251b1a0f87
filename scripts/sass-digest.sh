#!/usr/bin/env bash
# Fingerprint of every kernel of a CUDA build, for before-and-after comparisons of
# device-code changes: per kernel and architecture the SASS instruction count and a
# hash of the SASS text with addresses stripped, and the registers, stack, local and
# shared memory.
# Usage: scripts/sass-digest.sh [cuda build dir, default build-cuda] > digest.txt
#        diff before.txt after.txt
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-cuda}
cuobjdump=$(command -v cuobjdump || true)
for d in /usr/local/cuda/bin $(python3 -c 'import site; print(" ".join(p + "/nvidia/cu13/bin" for p in site.getsitepackages()))' 2>/dev/null); do
  [ -z "$cuobjdump" ] && [ -x "$d/cuobjdump" ] && cuobjdump="$d/cuobjdump"
done
[ -n "$cuobjdump" ] || { echo "cuobjdump not found (scripts/kernel-report.sh installs it)" >&2; exit 1; }
for lib in "$build"/libzorfel_kernels.a "$build"/libzorfel_gpusieve.a; do
  [ -f "$lib" ] || continue
  "$cuobjdump" -sass "$lib" 2>/dev/null | python3 -c '
import hashlib, re, sys
arch, name, body = "?", None, []
out = []
def flush():
    if name:
        text = "\n".join(body)
        out.append("%s %s %d %s" % (name, arch, len(body), hashlib.sha1(text.encode()).hexdigest()[:12]))
for line in sys.stdin:
    # a new architecture block: the function before it ends here, under its own label
    m = re.search(r"arch = (sm_\d+)", line)
    if m:
        flush(); arch, name, body = m.group(1), None, []; continue
    m = re.search(r"Function : (\S+)", line)
    if m:
        flush(); name, body = m.group(1), []; continue
    m = re.match(r"\s+/\*[0-9a-f]{4,}\*/\s+(.*?)\s*;", line)
    if m and name and not m.group(1).startswith("NOP"):
        body.append(re.sub(r"0x[0-9a-f]+", "#", m.group(1)))
flush()
print("\n".join(sorted(set(out))))
'
  "$cuobjdump" -res-usage "$lib" 2>/dev/null | awk '
    /arch = sm_/ { arch = $3 }
    /Function/ { name = $2; sub(":$", "", name) }
    /REG:/ { for (i = 1; i <= NF; i++) { split($i, kv, ":"); v[kv[1]] = kv[2] }
             print name, arch, "REG", v["REG"], "STACK", v["STACK"], "LOCAL", v["LOCAL"], "SHARED", v["SHARED"] }' | sort -u
done
