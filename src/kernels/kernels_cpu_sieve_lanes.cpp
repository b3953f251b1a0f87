// Lane entries of the CPU-sieve kernels (host build): the kernel's body for W threads
// at once over the lane backend, registered with the host runtime at start-up. The
// vector code sits behind Highway's dynamic dispatch: this file is compiled once per
// instruction-set target and the registered entries pick the best the CPU has.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/kernels_cpu_sieve_lanes.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "hostcuda/launch_host.h"
#include "kernels/arith96.h"
#include "kernels/arith96_lanes-inl.h"
#include "kernels/kernel_lanes.h"
#include "kernels/result_buffer.h"
#include "kernels/tf_kernels_device.h"

#ifndef ZORFEL_KERNELS_CPU_SIEVE_LANES_ONCE
#define ZORFEL_KERNELS_CPU_SIEVE_LANES_ONCE
namespace zorfel_lanes {
// CUDA threads per call of a lane entry.
constexpr unsigned kTableLanes = 8;
}  // namespace zorfel_lanes
#endif

HWY_BEFORE_NAMESPACE();
namespace zorfel_lanes {
namespace HWY_NAMESPACE {

// The per-candidate arithmetic, compiled for this target.
#include "kernels/barrett_residue.h"

using table_backend = arith96_lanes<kTableLanes>;

// The candidates of threads threadIdx.x .. + count - 1; lanes past count repeat the
// last one and are never recorded.
HWY_INLINE void table_candidates(unsigned int exponent, int96 k_origin, const unsigned int* k_offsets,
                                 unsigned count, int96* q) {
  const uint64_t k0 = (uint64_t{k_origin.d1} << 32) | k_origin.d0;
  const unsigned int first = launch_thread_index();
  for (unsigned i = 0; i < kTableLanes; i++) {
    const unsigned lane = i < count ? i : count - 1;
    q[i] = candidate_q(exponent, candidate_k(k0, k_offsets[first + lane]));
  }
}
HWY_INLINE void record_lanes(const table_backend::num96& residue, const int96* q, unsigned count,
                             unsigned int* results) {
  int96 r[kTableLanes];
  table_backend::store96(residue, r);
  for (unsigned i = 0; i < count; i++)
    if (is_one96(r[i])) record_factor(results, q[i].d2, q[i].d1, q[i].d0);
}

template <barrett_variant V>
void barrett_s64_lanes(unsigned count, unsigned int exponent, int96 k_origin, unsigned int* k_offsets,
                       int low_bits, int192 start_power, unsigned int* results) {
  int96 q[kTableLanes];
  table_candidates(exponent, k_origin, k_offsets, count, q);
  const auto m = table_backend::load96(q);
  record_lanes(barrett_s64_mod<table_backend, V>(m, exponent, low_bits, start_power), q, count, results);
}
template <barrett_variant V>
void barrett_sx_lanes(unsigned count, unsigned int exponent, int96 k_origin, unsigned int* k_offsets,
                      int low_bits, int192 start_power, unsigned int* results, int range_shift) {
  int96 q[kTableLanes];
  table_candidates(exponent, k_origin, k_offsets, count, q);
  const auto m = table_backend::load96(q);
  record_lanes(barrett_sx_mod<table_backend, V>(m, exponent, low_bits, start_power, range_shift), q, count,
               results);
}

void barrett76_lanes(unsigned count, ZORFEL_TABLE_KERNEL_PARAMS) {
  barrett_s64_lanes<BARRETT_DOUBLE_A>(count, exponent, k_origin, k_offsets, low_bits, start_power, results);
}
void barrett77_lanes(unsigned count, ZORFEL_TABLE_KERNEL_PARAMS) {
  barrett_s64_lanes<BARRETT_DOUBLE_B>(count, exponent, k_origin, k_offsets, low_bits, start_power, results);
}
void barrett79_lanes(unsigned count, ZORFEL_TABLE_KERNEL_PARAMS) {
  barrett_s64_lanes<BARRETT_FLOAT_STEP>(count, exponent, k_origin, k_offsets, low_bits, start_power, results);
}
void barrett87_lanes(unsigned count, ZORFEL_TABLE_KERNEL_PARAMS, int range_shift) {
  barrett_sx_lanes<BARRETT_DOUBLE_A>(count, exponent, k_origin, k_offsets, low_bits, start_power, results,
                                     range_shift);
}
void barrett88_lanes(unsigned count, ZORFEL_TABLE_KERNEL_PARAMS, int range_shift) {
  barrett_sx_lanes<BARRETT_DOUBLE_B>(count, exponent, k_origin, k_offsets, low_bits, start_power, results,
                                     range_shift);
}
void barrett92_lanes(unsigned count, ZORFEL_TABLE_KERNEL_PARAMS, int range_shift) {
  barrett_sx_lanes<BARRETT_FLOAT_STEP>(count, exponent, k_origin, k_offsets, low_bits, start_power, results,
                                       range_shift);
}

}  // namespace HWY_NAMESPACE
}  // namespace zorfel_lanes
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zorfel_lanes {

HWY_EXPORT(barrett76_lanes);
HWY_EXPORT(barrett77_lanes);
HWY_EXPORT(barrett79_lanes);
HWY_EXPORT(barrett87_lanes);
HWY_EXPORT(barrett88_lanes);
HWY_EXPORT(barrett92_lanes);

namespace {

// The entries the runtime calls: the best target's body.
void dispatch76(unsigned count, ZORFEL_TABLE_KERNEL_PARAMS) {
  HWY_DYNAMIC_DISPATCH(barrett76_lanes)(count, exponent, k_origin, k_offsets, low_bits, start_power, results);
}
void dispatch77(unsigned count, ZORFEL_TABLE_KERNEL_PARAMS) {
  HWY_DYNAMIC_DISPATCH(barrett77_lanes)(count, exponent, k_origin, k_offsets, low_bits, start_power, results);
}
void dispatch79(unsigned count, ZORFEL_TABLE_KERNEL_PARAMS) {
  HWY_DYNAMIC_DISPATCH(barrett79_lanes)(count, exponent, k_origin, k_offsets, low_bits, start_power, results);
}
void dispatch87(unsigned count, ZORFEL_TABLE_KERNEL_PARAMS, int range_shift) {
  HWY_DYNAMIC_DISPATCH(barrett87_lanes)(count, exponent, k_origin, k_offsets, low_bits, start_power, results,
                                        range_shift);
}
void dispatch88(unsigned count, ZORFEL_TABLE_KERNEL_PARAMS, int range_shift) {
  HWY_DYNAMIC_DISPATCH(barrett88_lanes)(count, exponent, k_origin, k_offsets, low_bits, start_power, results,
                                        range_shift);
}
void dispatch92(unsigned count, ZORFEL_TABLE_KERNEL_PARAMS, int range_shift) {
  HWY_DYNAMIC_DISPATCH(barrett92_lanes)(count, exponent, k_origin, k_offsets, low_bits, start_power, results,
                                        range_shift);
}

bool register_all() {
  hostcuda::register_lane_entry(zorfel_barrett76, dispatch76, kTableLanes);
  hostcuda::register_lane_entry(zorfel_barrett77, dispatch77, kTableLanes);
  hostcuda::register_lane_entry(zorfel_barrett79, dispatch79, kTableLanes);
  hostcuda::register_lane_entry(zorfel_barrett87, dispatch87, kTableLanes);
  hostcuda::register_lane_entry(zorfel_barrett88, dispatch88, kTableLanes);
  hostcuda::register_lane_entry(zorfel_barrett92, dispatch92, kTableLanes);
  return true;
}

}  // namespace
}  // namespace zorfel_lanes

void register_kernel_lane_entries() {
  static const bool registered = zorfel_lanes::register_all();
  (void)registered;
}
#endif
