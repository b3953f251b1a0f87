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

// The body of each CPU-sieve line of the kernel list over the lane backend.
#define ZORFEL_KERNEL_LANES(id, constant, name, function, kind, floor, limit, one_level, twin, preference, \
                            preference_cc1, selftest_place, body)                                          \
  ZORFEL_IF_CPU_SIEVE(                                                                                     \
      kind, void function##_lanes(unsigned count, ZORFEL_PARAMS_OF_##kind) {                               \
        using A = table_backend;                                                                           \
        body(launch_thread_index(), count, ZORFEL_ARGS_OF_##kind);                                         \
      })
ZORFEL_KERNEL_LIST(ZORFEL_KERNEL_LANES)
#undef ZORFEL_KERNEL_LANES

// The counterparts of the GPU-sieve kernels: the CPU-sieve kernels of 32-bit limbs.
#define ZORFEL_LIST_CASE_OF_TABLE24(constant, body)
#define ZORFEL_LIST_CASE_OF_TABLE(constant, body)                                        \
  case constant:                                                                         \
    body(0u, n, exponent, k_origin, offsets, low_bits, start_power, results, witnesses); \
    break;
#define ZORFEL_LIST_CASE_OF_TABLE_SHIFTED(constant, body)                                             \
  case constant:                                                                                      \
    body(0u, n, exponent, k_origin, offsets, low_bits, start_power, results, range_shift, witnesses); \
    break;
#define ZORFEL_LIST_CASE(id, constant, name, function, kind, floor, limit, one_level, twin, preference, \
                         preference_cc1, selftest_place, body)                                          \
  ZORFEL_IF_CPU_SIEVE(kind, ZORFEL_LIST_CASE_OF_##kind(constant, body))

// The candidates k_block + CLASS_MODULUS * list[j], j < count, through the body of the
// CPU-sieve kernel `kernel` over backend A, W at a time (the GPU-sieve kernels' test of
// their survivor list on the host).
template <class A, unsigned W>
void test_list(int kernel, unsigned int exponent, uint64_t k_block, const unsigned short* list, unsigned count,
               int low_bits, int192 start_power, int range_shift, unsigned int* results,
               const witness_sink& witnesses) {
  unsigned int offsets[W];
  const int96 k_origin{static_cast<unsigned int>(k_block), static_cast<unsigned int>(k_block >> 32), 0u};
  for (unsigned j = 0; j < count; j += W) {
    const unsigned n = count - j < W ? count - j : W;
    for (unsigned i = 0; i < n; i++) offsets[i] = list[j + i];
    switch (kernel) {
      ZORFEL_KERNEL_LIST(ZORFEL_LIST_CASE)
      default: return;
    }
  }
}
#undef ZORFEL_LIST_CASE
#undef ZORFEL_LIST_CASE_OF_TABLE24
#undef ZORFEL_LIST_CASE_OF_TABLE
#undef ZORFEL_LIST_CASE_OF_TABLE_SHIFTED

// In lanes, or one candidate at a time with the host's scalar backend when lanes are off.
void list_lanes(int kernel, unsigned int exponent, uint64_t k_block, const unsigned short* list, unsigned count,
                int low_bits, int192 start_power, int range_shift, unsigned int* results, const witness_sink& witnesses,
                bool lanes) {
  if (lanes)
    test_list<table_backend, kTableLanes>(kernel, exponent, k_block, list, count, low_bits, start_power, range_shift,
                                          results, witnesses);
  else
    test_list<arith96, 1>(kernel, exponent, k_block, list, count, low_bits, start_power, range_shift, results,
                          witnesses);
}

}  // namespace HWY_NAMESPACE
}  // namespace zorfel_lanes
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <atomic>
#include <mutex>

#include "kernels/host_arithmetic.h"

namespace zorfel_lanes {

HWY_EXPORT(table_lanes);
#define ZORFEL_EXPORT(id, constant, name, function, kind, ...) ZORFEL_IF_CPU_SIEVE(kind, HWY_EXPORT(function##_lanes);)
ZORFEL_KERNEL_LIST(ZORFEL_EXPORT)
#undef ZORFEL_EXPORT
HWY_EXPORT(list_lanes);

namespace {

// The entries the runtime calls: the best target's body.
#define ZORFEL_DISPATCH(id, constant, name, function, kind, ...)                \
  ZORFEL_IF_CPU_SIEVE(                                                          \
      kind, void function##_dispatch(unsigned count, ZORFEL_PARAMS_OF_##kind) { \
        HWY_DYNAMIC_DISPATCH(function##_lanes)(count, ZORFEL_ARGS_OF_##kind);   \
      })
ZORFEL_KERNEL_LIST(ZORFEL_DISPATCH)
#undef ZORFEL_DISPATCH

void dispatch_list(int kernel, unsigned int exponent, uint64_t k_block, const unsigned short* list, unsigned int count,
                   int low_bits, int192 start_power, int range_shift, unsigned int* results,
                   const witness_sink& witnesses) {
  HWY_DYNAMIC_DISPATCH(list_lanes)
  (kernel, exponent, k_block, list, count, low_bits, start_power, range_shift, results, witnesses,
   hostcuda::lanes_enabled());
}

bool register_all() {
  // The same target's choice as the entries' dispatch.
  const unsigned lanes = HWY_DYNAMIC_DISPATCH(table_lanes)();
#define ZORFEL_REGISTER(id, constant, name, function, kind, ...) \
  ZORFEL_IF_CPU_SIEVE(kind, hostcuda::register_lane_entry(function, function##_dispatch, lanes);)
  ZORFEL_KERNEL_LIST(ZORFEL_REGISTER)
#undef ZORFEL_REGISTER
  return true;
}

}  // namespace
}  // namespace zorfel_lanes

void test_list_in_lanes(int kernel, unsigned int exponent, uint64_t k_block, const unsigned short* list,
                        unsigned int count, int low_bits, int192 start_power, int range_shift, unsigned int* results,
                        const witness_sink& witnesses) {
  if (host_arithmetic_in_use() != host_arithmetic::gpu)
    test_list_on_engine(exponent, k_block, list, count, results, witnesses);
  else
    zorfel_lanes::dispatch_list(kernel, exponent, k_block, list, count, low_bits, start_power, range_shift, results,
                                witnesses);
}

// The entries of the arithmetic in use, registered again when it has changed since.
void register_kernel_lane_entries() {
  static std::atomic<int> registered{-1};
  static std::mutex registering;
  const int wanted = static_cast<int>(host_arithmetic_in_use());
  if (registered.load(std::memory_order_acquire) == wanted) return;
  std::lock_guard<std::mutex> guard(registering);
  if (registered.load(std::memory_order_relaxed) == wanted) return;
  if (wanted != static_cast<int>(host_arithmetic::gpu))
    register_engine_lane_entries();
  else
    zorfel_lanes::register_all();
  registered.store(wanted, std::memory_order_release);
}
#endif
