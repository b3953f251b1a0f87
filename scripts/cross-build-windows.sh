#!/usr/bin/env bash
# Windows build of the host build with Debian's MinGW-w64 cross compiler (posix thread
# model), run under Wine.
#
# Debian has no MinGW packages of Boost, Highway, GoogleTest or GMP, so this script
# builds the four from Debian's own source packages (apt-get source; the deb-src lines
# for the configured suites are added when missing) into build-windows/deps, which later
# runs reuse (a library is rebuilt only when its stamp file is missing). Each library is
# checked by a small program linked statically and run under Wine.
# - Boost.Context: only what the host runtime's fibers need, the three ms_pe_gas
#   assembly files (make/jump/ontop_fcontext) and stack_traits for Windows, with the
#   header folders of all Boost libraries merged into one include folder.
# - Highway: its own CMake build, unchanged, with scripts/mingw-w64-toolchain.cmake.
# - GoogleTest (with GoogleMock): its own CMake build.
# - GMP: configure --host=x86_64-w64-mingw32; Debian's source has no doc/ folder, so a
#   doc/Makefile.in that does nothing stands in for it.
# Then the host build is cross-compiled (static: zorfel.exe imports only system DLLs) with
# the unit tests that can run on Windows, which run under Wine, and zorfel.exe itself
# runs under Wine: -h, --version, a -tf stage with a known factor (after the short
# self-test every start runs), a CR LF worktodo.txt with 0x1A bytes, and checkpoints
# written over a checkpoint, cut off by an abrupt end and resumed.
# Cost on 2 cores (taskset -c 0,1) from an empty build-windows/ with the packages
# installed: the whole run 276 s, of which the four libraries 85 s and their checks 20 s,
# the program and the unit tests' build 128 s, the unit tests under Wine 28 s and the
# program's runs 15 s; installing the toolchain and Wine on a fresh machine adds about
# 40 s.
#
# Usage: scripts/cross-build-windows.sh [deps|checks]   (deps: stop after the dependencies;
# checks: only the runs of the program already built)
# JOBS sets the parallel jobs (default: the cores this process may use).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="$here/build-windows"
deps="$out/deps"
jobs="${JOBS:-$(nproc)}"
target=x86_64-w64-mingw32
toolchain="$here/scripts/mingw-w64-toolchain.cmake"
export ZORFEL_WINDOWS_DEPS="$deps"
# Wine: its own prefix in the build tree, no messages of its own, no offer to install
# Mono or Gecko.
export WINEPREFIX="$out/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

log() { printf '%s: %s\n' "cross-build-windows" "$*"; }
fail() {
  printf '%s: %s\n' "cross-build-windows" "$*" >&2
  exit 1
}

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"

