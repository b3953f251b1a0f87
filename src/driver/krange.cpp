// k bound of a bit level, class filter, kernel ranges and credit.
#include "driver/krange.h"

#include <cmath>

uint64_t k_for_bit_level(unsigned int p, int bit_level) {
  if (bit_level > 96) return 1;
  if (bit_level > 65 && static_cast<uint64_t>(p) < (uint64_t{1} << (bit_level - 65))) return 1;
  if (bit_level < 1 || p == 0) return 1;  // no k at all; keep the k >= 1 rule
  uint64_t k;
  if (bit_level <= 64) {
    k = ((uint64_t{1} << (bit_level - 1)) - 1) / p;
  } else {
    // Long division of 2^(b-1) - 1 = e * 2^32 + (2^32 - 1) with e = 2^(b-33) - 1.
    const uint64_t e = (uint64_t{1} << (bit_level - 33)) - 1;
    const uint64_t high = e / p;
    const uint64_t low = (((e % p) << 32) + 0xFFFFFFFFull) / p;
    k = (high << 32) + low;
  }
  return k == 0 ? 1 : k;
}

int class_passes_filter(unsigned int p, uint64_t k_origin, int n) {
  const uint64_t k = k_origin + static_cast<uint64_t>(n);
  const uint64_t mod8 = (2 * static_cast<uint64_t>(p) * k) & 7;  // wrapping is fine: low bits only
  if (mod8 == 2 || mod8 == 4) return 0;
  if ((2 * (p % 3) * (k % 3)) % 3 == 2) return 0;
  if ((2 * (p % 5) * (k % 5)) % 5 == 4) return 0;
  if ((2 * (p % 7) * (k % 7)) % 7 == 6) return 0;
  if ((2 * (p % 11) * (k % 11)) % 11 == 10) return 0;
  return 1;
}

namespace {

// Range of the CPU-sieve kernels 1..9; the _gs variants share the ranges of 2..9.
int cpu_kernel_covers(int kernel_id, int bit_min, int bit_max) {
  const bool one_level = bit_max - bit_min == 1;
  switch (kernel_id) {
    case KERNEL_71BIT_MUL24: return bit_max <= 71;
    case KERNEL_75BIT_MUL32: return bit_max <= 75;
    case KERNEL_95BIT_MUL32: return bit_max <= 95;
    case KERNEL_BARRETT76_MUL32: return bit_min >= 64 && bit_max <= 76;
    case KERNEL_BARRETT77_MUL32: return bit_min >= 64 && bit_max <= 77;
    case KERNEL_BARRETT79_MUL32: return bit_min >= 64 && bit_max <= 79;
    case KERNEL_BARRETT87_MUL32: return bit_min >= 65 && bit_max <= 87 && one_level;
    case KERNEL_BARRETT88_MUL32: return bit_min >= 65 && bit_max <= 88 && one_level;
    case KERNEL_BARRETT92_MUL32: return bit_min >= 65 && bit_max <= 92 && one_level;
    default: return 0;
  }
}

}  // namespace

int kernel_covers(int kernel_id, mystuff_t* mystuff) {
  const int bit_min = mystuff->bit_min;
  const int bit_max = mystuff->bit_max_current;
  if (kernel_id >= KERNEL_71BIT_MUL24 && kernel_id <= KERNEL_BARRETT92_MUL32)
    return cpu_kernel_covers(kernel_id, bit_min, bit_max);
  if (kernel_id >= KERNEL_75BIT_MUL32_GS && kernel_id <= KERNEL_BARRETT92_MUL32_GS) {
    const bool gpu_sieve_usable = mystuff->sieve_on_gpu == 1 && mystuff->exponent >= mystuff->gpu_sieve_min_exponent;
    if (!gpu_sieve_usable) return 0;
    // 10 -> 2, 11 -> 3, ..., 17 -> 9
    return cpu_kernel_covers(kernel_id - (KERNEL_75BIT_MUL32_GS - KERNEL_75BIT_MUL32), bit_min, bit_max);
  }
  return 0;
}

double ghzdays_for_range(unsigned int p, int bit_min, int bit_max) {
  double sum = 0.0;
  for (int i = bit_min + 1; i <= bit_max; i++) {
    const double f = i <= 62 ? 0.01116 : (i <= 64 ? 0.017832 : 0.016968);
    sum += std::pow(2.0, static_cast<double>(i - 48)) * f;
  }
  return 1680.0 / static_cast<double>(p) * sum;
}
