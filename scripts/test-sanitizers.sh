#!/usr/bin/env bash
# Builds the host build with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ and runs the unit tests there. The black-box tests (names starting
# with "blackbox_"), the fault-injection runs ("fault_test"), the golden outputs
# ("golden_test") and the self-test slice
# ("selftest_subset_test") run whole factoring jobs; under the sanitizers they take
# too long for a 2-core CI machine, so they are left out here (they run in the
# normal build).
# Any sanitizer report fails the run: UBSan is made fatal, ASan aborts by itself.
# Choices:
# - g++ (the host build's default is clang++), -O1 (Debug, assertions on): g++ 12 at
#   -O2 with UBSan miscompiles the null check of thread_local variables (it tests
#   stale flags), which gives false "member access within null pointer" reports in
#   kernels reading threadIdx and wrong kernel results.
# - allocator_may_return_null=1: the program handles failed allocations itself and
#   the tests check that; without it ASan ends the process on a huge request.
# - The Boost.Context fibers of the host runtime need no special handling here: the
#   tests pass with detect_stack_use_after_return=1 and no stack-switch warnings.
# - Highway's targets, from what this CPU runs (as Highway's own detection sees it):
#   code for a target the CPU cannot run never runs here, so it is left out everywhere.
#   The CPU-sieve kernels' lane entries (every kernel for every target: by far the
#   longest compile of the step, and its critical path) are compiled only for the
#   targets their tests run, AVX2 and AVX-512 (forced through Highway's dispatch) and
#   the CPU's best, when the CPU has AVX2; a test that forces a lower target gets the
#   AVX2 code there. The sieves' vector passes and the survivor listing keep every
#   target the CPU runs: their tests run each one.
# - Ninja where it is installed (a build folder made before keeps its generator): CMake's
#   top Makefile builds the targets named below one after another (.NOTPARALLEL), each
#   with only its own files in parallel, so that on 2 cores one core idled most of the
#   build; Ninja builds them all at once and keeps both busy to the end.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
dir="$here/build-asan"
jobs=$(nproc)
compiler="${CXX:-g++}"
flags="-O1 -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
left_out=""
lanes_lowest=""
if [ "$(uname -m)" = x86_64 ]; then
  mkdir -p "$dir"
  probe="$dir/hwy-targets"
  if printf '%s\n' '#include <hwy/targets.h>' '#include <cstdio>' \
    'int main() { for (int b = 0; b < 63; b++) if (hwy::SupportedTargets() & (int64_t{1} << b)) std::puts(hwy::TargetName(int64_t{1} << b)); }' |
    "$compiler" -x c++ - -o "$probe" -lhwy 2>/dev/null; then
    runs=$("$probe")
    for t in SSSE3 SSE4 AVX2 AVX3; do
      grep -qx "$t" <<<"$runs" || left_out="${left_out:+$left_out|}HWY_$t"
    done
    if grep -qx AVX2 <<<"$runs"; then lanes_lowest=HWY_AVX2; fi
  else
    echo "test-sanitizers: Highway's targets of this CPU unknown (the probe did not build): all compiled" >&2
  fi
fi
echo "test-sanitizers: Highway targets left out: ${left_out:-none}; the kernels' lane entries from ${lanes_lowest:-scalar} on"
generator=()
if [ ! -f "$dir/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
cmake -S "$here" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="$compiler" \
  -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DZORFEL_HWY_LEFT_OUT="$left_out" -DZORFEL_KERNEL_LANES_LOWEST_TARGET="$lanes_lowest" >/dev/null
# Only what the tests below run is built: their programs and the binary some of them
# start (the black-box programs, the benchmarks and the test builds of the binary are
# left out; on a 2-core machine that is minutes).
skipped='^(blackbox_|fault_test|selftest_subset|golden_test)'
tests=$(cd "$dir" && ctest -N -E "$skipped" | sed -n 's/^ *Test *#[0-9]*: *//p')
# The build's targets: "... name" in Make's list, "name: kind" in Ninja's.
known=$(cmake --build "$dir" --target help | sed -n -e 's/^\.\.\. \([A-Za-z0-9_]*\).*/\1/p' -e 's/^\([A-Za-z0-9_]*\): .*/\1/p')
targets=(zorfel)
for t in $tests; do
  if grep -qx "$t" <<<"$known"; then targets+=("$t"); fi
done
cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$dir"
ctest --output-on-failure --timeout 600 -j "$jobs" -E "$skipped"