install_toolchain() {
  local packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 m4 cmake make ninja-build
    dpkg-dev xz-utils)
  local need=()
  for pkg in "${packages[@]}"; do
    dpkg -s "$pkg" >/dev/null 2>&1 || need+=("$pkg")
  done
  # Fresh package lists before anything is installed or a source package is fetched.
  local stamp
  for stamp in googletest highway boost-context gmp; do
    [ -e "$deps/.$stamp-done" ] || need_lists=1
  done
  if [ ${#need[@]} -gt 0 ] || [ "${need_lists:-0}" -eq 1 ]; then
    $SUDO apt-get update -qq
  fi
  if [ ${#need[@]} -gt 0 ]; then
    log "installing ${need[*]}"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
  fi
  command -v "$target-g++-posix" >/dev/null || fail "$target-g++-posix is missing"
}

# deb-src entries for every deb entry of the configured sources, in a file of their own
# (written again each time, so running twice changes nothing).
add_source_entries() {
  local list=/etc/apt/sources.list.d/zorfel-deb-src.sources
  if grep -rqs -E '^(deb-src |Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
    /etc/apt/sources.list.d/*.sources 2>/dev/null; then
    return 0
  fi
  log "adding deb-src entries for the configured suites to $list"
  local text=""
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -e "$f" ] || continue
    # deb822 stanzas: copy each "Types: deb" stanza as "Types: deb-src".
    text+=$(awk 'BEGIN { RS = ""; ORS = "\n\n" } /(^|\n)Types:[^\n]*deb([ \t\n]|$)/ {
      sub(/Types:[^\n]*/, "Types: deb-src"); print }' "$f")
    text+=$'\n'
  done
  if [ -e /etc/apt/sources.list ]; then
    local lines
    lines=$(sed -n -E 's/^deb (.*)$/deb-src \1/p' /etc/apt/sources.list)
    if [ -n "$lines" ]; then
      printf '%s\n' "$lines" | $SUDO tee /etc/apt/sources.list.d/zorfel-deb-src.list >/dev/null
    fi
  fi
  if [ -n "${text//[$'\n']/}" ]; then
    printf '%s' "$text" | $SUDO tee "$list" >/dev/null
  fi
  $SUDO apt-get update -qq
}

# The source package `1` unpacked (with Debian's patches) under $deps/src; its folder
# goes to the variable named by `2`.
unpack_source() {
  local package=$1
  local -n folder_out=$2
  local where="$deps/src/$package"
  if [ ! -e "$where/.unpacked" ]; then
    rm -rf "$where"
    mkdir -p "$where"
    (cd "$where" && apt-get source --download-only "$package" >/dev/null 2>download.log) ||
      {
        cat "$where/download.log" >&2
        fail "apt-get source $package failed (does the package cache serve source packages?)"
      }
    local dsc
    dsc=$(ls "$where"/*.dsc | head -n 1)
    (cd "$where" && dpkg-source --no-check -x "$dsc" tree >/dev/null)
    touch "$where/.unpacked"
  fi
  folder_out="$where/tree"
}

build_googletest() {
  [ -e "$deps/.googletest-done" ] && return 0
  log "building GoogleTest"
  local src
  unpack_source googletest src
  cmake -S "$src" -B "$deps/build/googletest" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_SHARED_LIBS=OFF -DBUILD_GMOCK=ON -Dgtest_force_shared_crt=ON \
    >"$deps/build/googletest.log" 2>&1
  cmake --build "$deps/build/googletest" -j "$jobs" --target install >>"$deps/build/googletest.log" 2>&1 ||
    { tail -n 30 "$deps/build/googletest.log"; fail "GoogleTest build failed"; }
  touch "$deps/.googletest-done"
}

build_highway() {
  [ -e "$deps/.highway-done" ] && return 0
  log "building Highway"
  local src
  unpack_source highway src
  cmake -S "$src" -B "$deps/build/highway" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF -DHWY_ENABLE_TESTS=OFF \
    -DHWY_ENABLE_EXAMPLES=OFF -DHWY_ENABLE_CONTRIB=OFF -DHWY_WARNINGS_ARE_ERRORS=OFF \
    >"$deps/build/highway.log" 2>&1
  cmake --build "$deps/build/highway" -j "$jobs" --target install >>"$deps/build/highway.log" 2>&1 ||
    { tail -n 30 "$deps/build/highway.log"; fail "Highway build failed"; }
  touch "$deps/.highway-done"
}

build_boost_context() {
  [ -e "$deps/.boost-context-done" ] && return 0
  log "building Boost.Context"
  # The source package of the Boost.Context that libboost-context-dev stands for.
  local dev package
  dev=$(apt-cache depends libboost-context-dev 2>/dev/null | sed -n -E 's/^ *Depends: (libboost-context[0-9.]+-dev).*/\1/p' |
    head -n 1)
  package=$(apt-cache show "${dev:-libboost-context1.74-dev}" 2>/dev/null | sed -n -E 's/^Source: ([^ ]+).*/\1/p' |
    head -n 1)
  [ -n "$package" ] || fail "no source package for libboost-context-dev"
  # The whole unpacked tree is 700 MB; only the header folders and Boost.Context's
  # sources are taken out of the upstream tarball (Debian's patches do not touch them).
  local where="$deps/src/$package"
  if [ ! -e "$where/.unpacked" ]; then
    rm -rf "$where"
    mkdir -p "$where"
    (cd "$where" && apt-get source --download-only "$package" >/dev/null 2>download.log) ||
      {
        cat "$where/download.log" >&2
        fail "apt-get source $package failed"
      }
    tar -xf "$(ls "$where"/*.orig.tar.* | head -n 1)" -C "$where" --wildcards \
      '*/libs/*/include/boost/*' '*/libs/context/src/*'
    touch "$where/.unpacked"
  fi
  local tree
  tree=$(find "$where" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  mkdir -p "$deps/include" "$deps/lib" "$deps/build/boost_context"
  local inc
  for inc in "$tree"/libs/*/include/boost "$tree"/libs/numeric/*/include/boost; do
    [ -d "$inc" ] && cp -r "$inc" "$deps/include/"
  done
  local obj="$deps/build/boost_context"
  local defines=(-DBOOST_CONTEXT_SOURCE -DBOOST_CONTEXT_STATIC_LINK -DBOOST_ALL_NO_LIB)
  local part
  for part in make jump ontop; do
    "$target-gcc-posix" -c -x assembler-with-cpp "${defines[@]}" \
      "$tree/libs/context/src/asm/${part}_x86_64_ms_pe_gas.asm" -o "$obj/${part}_fcontext.o"
  done
  "$target-g++-posix" -c -O2 -std=c++17 "${defines[@]}" -I"$deps/include" \
    "$tree/libs/context/src/windows/stack_traits.cpp" -o "$obj/stack_traits.o"
  rm -f "$deps/lib/libboost_context.a"
  "$target-ar" rcs "$deps/lib/libboost_context.a" "$obj"/*.o
  touch "$deps/.boost-context-done"
}

build_gmp() {
  [ -e "$deps/.gmp-done" ] && return 0
  log "building GMP"
  local src
  unpack_source gmp src
  # Debian's tarball leaves out the manual; configure still wants its Makefile.
  if [ ! -e "$src/doc/Makefile.in" ]; then
    mkdir -p "$src/doc"
    printf 'all install install-data install-exec check clean distclean uninstall:\n\t@:\n' \
      >"$src/doc/Makefile.in"
  fi
  mkdir -p "$deps/build/gmp"
  (cd "$deps/build/gmp" &&
    "$src/configure" --host="$target" --prefix="$deps" --enable-static --disable-shared --enable-cxx \
      CC="$target-gcc-posix" CXX="$target-g++-posix" >"$deps/build/gmp.log" 2>&1 &&
    make -j "$jobs" >>"$deps/build/gmp.log" 2>&1 && make install >>"$deps/build/gmp.log" 2>&1) ||
    { tail -n 30 "$deps/build/gmp.log"; fail "GMP build failed"; }
  touch "$deps/.gmp-done"
}

# A Windows program `1` (a .exe) that imports nothing but system DLLs.
check_imports_system_only() {
  local dlls
  dlls=$("$target-objdump" -p "$1" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
  local dll
  for dll in $dlls; do
    case "$dll" in
      kernel32.dll | user32.dll | advapi32.dll | msvcrt.dll | ws2_32.dll | shell32.dll | ole32.dll | bcrypt.dll | \
        api-ms-win-*) ;;
      *) fail "$(basename "$1") imports $dll" ;;
    esac
  done
}

# Output of the Windows program `1` (with arguments) run under Wine, carriage returns removed.
run_wine() { wine "$@" 2>&1 | tr -d '\r'; }

# Each library's small program: built statically, run under Wine, its answer checked.
check_dependencies() {
  local dir="$deps/check"
  mkdir -p "$dir"
  cat >"$dir/fibers.cpp" <<'CPP'
// Boost.Context: a fiber that hands control back and forth five times.
#include <boost/context/fiber.hpp>
#include <cstdio>
namespace ctx = boost::context;
int main() {
  int switches = 0;
  ctx::fiber f{[&switches](ctx::fiber&& back) {
    for (int i = 0; i < 5; ++i) { ++switches; back = std::move(back).resume(); }
    return std::move(back);
  }};
  while (f) f = std::move(f).resume();
  std::printf("fiber switches %d\n", switches);
  return switches == 5 ? 0 : 1;
}
CPP
  cat >"$dir/lanes.cpp" <<'CPP'
// Highway: the sum of 0..1023 in the widest lanes of the best target this CPU runs.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "lanes.cpp"
#include <hwy/foreach_target.h>
#include <hwy/highway.h>
#include <cstdint>
#include <cstdio>
HWY_BEFORE_NAMESPACE();
namespace lanes { namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;
uint32_t sum(const uint32_t* values, size_t count) {
  const hn::ScalableTag<uint32_t> d;
  auto total = hn::Zero(d);
  for (size_t i = 0; i < count; i += hn::Lanes(d)) total = hn::Add(total, hn::LoadU(d, values + i));
  return hn::GetLane(hn::SumOfLanes(d, total));
}
}}
HWY_AFTER_NAMESPACE();
#if HWY_ONCE
namespace lanes {
HWY_EXPORT(sum);
}
int main() {
  alignas(64) static uint32_t values[1024];
  for (uint32_t i = 0; i < 1024; ++i) values[i] = i;
  uint32_t total = HWY_DYNAMIC_DISPATCH(lanes::sum)(values, 1024);
  const int64_t targets = hwy::SupportedTargets();
  std::printf("lanes sum %u, best target %s\n", total, hwy::TargetName(targets & -targets));
  return total == 523776 ? 0 : 1;
}
#endif
CPP
  cat >"$dir/gtest_check.cpp" <<'CPP'
// GoogleTest and GMP: a test that factors 2^67-1 with GMP's arithmetic.
#include <gmp.h>
#include <gtest/gtest.h>
TEST(CrossBuild, GmpFindsTheFactorsOfM67) {
  mpz_t m, f, r;
  mpz_inits(m, f, r, nullptr);
  mpz_ui_pow_ui(m, 2, 67);
  mpz_sub_ui(m, m, 1);
  mpz_set_str(f, "193707721", 10);
  mpz_tdiv_r(r, m, f);
  EXPECT_EQ(mpz_sgn(r), 0);
  mpz_divexact(r, m, f);
  char text[64];
  mpz_get_str(text, 10, r);
  EXPECT_STREQ(text, "761838257287");
  EXPECT_GT(mpz_probab_prime_p(r, 25), 0);
  mpz_clears(m, f, r, nullptr);
}
CPP
  local cxx=("$target-g++-posix" -std=c++17 -O2 -static -I"$deps/include")
  "${cxx[@]}" "$dir/fibers.cpp" -o "$dir/fibers.exe" -L"$deps/lib" -lboost_context
  "${cxx[@]}" -I"$dir" "$dir/lanes.cpp" -o "$dir/lanes.exe" -L"$deps/lib" -lhwy
  "${cxx[@]}" "$dir/gtest_check.cpp" -o "$dir/gtest_check.exe" -L"$deps/lib" -lgtest_main -lgtest -lgmp
  local exe
  for exe in fibers lanes gtest_check; do
    check_imports_system_only "$dir/$exe.exe"
  done
  local text
  text=$(run_wine "$dir/fibers.exe") || fail "Boost.Context check failed under Wine: $text"
  log "Boost.Context under Wine: $text"
  text=$(run_wine "$dir/lanes.exe") || fail "Highway check failed under Wine: $text"
  log "Highway under Wine: $text"
  text=$(run_wine "$dir/gtest_check.exe") || fail "GoogleTest/GMP check failed under Wine: $text"
  printf '%s\n' "$text" | grep -q '^\[  PASSED  \] 1 test' || fail "GoogleTest/GMP check: $text"
  log "GoogleTest and GMP under Wine: $(printf '%s\n' "$text" | grep PASSED)"
}

# The unit tests that run under Wine. Left out, because they need what Windows does not
# have: the black-box, golden, fault and kill tests and the instance-lock, lock-file and
# crash tests (they start zorfel or helpers with fork(), watch them through pipes and
# poll() and stop them with signals); the checkpoint, replace-file, rewrite, add-file,
# settings, assignment and results tests (FIFOs, rlimits for a full disk, chmod'ed
# read-only folders, symbolic links to /dev/full, TZ through setenv(), the scratch
# folders of mkdtemp()); the host runtime's device and streams tests (they compare with
# Linux's CPU affinity, sysconf() and thread ids); the self-test runner's test
# (open_memstream()) and the driver and assignment-loop tests (scratch folders). The
# script checks below run the whole program under Wine instead. Left out to keep the CI
# step short (they take a third of the tests' build time): the CPU sieve's test and the
# GPU arithmetic's lane test; the -tf stage and the short self-test run the CPU sieve,
# and the lane launch test runs the lane backend.
wine_unit_tests=(
  platform_files_test platform_process_test platform_runtime_test platform_time_test
  factor_check_test main_test diag_test krange_test class_factors_test output_progress_test uint128_test
  hostcuda_blocks_test hostcuda_checks_test hostcuda_intrinsics_test hostcuda_lanes_test hostcuda_memory_test
  hostcuda_phases_test
  kernels_arith_test kernels_host_arithmetic_test kernels_launch_lanes_test kernels_launch_test
  kernels_residue_test kernels_table_test
  gpusieve_device_test gpusieve_kernels_test gpusieve_setup_test gpusieve_tables_test gs_kernels_test gs_pipeline_test
  selftest_subset_test
)

# The host build cross-compiled (static) with the unit tests above; the program goes to
# build-windows/zorfel.exe, the kill test's build of it (which ends abruptly at a chosen
# kill point) beside it.
build_program() {
  local build="$out/host"
  log "building zorfel.exe and ${#wine_unit_tests[@]} unit tests"
  # Ninja where it is installed (a build folder made before keeps its generator): the
  # Makefile generator builds the named targets one after another.
  local generator=()
  if [ ! -f "$build/CMakeCache.txt" ] && command -v ninja >/dev/null 2>&1; then generator=(-G Ninja); fi
  cmake -S "$here" -B "$build" "${generator[@]}" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=ON \
    -DCMAKE_CXX_FLAGS="-I$deps/include" -DCMAKE_EXE_LINKER_FLAGS="-static -L$deps/lib" >"$out/host-build.log" 2>&1 ||
    { tail -n 30 "$out/host-build.log"; fail "configuring the Windows build failed"; }
  cmake --build "$build" -j "$jobs" --target zorfel zorfel_killable "${wine_unit_tests[@]}" >>"$out/host-build.log" 2>&1 ||
    { grep -E 'error|undefined' "$out/host-build.log" | head -n 30; fail "the Windows build failed"; }
  cp "$build/zorfel.exe" "$out/zorfel.exe"
  cp "$build/tests/blackbox/zorfel_killable.exe" "$out/zorfel_killable.exe"
  check_imports_system_only "$out/zorfel.exe"
  local test
  for test in "${wine_unit_tests[@]}"; do
    check_imports_system_only "$(find "$build/tests" -name "$test.exe" | head -n 1)"
  done
}

run_unit_tests() {
  local pattern
  pattern="^($(IFS='|'; echo "${wine_unit_tests[*]}"))\$"
  local start=$SECONDS
  # CTest starts each program through wine (the toolchain's CMAKE_CROSSCOMPILING_EMULATOR).
  (cd "$out/host" && ctest -R "$pattern" -j "$jobs" --output-on-failure >"$out/unit-tests.log" 2>&1) ||
    { tr -d '\r' <"$out/unit-tests.log" | tail -n 60; fail "unit tests failed under Wine"; }
  local ran
  ran=$(grep -c ' Passed ' "$out/unit-tests.log")
  [ "$ran" -eq "${#wine_unit_tests[@]}" ] || fail "$ran of ${#wine_unit_tests[@]} unit tests ran under Wine"
  log "unit tests under Wine: $ran passed ($((SECONDS - start)) s)"
}

# zorfel.exe under Wine in the folder `1` with the arguments after it: its console (line
# ends as the Windows console has them, CR LF, turned back into LF) in `1`/console, its
# exit code in `1`/exit_code.
run_zorfel() {
  local folder=$1
  shift
  local code=0
  (cd "$folder" && wine "$out/zorfel.exe" "$@" >console.raw 2>&1) || code=$?
  tr -d '\r' <"$folder/console.raw" >"$folder/console"
  echo "$code" >"$folder/exit_code"
}

# The settings of the golden outputs' CPU-sieve runs, as a Windows user would keep them:
# with CR LF line ends.
write_settings() {
  printf 'GridSize=0\r\nSieveOnGPU=0\r\nHostThreads=2\r\nSievePrimesAdjust=0\r\nPrintMode=0\r\nNumStreams=3\r\nCPUStreams=3\r\n%s' \
    "$2" >"$1/zorfel.ini"
}

expect() {
  local what=$1
  shift
  "$@" || fail "under Wine: $what"
}
has_line() { grep -qF -- "$2" "$1"; }
no_carriage_return() { ! grep -q $'\r' "$1"; }
exit_code_is() { [ "$(cat "$1/exit_code")" = "$2" ]; }

check_program() {
  local runs="$out/runs"
  rm -rf "$runs"
  local golden="$here/tests/blackbox/golden/expected"
  local start=$SECONDS
  local factor_line="M66362159 has a factor: 6901664537 [TF:32:33:zorfel"

  mkdir -p "$runs/help"
  run_zorfel "$runs/help" -h
  expect "-h exits with 0" exit_code_is "$runs/help" 0
  # The first line names the program as started (here its full Windows path).
  expect "-h prints the help of the golden outputs" cmp -s <(tail -n +2 "$runs/help/console") \
    <(tail -n +2 "$golden/help/console")

  mkdir -p "$runs/version"
  run_zorfel "$runs/version" --version
  expect "--version exits with 0" exit_code_is "$runs/version" 0
  expect "--version names the host build" has_line "$runs/version/console" "host build (the kernels run on the CPU cores)"

  # A stage with a known factor; the short self-test runs first, as at every start.
  local tf="$runs/tf"
  mkdir -p "$tf"
  write_settings "$tf" ""
  run_zorfel "$tf" -tf 66362159 32 33
  expect "-tf exits with 0" exit_code_is "$tf" 0
  expect "the short self-test passes" has_line "$tf/console" "selftest PASSED!"
  expect "-tf writes the results of the golden outputs" cmp -s "$tf/results.txt" "$golden/cpu_sieve_factor/results.txt"
  expect "the JSON record names the factor" has_line "$tf/results.json.txt" '"factors":["6901664537"]'
  expect "results.json.txt has LF line ends" no_carriage_return "$tf/results.json.txt"

  # A CR LF assignment file with 0x1A bytes (the end of a file read in text mode): the
  # assignment after them is found, done and taken out, every other line stays as it was.
  local work="$runs/worktodo"
  mkdir -p "$work"
  write_settings "$work" ""
  local line_before=$'// for Windows \x1a\r\nFactor=66362157,32,33 // not prime\r\n\x1a\r\n'
  local line_after=$'Factor=66362159,33,32 // \x1a bit_max below bit_min\r\n// the end\r\n'
  printf '%s%s%s' "$line_before" $'Factor=66362159,32,33\r\n' "$line_after" >"$work/worktodo.txt"
  printf '%s%s' "$line_before" "$line_after" >"$work/worktodo.expected"
  run_zorfel "$work"
  expect "the run of worktodo.txt exits with 0" exit_code_is "$work" 0
  expect "the assignment after the 0x1A bytes is done" has_line "$work/results.txt" "$factor_line"
  expect "the rewrite keeps every other line, CR LF and 0x1A bytes" cmp -s "$work/worktodo.txt" "$work/worktodo.expected"

  # A checkpoint after every class, written over the one the run started from, until the
  # kill test's build of the program ends abruptly after the third; the next run resumes
  # from that one and finishes the stage.
  local resume="$runs/checkpoint"
  mkdir -p "$resume"
  write_settings "$resume" $'CheckpointDelay=0\r\n'
  local first_checkpoint='M66362159 32 33 4620 0.23-beta: 144 1 "6901664537" 114 18416368'
  printf '%s' "$first_checkpoint" >"$resume/M66362159.ckp"
  local code=0
  (cd "$resume" && ZORFEL_KILL_AT=checkpoint-written:3 wine "$out/zorfel_killable.exe" -tf 66362159 32 33 \
    >killed.console 2>&1) || code=$?
  expect "the killable build ends at its third checkpoint (exit code $code)" test "$code" -eq 137
  local checkpoint
  checkpoint=$(cat "$resume/M66362159.ckp")
  local last_class
  last_class=$(printf '%s' "$checkpoint" | awk '{ print $6 }')
  expect "a later checkpoint replaced the first one ($checkpoint)" test "$last_class" -gt 144
  expect "the replacing checkpoint keeps the factor" has_line "$resume/M66362159.ckp" '"6901664537"'
  run_zorfel "$resume" -tf 66362159 32 33
  expect "the resumed run exits with 0" exit_code_is "$resume" 0
  expect "the run resumes from the replacing checkpoint" has_line "$resume/console" \
    "last finished class was: $last_class"
  expect "no checkpoint write fails" bash -c "! grep -q 'could not write checkpoint' '$resume/console' '$resume/killed.console'"
  expect "the resumed stage reports its factor" has_line "$resume/results.txt" "$factor_line"
  expect "the checkpoint is removed at the end of the stage" test ! -e "$resume/M66362159.ckp"
  log "zorfel.exe under Wine: -h, --version, -tf with the short self-test, CR LF worktodo.txt with 0x1A, checkpoint over checkpoint ($((SECONDS - start)) s)"
}

install_toolchain
add_source_entries
mkdir -p "$deps/src" "$deps/build"
start=$SECONDS
build_googletest
build_highway
build_boost_context
build_gmp
log "dependencies ready in $deps ($((SECONDS - start)) s)"
# One Wine server for every run below, kept up a while after each program ends: a
# program started just as the last one's server shuts down can find it gone ("wine
# client error: recvmsg: Connection reset by peer") and never run. The server needs
# the prefix folder to exist; the first program fills it.
mkdir -p "$WINEPREFIX"
wineserver -p30
check_dependencies
[ "${1:-}" = deps ] && exit 0
[ "${1:-}" = checks ] || build_program
[ "${1:-}" = checks ] || run_unit_tests
check_program
