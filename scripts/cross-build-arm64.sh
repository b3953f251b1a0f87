#!/usr/bin/env bash
# Cross build of the host build for arm64 with Debian's aarch64 compiler, build only
# (nothing runs). Debian offers Boost.Context and GMP for arm64 only through a second
# package architecture, so the build stands in for their two arm64 libraries:
# - headers: Boost's are the same for every processor; GMP's generated gmp.h differs
#   between x86-64 and arm64 only in the compiler name it records (both have 64-bit
#   limbs). The cross compiler gets these two and nothing else of /usr/include.
# - libraries: empty archives named libboost_context.a, libgmp.a and libhwy.a, and
#   undefined symbols reported as warnings at link time; the link log must then name
#   nothing but Boost.Context's context-switch entry points (*_fcontext), GMP's
#   functions (__gmp*, only the kernel benchmark uses GMP) and Highway's run-time
#   dispatch (hwy::). Highway's headers are the same for every processor, so the lane
#   kernels are compiled for arm64's vector unit here.
# What this covers: every source of the program, the host runtime and the benchmarks
# compiled for arm64 with the flags of the real build, and every executable linked
# against arm64's C++ runtime and libc. Not covered: the tests (they need GoogleTest
# and GMP for arm64), Google Benchmark, and the fiber switch itself (Boost's assembly).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
dir="$here/build-arm64"
if ! command -v aarch64-linux-gnu-g++ >/dev/null 2>&1; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq g++-aarch64-linux-gnu
fi
mkdir -p "$dir/stand-in/include" "$dir/stand-in/lib"
ln -sfn /usr/include/boost "$dir/stand-in/include/boost"
gmp_h=$(find /usr/include -maxdepth 2 -name gmp.h | head -n 1)
[ -n "$gmp_h" ] || { echo "gmp.h not found (libgmp-dev)" >&2; exit 1; }
ln -sfn "$gmp_h" "$dir/stand-in/include/gmp.h"
# Highway: its headers serve every processor; a config file stands in for the package's.
ln -sfn /usr/include/hwy "$dir/stand-in/include/hwy"
mkdir -p "$dir/stand-in/cmake/hwy"
cat >"$dir/stand-in/cmake/hwy/hwyConfig.cmake" <<CONFIG
add_library(hwy::hwy STATIC IMPORTED)
set_target_properties(hwy::hwy PROPERTIES IMPORTED_LOCATION "$dir/stand-in/lib/libhwy.a")
CONFIG
for lib in boost_context gmp hwy; do
  rm -f "$dir/stand-in/lib/lib$lib.a"
  aarch64-linux-gnu-ar rc "$dir/stand-in/lib/lib$lib.a"
done
cmake -S "$here" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$here/scripts/arm64-toolchain.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DCMAKE_CXX_FLAGS="-isystem $dir/stand-in/include" \
  -DCMAKE_EXE_LINKER_FLAGS="-L$dir/stand-in/lib -Wl,--warn-unresolved-symbols" \
  -DGMP_LIBRARY="$dir/stand-in/lib/libgmp.a" -Dhwy_DIR="$dir/stand-in/cmake/hwy" >/dev/null
cmake --build "$dir" -j "${JOBS:-$(nproc)}" --clean-first >"$dir/build.log" 2>&1 || {
  cat "$dir/build.log"
  echo "arm64 cross build failed" >&2
  exit 1
}
unexpected=$(grep -o "undefined reference to \`[^']*'" "$dir/build.log" | sort -u |
  grep -v -E "\`(jump|make|ontop)_fcontext'|\`__gmp[a-z_]*'|\`hwy::" || true)
if [ -n "$unexpected" ]; then
  echo "$unexpected"
  echo "arm64 cross build: undefined symbols beyond Boost.Context and GMP" >&2
  exit 1
fi
aarch64-linux-gnu-readelf -h "$dir/zorfel" | grep -q "AArch64" || { echo "build-arm64/zorfel is not an arm64 executable" >&2; exit 1; }
echo "arm64 cross build: $(find "$dir" -name '*.o' | wc -l) objects, executables:" \
  $(find "$dir" -type f -perm -u+x ! -name '*.sh' ! -path '*/CMakeFiles/*' -printf '%f ')
