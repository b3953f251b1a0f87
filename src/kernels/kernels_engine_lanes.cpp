// The candidate-test kernels over the host's residue engine (host build): lane entries
// of the nine CPU-sieve kernels that run a whole block per call, and the engine's test
// of a GPU-sieve block's survivor list. Both are the kernels' common body
// (table_kernel_bodies.h) over a backend whose residue is the engine's, so candidate
// generation, the test against 1 and the recording of factors are the kernels' own.
// Also the choice between the engine and the GPU arithmetic (host_arithmetic.h).
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "hostcuda/launch_host.h"
#include "kernels/engine_frame.h"
#include "kernels/host_arithmetic.h"
#include "kernels/kernel_lanes.h"
#include "kernels/mont52_residue.h"
#include "kernels/table_kernel_bodies.h"
#include "kernels/tf_kernels_device.h"
#include "core/launch_geometry.h"
#include "core/sieve_geometry.h"
#include "core/wideint.h"

namespace {

// --- The choice ---

// The override of the environment, or -1 when it names none.
int arithmetic_from_environment() {
  const char* v = std::getenv("ZORFEL_HOST_ARITHMETIC");
  if (v == nullptr) return -1;
  if (std::strcmp(v, "engine") == 0) return static_cast<int>(host_arithmetic::engine);
  if (std::strcmp(v, "gpu") == 0) return static_cast<int>(host_arithmetic::gpu);
  return -1;
}
host_arithmetic available_or_gpu(host_arithmetic choice) {
  return choice == host_arithmetic::engine && !mont52_engine_available() ? host_arithmetic::gpu : choice;
}
std::atomic<int>& arithmetic_choice() {
  static std::atomic<int> choice{static_cast<int>(
      available_or_gpu(arithmetic_from_environment() >= 0 ? static_cast<host_arithmetic>(arithmetic_from_environment())
                                                          : host_arithmetic::gpu))};
  return choice;
}

// --- The engine as a backend of the kernels' common body ---

// W candidates of a call; only the first `count` are computed (the body records no
// lane past count).
template <unsigned W>
struct engine_backend {
  static constexpr unsigned lanes = W;
  struct num96 {
    int96 q[W];
    unsigned int count;
  };
  struct word {
    uint64_t w[W];
  };
  static num96 candidates(unsigned int exponent, uint64_t k0, const unsigned int* offsets, unsigned int count,
                          unsigned int modulus) {
    num96 c;
    c.count = count;
    engine_frame_candidates(exponent, k0, offsets, count, modulus, c.q);
    return c;
  }
  static word is_one(const num96& r) {
    word one{};
    engine_frame_ones(r.q, r.count, one.w);
    return one;
  }
  static void store(const word& w, uint64_t* out) { std::memcpy(out, w.w, sizeof w.w); }
  static num96 pow2_mod(unsigned int exponent, const num96& q) {
    num96 r;
    r.count = q.count;
    mont52_pow2_mod(exponent, q.q, r.q, q.count);
    return r;
  }
};

// One call takes a whole block, so the engine works on full groups.
constexpr unsigned kEngineLanes = THREADS_PER_BLOCK;
using block_engine = engine_backend<kEngineLanes>;

// The kernels' common body with the engine's residue: candidates k0 + CLASS_MODULUS *
// k_offsets[first + i], i < count <= kEngineLanes.
template <int LimbBits>
void engine_table_body(unsigned int first, unsigned int count, unsigned int exponent, uint64_t k0,
                       const unsigned int* k_offsets, unsigned int* results) {
  table_body<block_engine, LimbBits>(first, count, exponent, k0, k_offsets, results,
                                     [&](const block_engine::num96& q) { return block_engine::pow2_mod(exponent, q); });
}

// The lane entry of each CPU-sieve line of the kernel list, by kind: 24-bit limbs for
// TABLE24; range_shift is the GPU arithmetic's and unused here.
#define ZORFEL_ENGINE_BODY_OF_TABLE24 \
  engine_table_body<24>(launch_thread_index(), count, exponent, k_from_int72(k_origin), k_offsets, results)
#define ZORFEL_ENGINE_BODY_OF_TABLE \
  engine_table_body<32>(launch_thread_index(), count, exponent, k_from_int96(k_origin), k_offsets, results)
#define ZORFEL_ENGINE_BODY_OF_TABLE_SHIFTED \
  (void)range_shift;                        \
  ZORFEL_ENGINE_BODY_OF_TABLE
#define ZORFEL_ENGINE_ENTRY(id, constant, name, function, kind, ...)          \
  ZORFEL_IF_CPU_SIEVE(                                                        \
      kind, void function##_engine(unsigned count, ZORFEL_PARAMS_OF_##kind) { \
        (void)low_bits;                                                       \
        (void)start_power;                                                    \
        ZORFEL_ENGINE_BODY_OF_##kind;                                         \
      })
ZORFEL_KERNEL_LIST(ZORFEL_ENGINE_ENTRY)
#undef ZORFEL_ENGINE_ENTRY

}  // namespace

// --- The choice (host_arithmetic.h) ---

bool select_host_arithmetic(const char* setting) {
  const bool known = std::strcmp(setting, "auto") == 0 || std::strcmp(setting, "gpu") == 0;
  host_arithmetic choice = std::strcmp(setting, "gpu") == 0 ? host_arithmetic::gpu : host_arithmetic::engine;
  if (arithmetic_from_environment() >= 0) choice = static_cast<host_arithmetic>(arithmetic_from_environment());
  set_host_arithmetic(choice);
  return known;
}

void set_host_arithmetic(host_arithmetic choice) {
  arithmetic_choice().store(static_cast<int>(available_or_gpu(choice)), std::memory_order_relaxed);
}

host_arithmetic host_arithmetic_in_use() {
  if (!hostcuda::lanes_enabled()) return host_arithmetic::gpu;
  return static_cast<host_arithmetic>(arithmetic_choice().load(std::memory_order_relaxed));
}

host_arithmetic host_arithmetic_of_auto() {
  const int from_environment = arithmetic_from_environment();
  return available_or_gpu(from_environment >= 0 ? static_cast<host_arithmetic>(from_environment)
                                                : host_arithmetic::engine);
}

const char* host_arithmetic_description(host_arithmetic choice) {
  return choice == host_arithmetic::engine ? "residue engine (AVX-512 IFMA)" : "GPU arithmetic in SIMD lanes";
}

// --- Entries for kernels_cpu_sieve_lanes.cpp ---

void register_engine_lane_entries() {
#define ZORFEL_REGISTER(id, constant, name, function, kind, ...) \
  ZORFEL_IF_CPU_SIEVE(kind, hostcuda::register_lane_entry(function, function##_engine, kEngineLanes);)
  ZORFEL_KERNEL_LIST(ZORFEL_REGISTER)
#undef ZORFEL_REGISTER
}

void test_list_on_engine(unsigned int exponent, uint64_t k_block, const unsigned short* list, unsigned int count,
                         unsigned int* results) {
  unsigned int offsets[kEngineLanes];
  for (unsigned int j = 0; j < count; j += kEngineLanes) {
    const unsigned int n = count - j < kEngineLanes ? count - j : kEngineLanes;
    engine_frame_offsets(list + j, n, offsets);
    engine_table_body<32>(0u, n, exponent, k_block, offsets, results);
  }
}
