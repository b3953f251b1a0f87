// Every kernel's arithmetic against GMP: 2^p mod q for random q over the kernel's whole
// range and packed at its edges, random edge-biased exponents, through both arithmetic
// backends (the GPU's carry chains and the host's wide integers); and every known
// factor within a kernel's range must be reported.
#include <gtest/gtest.h>

#include "kernel_test_support.h"
#include "kernels/barrett_residue.h"
#include "kernels/generic_residue.h"
#include "kernels/tf_kernels.h"
#include "core/sieve_geometry.h"

namespace {

// The residue of kernel `id` for q, exponent and the stage's bit_min, with the start
// power formed as the host forms it.
template <class A>
u128 kernel_residue(int id, u128 q, unsigned int exponent, int bit_min) {
  int low_bits, h;
  compute_start_power(exponent, bit_min, &low_bits, &h);
  const int96 q96 = int96_of(q);
  const int192 sp = start_power_int192(h);
  const int range_shift = bit_min - 63;
  switch (id) {
    case KERNEL_71BIT_MUL24: return u128_of(mul71_residue<A>(q96, exponent, low_bits, start_power_int144(h)));
    case KERNEL_75BIT_MUL32: return u128_of(mul75_residue<A>(q96, exponent, low_bits, sp));
    case KERNEL_95BIT_MUL32: return u128_of(mul95_residue<A>(q96, exponent, low_bits, sp));
    case KERNEL_BARRETT76_MUL32: return u128_of(barrett76_residue<A>(q96, exponent, low_bits, sp));
    case KERNEL_BARRETT77_MUL32: return u128_of(barrett77_residue<A>(q96, exponent, low_bits, sp));
    case KERNEL_BARRETT79_MUL32: return u128_of(barrett79_residue<A>(q96, exponent, low_bits, sp));
    case KERNEL_BARRETT87_MUL32: return u128_of(barrett87_residue<A>(q96, exponent, low_bits, sp, range_shift));
    case KERNEL_BARRETT88_MUL32: return u128_of(barrett88_residue<A>(q96, exponent, low_bits, sp, range_shift));
    case KERNEL_BARRETT92_MUL32: return u128_of(barrett92_residue<A>(q96, exponent, low_bits, sp, range_shift));
  }
  return ~u128{0};
}

bool kernel_is_factor(int id, u128 q, unsigned int exponent, int bit_min) {
  int low_bits, h;
  compute_start_power(exponent, bit_min, &low_bits, &h);
  const int96 q96 = int96_of(q);
  const int192 sp = start_power_int192(h);
  const int range_shift = bit_min - 63;
  switch (id) {
    case KERNEL_71BIT_MUL24: return mul71_is_factor(q96, exponent, low_bits, start_power_int144(h));
    case KERNEL_75BIT_MUL32: return mul75_is_factor(q96, exponent, low_bits, sp);
    case KERNEL_95BIT_MUL32: return mul95_is_factor(q96, exponent, low_bits, sp);
    case KERNEL_BARRETT76_MUL32: return barrett76_is_factor(q96, exponent, low_bits, sp);
    case KERNEL_BARRETT77_MUL32: return barrett77_is_factor(q96, exponent, low_bits, sp);
    case KERNEL_BARRETT79_MUL32: return barrett79_is_factor(q96, exponent, low_bits, sp);
    case KERNEL_BARRETT87_MUL32: return barrett87_is_factor(q96, exponent, low_bits, sp, range_shift);
    case KERNEL_BARRETT88_MUL32: return barrett88_is_factor(q96, exponent, low_bits, sp, range_shift);
    case KERNEL_BARRETT92_MUL32: return barrett92_is_factor(q96, exponent, low_bits, sp, range_shift);
  }
  return false;
}

// A kernel and its q range: q < 2^max_bits; for Barrett kernels bit_min >= min_bit_min,
// and for the one-bit-level kernels q lies within 2^bit_min .. 2^(bit_min+1).
struct kernel_range {
  const char* name;
  int id;
  int min_bit_min;  // 0: any q from 1 up
  int max_bits;
  bool one_level;
  int samples;
};

const kernel_range kKernels[] = {
    {"zorfel_71", KERNEL_71BIT_MUL24, 0, 71, false, 120000},
    {"zorfel_75", KERNEL_75BIT_MUL32, 0, 75, false, 120000},
    {"zorfel_95", KERNEL_95BIT_MUL32, 0, 95, false, 120000},
    {"zorfel_barrett76", KERNEL_BARRETT76_MUL32, 64, 76, false, 80000},
    {"zorfel_barrett77", KERNEL_BARRETT77_MUL32, 64, 77, false, 80000},
    {"zorfel_barrett79", KERNEL_BARRETT79_MUL32, 64, 79, false, 80000},
    {"zorfel_barrett87", KERNEL_BARRETT87_MUL32, 65, 87, true, 80000},
    {"zorfel_barrett88", KERNEL_BARRETT88_MUL32, 65, 88, true, 80000},
    {"zorfel_barrett92", KERNEL_BARRETT92_MUL32, 65, 92, true, 80000},
};

void PrintTo(const kernel_range& k, std::ostream* os) { *os << k.name; }

int bit_length(u128 q) {
  int n = 0;
  for (; q != 0; q >>= 1) n++;
  return n;
}

class KernelResidue : public ::testing::TestWithParam<kernel_range> {};

// One sample: q, exponent and a bit_min the pipeline could pass for that q.
struct sample {
  u128 q;
  unsigned int exponent;
  int bit_min;
};

sample draw(const kernel_range& k, edge_random& r, int i) {
  sample s;
  s.exponent = r.exponent();
  if (k.one_level) {
    // Every accepted bit_min in turn, q inside that bit level.
    s.bit_min = k.min_bit_min + i % (k.max_bits - k.min_bit_min);
    s.q = r.odd_between(s.bit_min, s.bit_min + 1);
  } else if (k.min_bit_min > 0) {
    s.q = r.odd_between(k.min_bit_min, k.max_bits);
    const int top = bit_length(s.q) - 1;
    s.bit_min = top - static_cast<int>(r.below(static_cast<uint64_t>(top - k.min_bit_min + 1)));
  } else {
    // Any size of q from 1 up, with its edges; bit_min at or below the size of q.
    const int bits = 1 + static_cast<int>(r.below(static_cast<uint64_t>(k.max_bits)));
    s.q = r.below(4) == 0 ? r.odd_between(k.max_bits - 1, k.max_bits) : (r.with_bits(bits) | 1);
    if (r.below(200) == 0) s.q = 1;
    const int top = bit_length(s.q) - 1;
    s.bit_min = r.below(4) == 0 ? 1 : top - static_cast<int>(r.below(static_cast<uint64_t>(top < 20 ? 1 : 8)));
    if (s.bit_min < 1) s.bit_min = 1;
  }
  return s;
}

TEST_P(KernelResidue, MatchesGmpThroughBothBackends) {
  const kernel_range& k = GetParam();
  edge_random r(1000 + k.id);
  int failures = 0;
  for (int i = 0; i < k.samples && failures < 10; i++) {
    const sample s = draw(k, r, i);
    const u128 expected = gmp_pow2_mod(s.exponent, s.q);
    const u128 wide = kernel_residue<arith96_wide>(k.id, s.q, s.exponent, s.bit_min);
    const u128 chain = kernel_residue<arith96_chain>(k.id, s.q, s.exponent, s.bit_min);
    if (wide != expected || chain != expected) {
      failures++;
      ADD_FAILURE() << k.name << ": q=" << hex128(s.q) << " exponent=" << s.exponent << " bit_min=" << s.bit_min
                    << " expected " << hex128(expected) << ", wide " << hex128(wide) << ", chain "
                    << hex128(chain);
    }
  }
}

// q = 2kp + 1 from the known-factor table: every one inside the kernel's range (as a
// one-level stage bit_level .. bit_level+1) must be reported, by both backends.
TEST_P(KernelResidue, ReportsKnownFactors) {
  const kernel_range& k = GetParam();
  const std::vector<known_factor> table = read_known_factors();
  ASSERT_FALSE(table.empty()) << "known-factors.tsv not found";
  int tested = 0, failures = 0;
  for (const known_factor& f : table) {
    const int bit_min = f.bit_level, bit_max = f.bit_level + 1;
    if (bit_max > k.max_bits || bit_min < k.min_bit_min) continue;
    const u128 q = u128{2} * f.k * f.exponent + 1;
    tested++;
    const bool reported = kernel_is_factor(k.id, q, f.exponent, bit_min);
    const u128 chain = kernel_residue<arith96_chain>(k.id, q, f.exponent, bit_min);
    if (!reported || chain != 1) {
      if (++failures <= 10)
        ADD_FAILURE() << k.name << " misses q=" << hex128(q) << " (exponent " << f.exponent << ", k " << f.k
                      << ", bit level " << f.bit_level << "), chain residue " << hex128(chain);
    }
  }
  EXPECT_GT(tested, 0);
  EXPECT_EQ(failures, 0) << "of " << tested;
}

// Neighbours of known factors (q + 2kp steps) are not reported: the comparison is
// against exactly 1.
TEST_P(KernelResidue, NeighboursOfKnownFactorsAreNotReported) {
  const kernel_range& k = GetParam();
  const std::vector<known_factor> table = read_known_factors();
  int failures = 0;
  for (const known_factor& f : table) {
    if (f.bit_level + 1 > k.max_bits || f.bit_level < k.min_bit_min) continue;
    for (uint64_t dk : {uint64_t{1}, uint64_t{CLASS_MODULUS}}) {
      const u128 q = u128{2} * (f.k + dk) * f.exponent + 1;
      if (bit_length(q) - 1 != f.bit_level) continue;
      const bool expected = gmp_pow2_mod(f.exponent, q) == 1;
      if (kernel_is_factor(k.id, q, f.exponent, f.bit_level) != expected && ++failures <= 10)
        ADD_FAILURE() << k.name << ": q=" << hex128(q) << " exponent " << f.exponent;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(AllKernels, KernelResidue, ::testing::ValuesIn(kKernels),
                         [](const ::testing::TestParamInfo<kernel_range>& info) { return info.param.name; });

}  // namespace
