// k bound of a bit level, class filter, kernel ranges and credit.
#include "driver/krange.h"

#include <cmath>

#include "kernels/kernel_table.h"

uint64_t k_for_bit_level(unsigned int p, int bit_level) {
  if (bit_level > 96) return 1;
  // For such a small p the quotient (2^(bit_level-1) - 1) / p would need more than 64 bits.
  if (bit_level > 65 && static_cast<uint64_t>(p) < (uint64_t{1} << (bit_level - 65))) return 1;
  if (bit_level < 1 || p == 0) return 1;  // no k at all; keep the k >= 1 rule
  uint64_t k;
  if (bit_level <= 64) {
    // 2kp + 1 < 2^b is the same as kp <= 2^(b-1) - 1. For p = 11 and b = 7, 63 / 11 gives k = 5: q
    // = 111 lies below 128, while k = 6 gives 133.
    k = ((uint64_t{1} << (bit_level - 1)) - 1) / p;
  } else {
    // Long division of 2^(b-1) - 1 = e * 2^32 + (2^32 - 1) with e = 2^(b-33) - 1.
    const uint64_t e = (uint64_t{1} << (bit_level - 33)) - 1;
    const uint64_t high = e / p;
    const uint64_t low = (((e % p) << 32) + 0xFFFFFFFFull) / p;
    // The check on p above keeps high below 2^32, so the shift loses no bits; low is below 2^32
    // because the remainder e % p is below p.
    k = (high << 32) + low;
  }
  return k == 0 ? 1 : k;
}

int class_passes_filter(unsigned int p, uint64_t k_origin, int n) {
  const uint64_t k = k_origin + static_cast<uint64_t>(n);
  const uint64_t mod8 = (2 * static_cast<uint64_t>(p) * k) & 7;  // wrapping is fine: low bits only
  if (mod8 == 2 || mod8 == 4) return 0;
  // 2pk = -1 modulo a prime makes q divisible by it: p = 7, k = 1 gives q = 15, rejected here.
  // Both factors are reduced first because a product wrapped at 2^64 would have the wrong
  // remainder modulo 3, 5, 7 or 11.
  if ((2 * (p % 3) * (k % 3)) % 3 == 2) return 0;
  if ((2 * (p % 5) * (k % 5)) % 5 == 4) return 0;
  if ((2 * (p % 7) * (k % 7)) % 7 == 6) return 0;
  if ((2 * (p % 11) * (k % 11)) % 11 == 10) return 0;
  return 1;
}

bool gpu_sieve_usable(int sieve_on_gpu, unsigned int gpu_sieve_min_exponent, unsigned int exponent) {
  return sieve_on_gpu == 1 && exponent >= gpu_sieve_min_exponent;
}

int kernel_covers(int kernel_id, int bit_min, int bit_max, bool gpu_sieve_on) {
  const kernel_info* kernel = kernel_info_of(kernel_id);
  if (kernel == nullptr) return 0;
  if (kernel->sieve == SIEVED_ON_GPU && !gpu_sieve_on) return 0;
  return kernel_range_allows(kernel, bit_min, bit_max);
}

double ghzdays_for_range(unsigned int p, int bit_min, int bit_max) {
  double sum = 0.0;
  // Level i spans 2^(i-1) to 2^i, hence the start at bit_min + 1.
  for (int i = bit_min + 1; i <= bit_max; i++) {
    const double f = i <= 62 ? 0.01116 : (i <= 64 ? 0.017832 : 0.016968);
    sum += std::pow(2.0, static_cast<double>(i - 48)) * f;
  }
  return 1680.0 / static_cast<double>(p) * sum;
}
