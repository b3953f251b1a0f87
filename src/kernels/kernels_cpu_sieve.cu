// The nine CPU-sieve kernels. Each is one residue test (barrett_residue.h,
// generic_residue.h) inside the one body every thread of them runs: take the thread's
// candidate from the table, test it, record it.
#include "kernels/barrett_residue.h"
#include "kernels/generic_residue.h"
#include "kernels/result_buffer.h"
#include "kernels/tf_kernels_device.h"

namespace {

// The candidate q of the calling thread: its table entry from k_origin.
ZORFEL_DEVICE_INLINE int96 table_candidate(unsigned int exponent, int96 k_origin, const unsigned int* k_offsets) {
  const uint64_t k0 = (uint64_t{k_origin.d1} << 32) | k_origin.d0;
  return candidate_q(exponent, candidate_k(k0, k_offsets[launch_thread_index()]));
}

}  // namespace

// A CPU-sieve kernel from its residue test; _SHIFTED for the tests that take range_shift.
#define ZORFEL_TABLE_KERNEL(name, is_factor)                                                            \
  __global__ void ZORFEL_KERNEL_BOUNDS name(ZORFEL_TABLE_KERNEL_PARAMS) {                               \
    const int96 q = table_candidate(exponent, k_origin, k_offsets);                                     \
    if (is_factor(q, exponent, low_bits, start_power)) record_factor(results, q.d2, q.d1, q.d0);        \
  }
#define ZORFEL_TABLE_KERNEL_SHIFTED(name, is_factor)                                                    \
  __global__ void ZORFEL_KERNEL_BOUNDS name(ZORFEL_TABLE_KERNEL_PARAMS, int range_shift) {              \
    const int96 q = table_candidate(exponent, k_origin, k_offsets);                                     \
    if (is_factor(q, exponent, low_bits, start_power, range_shift)) record_factor(results, q.d2, q.d1, q.d0); \
  }

ZORFEL_TABLE_KERNEL(zorfel_75, mul75_is_factor)
ZORFEL_TABLE_KERNEL(zorfel_95, mul95_is_factor)
ZORFEL_TABLE_KERNEL(zorfel_barrett76, barrett76_is_factor)
ZORFEL_TABLE_KERNEL(zorfel_barrett77, barrett77_is_factor)
ZORFEL_TABLE_KERNEL(zorfel_barrett79, barrett79_is_factor)
ZORFEL_TABLE_KERNEL_SHIFTED(zorfel_barrett87, barrett87_is_factor)
ZORFEL_TABLE_KERNEL_SHIFTED(zorfel_barrett88, barrett88_is_factor)
ZORFEL_TABLE_KERNEL_SHIFTED(zorfel_barrett92, barrett92_is_factor)

// 24-bit limbs in (k_origin, start power) and out (the recorded factor).
__global__ void ZORFEL_KERNEL_BOUNDS zorfel_71(unsigned int exponent, int72 k_origin, unsigned int* k_offsets,
                                               int low_bits, int144 start_power, unsigned int* results) {
  const int96 q = candidate_q(exponent, candidate_k(k_from_int72(k_origin), k_offsets[launch_thread_index()]));
  if (mul71_is_factor(q, exponent, low_bits, start_power)) {
    const int72 q24 = int72_of_int96(q);
    record_factor(results, q24.d2, q24.d1, q24.d0);
  }
}
