// The host's residue engines per call beside GMP's mpz_powm on the same candidates, in one
// process pinned to the CPU it starts on: for q near the top of several widths, ticks per
// candidate of the IFMA engine with its squaring chosen by size and with the full
// squaring, of the engine with 32-bit multiplies on AVX-512 and on AVX2 (Highway's
// dispatch made to pick each), of mpz_powm, and the IFMA engine's rate over GMP's
// ("<ratio>x"). Columns of an engine or target the CPU lacks show "-". The figures
// alternate in chunks (after an untimed call of the first engine on the chunk) and each
// keeps its best chunk, so a busy machine slows them alike. A line is marked
// "(residues differ!)" when an engine and GMP disagree.
// Usage: bench_engine [candidates per width, default 131072] [exponent, default 66362159]
#include <gmp.h>
#include <hwy/targets.h>
#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/support/pinned_child.h"
#include "hostcuda/cpu_arch.h"
#include "kernels/mont30_residue.h"
#include "kernels/mont52_residue.h"

namespace {

using u128 = unsigned __int128;

struct width {
  const char* name;
  int bits;  // q in [2^(bits-1), 2^bits)
};
const width kWidths[] = {{"q<2^65", 65}, {"q<2^72", 72}, {"q<2^76", 76}, {"q<2^77", 77},
                         {"q<2^88", 88}, {"q<2^92", 92}, {"q<2^95", 95}};

// Odd q of one width as candidates 2kp+1 are: consecutive k of one class, spread.
std::vector<int96> candidates(int bits, unsigned int exponent, size_t count, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<int96> qs;
  const u128 k_lo = (u128{1} << (bits - 1)) / (2 * u128{exponent}) + 1;
  const u128 k_span = k_lo - 1;
  u128 k = k_lo + (((u128{rng()} << 64) | rng()) % (k_span - 4620 * count));
  for (size_t i = 0; i < count; i++, k += 4620 + (rng() % 3) * 4620) {
    const u128 q = 2 * k * exponent + 1;
    qs.push_back(
        {static_cast<unsigned int>(q), static_cast<unsigned int>(q >> 32), static_cast<unsigned int>(q >> 64)});
  }
  return qs;
}

double engine_ticks(unsigned int exponent, const std::vector<int96>& qs, size_t first, size_t last,
                    mont52_squaring squaring, std::vector<int96>* residues) {
  const uint64_t c0 = cpu_ticks();
  mont52_pow2_mod(exponent, qs.data() + first, residues->data() + first, static_cast<unsigned int>(last - first),
                  squaring);
  return double(cpu_ticks() - c0) / double(last - first);
}

double gmp_ticks(unsigned int exponent, const std::vector<int96>& qs, size_t first, size_t last,
                 const std::vector<int96>& residues, size_t* differ) {
  mpz_t base, e, m, r;
  mpz_inits(base, e, m, r, nullptr);
  mpz_set_ui(base, 2);
  mpz_set_ui(e, exponent);
  const uint64_t c0 = cpu_ticks();
  for (size_t i = first; i < last; i++) {
    const unsigned int w[3] = {qs[i].d0, qs[i].d1, qs[i].d2};
    mpz_import(m, 3, -1, 4, 0, 0, w);
    mpz_powm(r, base, e, m);
    unsigned int out[3] = {0, 0, 0};
    mpz_export(out, nullptr, -1, 4, 0, 0, r);
    *differ += out[0] != residues[i].d0 || out[1] != residues[i].d1 || out[2] != residues[i].d2;
  }
  const double ticks = double(cpu_ticks() - c0) / double(last - first);
  mpz_clears(base, e, m, r, nullptr);
  return ticks;
}

// The engine with 32-bit multiplies on `target` (0 when the CPU lacks it: no figure).
double engine32_ticks(int64_t target, unsigned int exponent, const std::vector<int96>& qs, size_t first, size_t last,
                      std::vector<int96>* residues) {
  if ((hwy::SupportedTargets() & target) == 0) return 0;
  hwy::SetSupportedTargetsForTest(target);
  const uint64_t c0 = cpu_ticks();
  mont30_pow2_mod(exponent, qs.data() + first, residues->data() + first, static_cast<unsigned int>(last - first));
  const double ticks = double(cpu_ticks() - c0) / double(last - first);
  hwy::SetSupportedTargetsForTest(0);
  return ticks;
}

size_t count_differences(const std::vector<int96>& a, const std::vector<int96>& b, size_t first, size_t last) {
  size_t n = 0;
  for (size_t i = first; i < last; i++) n += a[i].d0 != b[i].d0 || a[i].d1 != b[i].d1 || a[i].d2 != b[i].d2;
  return n;
}

void print_ticks(double ticks, const char* format) {
  if (ticks > 0 && ticks < 1e30)
    std::printf(format, ticks);
  else
    std::printf(" %12s", "-");
}

}  // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 131072;
  const unsigned int exponent = argc > 2 ? static_cast<unsigned int>(std::strtoul(argv[2], nullptr, 10)) : 66362159u;
  const bool ifma = mont52_engine_available();
  if (!ifma && (hwy::SupportedTargets() & (HWY_AVX2 | HWY_AVX3)) == 0) {
    std::printf("this CPU has neither AVX-512 IFMA nor AVX2: no residue engine runs here\n");
    return 0;
  }
  bench::pin_to_cpu(sched_getcpu());
  std::printf("cyc: %s, exponent %u, %zu candidates per width\n", cpu_ticks_unit(), exponent, count);
  std::printf("%-8s %12s %12s %12s %12s %12s %10s\n", "width", "engine cyc", "full sq cyc", "e32-512 cyc",
              "e32-avx2 cyc", "GMP cyc", "vs GMP");
  for (const width& w : kWidths) {
    const std::vector<int96> qs = candidates(w.bits, exponent, count, 77 + w.bits);
    std::vector<int96> by_size(qs.size()), full(qs.size()), wide(qs.size()), narrow(qs.size());
    const size_t chunk = std::max<size_t>(64, qs.size() / 20 / 64 * 64);
    double best_engine = 1e30, best_full = 1e30, best_512 = 1e30, best_avx2 = 1e30, best_gmp = 1e30;
    size_t differ = 0;
    for (size_t first = 0; first < qs.size(); first += chunk) {
      const size_t last = std::min(qs.size(), first + chunk);
      // An untimed call first brings the chunk into cache and the vector units up.
      if (ifma) {
        engine_ticks(exponent, qs, first, last, mont52_squaring::full, &full);
        best_engine = std::min(best_engine,
                               engine_ticks(exponent, qs, first, last, mont52_squaring::by_size, &by_size));
        best_full = std::min(best_full, engine_ticks(exponent, qs, first, last, mont52_squaring::full, &full));
      } else {
        engine32_ticks(HWY_AVX2, exponent, qs, first, last, &by_size);
      }
      const double t512 = engine32_ticks(HWY_AVX3, exponent, qs, first, last, &wide);
      const double t256 = engine32_ticks(HWY_AVX2, exponent, qs, first, last, &narrow);
      if (t512 > 0) best_512 = std::min(best_512, t512);
      if (t256 > 0) best_avx2 = std::min(best_avx2, t256);
      best_gmp = std::min(best_gmp, gmp_ticks(exponent, qs, first, last, by_size, &differ));
      if (ifma) differ += count_differences(full, by_size, first, last);
      if (t512 > 0) differ += count_differences(wide, by_size, first, last);
      if (t256 > 0) differ += count_differences(narrow, by_size, first, last);
    }
    std::printf("%-8s", w.name);
    print_ticks(best_engine, " %12.2f");
    print_ticks(best_full, " %12.2f");
    print_ticks(best_512, " %12.2f");
    print_ticks(best_avx2, " %12.2f");
    std::printf(" %12.1f", best_gmp);
    if (ifma)
      std::printf(" %9.1fx", best_gmp / best_engine);
    else
      std::printf(" %10s", "-");
    std::printf("%s\n", differ != 0 ? " (residues differ!)" : "");
  }
  return 0;
}
