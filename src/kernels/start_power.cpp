// Start power and low-bit count of the exponentiation, and the k_origin argument forms.
#include "core/compiler.h"
#include "kernels/tf_kernels.h"

// Splits the exponent into leading bits h and low_bits remaining ones, then builds 2^h and
// k_origin in the limb widths the kernels take.
void compute_start_power(unsigned int exponent, int bit_min, int* low_bits, int* h) {
  int idx = 31 - count_leading_zeros32(exponent);
  unsigned int top = 1;
  // Exponent 1000003 with bit_min 64 goes 1, 3, 7, 15, 30, 61, 122 and leaves 13 low bits.
  while ((top < 20u || static_cast<int64_t>(top) < bit_min) && idx > 0) {
    idx--;
    top = 2 * top + ((exponent >> idx) & 1u);
  }
  *low_bits = idx;
  *h = static_cast<int>(top);
}

int192 start_power_int192(int h) {
  unsigned int w[6] = {0, 0, 0, 0, 0, 0};
  w[h / 32] = 1u << (h % 32);
  return {w[0], w[1], w[2], w[3], w[4], w[5]};
}

int144 start_power_int144(int h) {
  unsigned int w[6] = {0, 0, 0, 0, 0, 0};
  // h = 100 sets bit 4 of limb 4.
  w[h / 24] = 1u << (h % 24);
  return {w[0], w[1], w[2], w[3], w[4], w[5]};
}

int72 k_origin_int72(uint64_t k) {
  return {static_cast<unsigned int>(k & 0xFFFFFF), static_cast<unsigned int>((k >> 24) & 0xFFFFFF),
          static_cast<unsigned int>(k >> 48)};
}

int96 k_origin_int96(uint64_t k) { return {static_cast<unsigned int>(k), static_cast<unsigned int>(k >> 32), 0u}; }
