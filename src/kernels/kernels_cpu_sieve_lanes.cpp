// Lane entries of the CPU-sieve kernels (host build): each kernel's body
// (table_kernel_bodies.h) for W threads at once over the lane backend, registered with
// the host runtime at the first table launch. The vector code sits behind Highway's
// dynamic dispatch: this file is compiled once per instruction-set target and the
// registered entries pick the best the CPU has.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/kernels_cpu_sieve_lanes.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "hostcuda/launch_host.h"
#include "kernels/arith72.h"
#include "kernels/arith96.h"
#include "kernels/arith96_lanes-inl.h"
#include "kernels/backend_lanes.h"
#include "kernels/kernel_lanes.h"
#include "kernels/result_buffer.h"
#include "kernels/tf_kernels_device.h"
#include "core/params.h"
#include "core/wideint.h"

HWY_BEFORE_NAMESPACE();
namespace zorfel_lanes {
namespace HWY_NAMESPACE {

// The kernel bodies, compiled for this target.
#include "kernels/table_kernel_bodies.h"

// CUDA threads per call of a lane entry on this target, by measurement through real
// launches (bench/kernels, AMD EPYC with AVX-512): several vectors per value give the
// multiplies independent chains that hide their latency. 512-bit vectors: 32 lanes ran
// 1.9x faster than 8 (one vector), 16 and 64 (spills) slower; 256-bit vectors: 16 lanes
// 1.2x faster than 8, 32 slower. Narrower targets keep 8.
constexpr unsigned kTableLanes = HWY_MAX_BYTES >= 64 ? 32 : (HWY_MAX_BYTES >= 32 ? 16 : 8);
unsigned table_lanes() { return kTableLanes; }

using table_backend = arith96_lanes<kTableLanes>;

void mul71_lanes(unsigned count, unsigned int exponent, int72 k_origin, unsigned int* k_offsets, int low_bits,
                 int144 start_power, unsigned int* results) {
  mul71_table_body<table_backend>(launch_thread_index(), count, exponent, k_origin, k_offsets, low_bits, start_power,
                                  results);
}
void mul75_lanes(unsigned count, ZORFEL_TABLE_KERNEL_PARAMS) {
  mul75_table_body<table_backend>(launch_thread_index(), count, exponent, k_origin, k_offsets, low_bits, start_power,
                                  results);
}
void mul95_lanes(unsigned count, ZORFEL_TABLE_KERNEL_PARAMS) {
  mul95_table_body<table_backend>(launch_thread_index(), count, exponent, k_origin, k_offsets, low_bits, start_power,
                                  results);
}
void barrett76_lanes(unsigned count, ZORFEL_TABLE_KERNEL_PARAMS) {
  barrett_table_body<table_backend, BARRETT_DOUBLE_A>(launch_thread_index(), count, exponent, k_origin, k_offsets,
                                                      low_bits, start_power, results);
}
void barrett77_lanes(unsigned count, ZORFEL_TABLE_KERNEL_PARAMS) {
  barrett_table_body<table_backend, BARRETT_DOUBLE_B>(launch_thread_index(), count, exponent, k_origin, k_offsets,
                                                      low_bits, start_power, results);
}
void barrett79_lanes(unsigned count, ZORFEL_TABLE_KERNEL_PARAMS) {
  barrett_table_body<table_backend, BARRETT_FLOAT_STEP>(launch_thread_index(), count, exponent, k_origin, k_offsets,
                                                        low_bits, start_power, results);
}
void barrett87_lanes(unsigned count, ZORFEL_TABLE_KERNEL_PARAMS, int range_shift) {
  barrett_shifted_table_body<table_backend, BARRETT_DOUBLE_A>(launch_thread_index(), count, exponent, k_origin,
                                                              k_offsets, low_bits, start_power, results, range_shift);
}
void barrett88_lanes(unsigned count, ZORFEL_TABLE_KERNEL_PARAMS, int range_shift) {
  barrett_shifted_table_body<table_backend, BARRETT_DOUBLE_B>(launch_thread_index(), count, exponent, k_origin,
                                                              k_offsets, low_bits, start_power, results, range_shift);
}
void barrett92_lanes(unsigned count, ZORFEL_TABLE_KERNEL_PARAMS, int range_shift) {
  barrett_shifted_table_body<table_backend, BARRETT_FLOAT_STEP>(launch_thread_index(), count, exponent, k_origin,
                                                                k_offsets, low_bits, start_power, results, range_shift);
}

// The candidates k_block + CLASS_MODULUS * list[j], j < count, through the body of the
// CPU-sieve kernel `kernel` over backend A, W at a time (the GPU-sieve kernels' test of
// their survivor list on the host).
template <class A, unsigned W>
void test_list(int kernel, unsigned int exponent, uint64_t k_block, const unsigned short* list, unsigned count,
               int low_bits, int192 start_power, int range_shift, unsigned int* results) {
  unsigned int offsets[W];
  const int96 k_origin{static_cast<unsigned int>(k_block), static_cast<unsigned int>(k_block >> 32), 0u};
  for (unsigned j = 0; j < count; j += W) {
    const unsigned n = count - j < W ? count - j : W;
    for (unsigned i = 0; i < n; i++) offsets[i] = list[j + i];
    switch (kernel) {
      case KERNEL_75BIT_MUL32:
        mul75_table_body<A>(0u, n, exponent, k_origin, offsets, low_bits, start_power, results);
        break;
      case KERNEL_95BIT_MUL32:
        mul95_table_body<A>(0u, n, exponent, k_origin, offsets, low_bits, start_power, results);
        break;
      case KERNEL_BARRETT76_MUL32:
        barrett_table_body<A, BARRETT_DOUBLE_A>(0u, n, exponent, k_origin, offsets, low_bits, start_power, results);
        break;
      case KERNEL_BARRETT77_MUL32:
        barrett_table_body<A, BARRETT_DOUBLE_B>(0u, n, exponent, k_origin, offsets, low_bits, start_power, results);
        break;
      case KERNEL_BARRETT79_MUL32:
        barrett_table_body<A, BARRETT_FLOAT_STEP>(0u, n, exponent, k_origin, offsets, low_bits, start_power, results);
        break;
      case KERNEL_BARRETT87_MUL32:
        barrett_shifted_table_body<A, BARRETT_DOUBLE_A>(0u, n, exponent, k_origin, offsets, low_bits, start_power,
                                                        results, range_shift);
        break;
      case KERNEL_BARRETT88_MUL32:
        barrett_shifted_table_body<A, BARRETT_DOUBLE_B>(0u, n, exponent, k_origin, offsets, low_bits, start_power,
                                                        results, range_shift);
        break;
      case KERNEL_BARRETT92_MUL32:
        barrett_shifted_table_body<A, BARRETT_FLOAT_STEP>(0u, n, exponent, k_origin, offsets, low_bits, start_power,
                                                          results, range_shift);
        break;
      default:
        return;
    }
  }
}

// In lanes, or one candidate at a time with the host's scalar backend when lanes are off.
void list_lanes(int kernel, unsigned int exponent, uint64_t k_block, const unsigned short* list, unsigned count,
                int low_bits, int192 start_power, int range_shift, unsigned int* results, bool lanes) {
  if (lanes)
    test_list<table_backend, kTableLanes>(kernel, exponent, k_block, list, count, low_bits, start_power, range_shift,
                                          results);
  else
    test_list<arith96, 1>(kernel, exponent, k_block, list, count, low_bits, start_power, range_shift, results);
}

}  // namespace HWY_NAMESPACE
}  // namespace zorfel_lanes
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zorfel_lanes {

HWY_EXPORT(table_lanes);
HWY_EXPORT(mul71_lanes);
HWY_EXPORT(mul75_lanes);
HWY_EXPORT(mul95_lanes);
HWY_EXPORT(barrett76_lanes);
HWY_EXPORT(barrett77_lanes);
HWY_EXPORT(barrett79_lanes);
HWY_EXPORT(barrett87_lanes);
HWY_EXPORT(barrett88_lanes);
HWY_EXPORT(barrett92_lanes);
HWY_EXPORT(list_lanes);

namespace {

// The entries the runtime calls: the best target's body.
void dispatch71(unsigned count, unsigned int exponent, int72 k_origin, unsigned int* k_offsets, int low_bits,
                int144 start_power, unsigned int* results) {
  HWY_DYNAMIC_DISPATCH(mul71_lanes)(count, exponent, k_origin, k_offsets, low_bits, start_power, results);
}
void dispatch75(unsigned count, ZORFEL_TABLE_KERNEL_PARAMS) {
  HWY_DYNAMIC_DISPATCH(mul75_lanes)(count, exponent, k_origin, k_offsets, low_bits, start_power, results);
}
void dispatch95(unsigned count, ZORFEL_TABLE_KERNEL_PARAMS) {
  HWY_DYNAMIC_DISPATCH(mul95_lanes)(count, exponent, k_origin, k_offsets, low_bits, start_power, results);
}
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
  HWY_DYNAMIC_DISPATCH(barrett87_lanes)
  (count, exponent, k_origin, k_offsets, low_bits, start_power, results, range_shift);
}
void dispatch88(unsigned count, ZORFEL_TABLE_KERNEL_PARAMS, int range_shift) {
  HWY_DYNAMIC_DISPATCH(barrett88_lanes)
  (count, exponent, k_origin, k_offsets, low_bits, start_power, results, range_shift);
}
void dispatch92(unsigned count, ZORFEL_TABLE_KERNEL_PARAMS, int range_shift) {
  HWY_DYNAMIC_DISPATCH(barrett92_lanes)
  (count, exponent, k_origin, k_offsets, low_bits, start_power, results, range_shift);
}

void dispatch_list(int kernel, unsigned int exponent, uint64_t k_block, const unsigned short* list, unsigned int count,
                   int low_bits, int192 start_power, int range_shift, unsigned int* results) {
  HWY_DYNAMIC_DISPATCH(list_lanes)
  (kernel, exponent, k_block, list, count, low_bits, start_power, range_shift, results, hostcuda::lanes_enabled());
}

bool register_all() {
  // The same target's choice as the entries' dispatch.
  const unsigned lanes = HWY_DYNAMIC_DISPATCH(table_lanes)();
  hostcuda::register_lane_entry(zorfel_71, dispatch71, lanes);
  hostcuda::register_lane_entry(zorfel_75, dispatch75, lanes);
  hostcuda::register_lane_entry(zorfel_95, dispatch95, lanes);
  hostcuda::register_lane_entry(zorfel_barrett76, dispatch76, lanes);
  hostcuda::register_lane_entry(zorfel_barrett77, dispatch77, lanes);
  hostcuda::register_lane_entry(zorfel_barrett79, dispatch79, lanes);
  hostcuda::register_lane_entry(zorfel_barrett87, dispatch87, lanes);
  hostcuda::register_lane_entry(zorfel_barrett88, dispatch88, lanes);
  hostcuda::register_lane_entry(zorfel_barrett92, dispatch92, lanes);
  return true;
}

}  // namespace
}  // namespace zorfel_lanes

void test_list_in_lanes(int kernel, unsigned int exponent, uint64_t k_block, const unsigned short* list,
                        unsigned int count, int low_bits, int192 start_power, int range_shift, unsigned int* results) {
  zorfel_lanes::dispatch_list(kernel, exponent, k_block, list, count, low_bits, start_power, range_shift, results);
}

void register_kernel_lane_entries() {
  static const bool registered = zorfel_lanes::register_all();
  (void)registered;
}
#endif
