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
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
dir="$here/build-asan"
jobs=$(nproc)
flags="-O1 -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
cmake -S "$here" -B "$dir" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER="${CXX:-g++}" \
  -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
# Only what the tests below run is built: their programs and the binary some of them
# start (the black-box programs, the benchmarks and the test builds of the binary are
# left out; on a 2-core machine that is minutes).
skipped='^(blackbox_|fault_test|selftest_subset|golden_test)'
tests=$(cd "$dir" && ctest -N -E "$skipped" | sed -n 's/^ *Test *#[0-9]*: *//p')
known=$(cmake --build "$dir" --target help | sed -n 's/^\.\.\. \([A-Za-z0-9_]*\).*/\1/p')
targets=(zorfel)
for t in $tests; do
  if grep -qx "$t" <<<"$known"; then targets+=("$t"); fi
done
cmake --build "$dir" -j "$jobs" --target "${targets[@]}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
cd "$dir"
ctest --output-on-failure --timeout 600 -j "$jobs" -E "$skipped"
