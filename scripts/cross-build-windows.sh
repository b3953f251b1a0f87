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
# Then the platform seam's tests (tests/platform) are cross-compiled and run under Wine.
# Cost on 2 cores (taskset -c 0,1) from an empty build-windows/ with the packages
# installed: the four libraries 66 s, the whole run 101 s; installing the toolchain and
# Wine on a fresh machine adds about 40 s.
#
# Usage: scripts/cross-build-windows.sh [deps]   (deps: stop after the dependencies)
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
  local packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 m4 cmake make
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

# The platform seam's tests, cross-compiled (Win32 source) and run under Wine.
check_platform() {
  local dir="$out/platform"
  mkdir -p "$dir"
  local flags=(-std=c++17 -O2 -Wall -static -I"$here/src" -I"$here/tests" -I"$deps/include")
  local tests=()
  local test
  for test in "$here"/tests/platform/*_test.cpp; do
    local name
    name=$(basename "$test" .cpp)
    "$target-g++-posix" "${flags[@]}" "$test" "$here/src/platform/platform_win32.cpp" \
      "$here/src/platform/platform_names.cpp" -o "$dir/$name.exe" \
      -L"$deps/lib" -lgtest_main -lgtest || fail "cross-compiling $name failed"
    check_imports_system_only "$dir/$name.exe"
    tests+=("$name")
  done
  local failed=0
  for test in "${tests[@]}"; do
    local text
    if text=$(cd "$dir" && run_wine "./$test.exe"); then
      log "$test under Wine: $(printf '%s\n' "$text" | grep -E '^\[  (PASSED  \]|SKIPPED \] [0-9]+ test)' | sed 's/, listed below://' | tr '\n' ' ')"
    else
      printf '%s\n' "$text"
      log "$test under Wine FAILED"
      failed=1
    fi
  done
  [ "$failed" -eq 0 ] || fail "platform tests failed under Wine"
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
check_dependencies
[ "${1:-}" = deps ] && exit 0
check_platform
