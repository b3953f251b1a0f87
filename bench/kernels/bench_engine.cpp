// The host's residue engine (AVX-512 IFMA) per call beside GMP's mpz_powm on the same
// candidates, in one process pinned to the CPU it starts on: for q near the top of
// several widths, ticks per candidate of the engine with its squaring chosen by size and
// with the full squaring, of mpz_powm, and the engine's rate over GMP's ("<ratio>x").
// The three alternate in chunks (after an untimed call of the engine on the chunk) and
// each keeps its best chunk, so a busy machine slows them alike. A line is marked "(residues differ!)" when the
// engine and GMP disagree. Usage: bench_engine [candidates per width, default 131072] [exponent, default 66362159]
#include <gmp.h>
#include <sched.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "hostcuda/cpu_arch.h"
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

}  // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 131072;
  const unsigned int exponent = argc > 2 ? static_cast<unsigned int>(std::strtoul(argv[2], nullptr, 10)) : 66362159u;
  if (!mont52_engine_available()) {
    std::printf("this CPU has no AVX-512 IFMA: the residue engine does not run here\n");
    return 0;
  }
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);
  std::printf("cyc: %s, exponent %u, %zu candidates per width\n", cpu_ticks_unit(), exponent, count);
  std::printf("%-8s %12s %12s %12s %10s\n", "width", "engine cyc", "full sq cyc", "GMP cyc", "vs GMP");
  for (const width& w : kWidths) {
    const std::vector<int96> qs = candidates(w.bits, exponent, count, 77 + w.bits);
    std::vector<int96> by_size(qs.size()), full(qs.size());
    const size_t chunk = std::max<size_t>(64, qs.size() / 20 / 64 * 64);
    double best_engine = 1e30, best_full = 1e30, best_gmp = 1e30;
    size_t differ = 0;
    for (size_t first = 0; first < qs.size(); first += chunk) {
      const size_t last = std::min(qs.size(), first + chunk);
      // An untimed call first brings the chunk into cache and the vector units up.
      engine_ticks(exponent, qs, first, last, mont52_squaring::full, &full);
      best_engine = std::min(best_engine, engine_ticks(exponent, qs, first, last, mont52_squaring::by_size, &by_size));
      best_full = std::min(best_full, engine_ticks(exponent, qs, first, last, mont52_squaring::full, &full));
      best_gmp = std::min(best_gmp, gmp_ticks(exponent, qs, first, last, by_size, &differ));
      for (size_t i = first; i < last; i++)
        differ += full[i].d0 != by_size[i].d0 || full[i].d1 != by_size[i].d1 || full[i].d2 != by_size[i].d2;
    }
    std::printf("%-8s %12.2f %12.2f %12.1f %9.1fx%s\n", w.name, best_engine, best_full, best_gmp,
                best_gmp / best_engine, differ != 0 ? " (residues differ!)" : "");
  }
  return 0;
}
