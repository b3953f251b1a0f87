// The candidate-test kernels over the host's residue engine (host build): lane entries
// of the nine CPU-sieve kernels that run a whole block per call, and the engine's test
// of a GPU-sieve block's survivor list, on whichever engine is chosen (IFMA or 32-bit
// multiplies). On the engine of 32-bit multiplies both are the kernels' common body
// (table_kernel_bodies.h) over a backend whose residue is the engine's, so candidate
// generation, the test against 1 and the recording of factors are the kernels' own; the
// IFMA engine forms and tests the candidates inside itself and hands back only the
// lanes to record, which take the body's scalar recording steps.
// Also the choice between the engine and the GPU arithmetic (host_arithmetic.h).
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "hostcuda/launch_host.h"
#include "kernels/engine_frame.h"
#include "kernels/host_arithmetic.h"
#include "kernels/kernel_lanes.h"
#include "kernels/mont30_residue.h"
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
  if (std::strcmp(v, "engine32") == 0) return static_cast<int>(host_arithmetic::engine32);
  if (std::strcmp(v, "gpu") == 0) return static_cast<int>(host_arithmetic::gpu);
  return -1;
}
host_arithmetic available_or_gpu(host_arithmetic choice) {
  if (choice == host_arithmetic::engine && !mont52_engine_available()) return host_arithmetic::gpu;
  if (choice == host_arithmetic::engine32 && !mont30_engine_available()) return host_arithmetic::gpu;
  return choice;
}
// What "auto" means on this CPU: the fastest engine it runs.
host_arithmetic best_available() {
  if (mont52_engine_available()) return host_arithmetic::engine;
  return available_or_gpu(host_arithmetic::engine32);
}
std::atomic<int>& arithmetic_choice() {
  static std::atomic<int> choice{static_cast<int>(
      available_or_gpu(arithmetic_from_environment() >= 0 ? static_cast<host_arithmetic>(arithmetic_from_environment())
                                                          : host_arithmetic::gpu))};
  return choice;
}

// --- The engine as a backend of the kernels' common body ---

// The frame's AVX-512 forms need AVX-512 F and DQ, which every CPU with IFMA has; the
// engine with 32-bit multiplies also runs on CPUs with AVX2 only, which take the scalar
// forms.
bool frame_in_vectors() {
  static const bool in_vectors = mont52_engine_available();
  return in_vectors;
}

// W candidates of a call; only the first `count` are computed (the body records no
// lane past count).
template <unsigned W>
struct engine_backend {
  static constexpr unsigned lanes = W;
  struct num96 {
    int96 q[W];
    unsigned int count;
  };
  static num96 candidates(unsigned int exponent, uint64_t k0, const unsigned int* offsets, unsigned int count,
                          unsigned int modulus) {
    num96 c;
    c.count = count;
    if (frame_in_vectors())
      engine_frame_candidates(exponent, k0, offsets, count, modulus, c.q);
    else
      for (unsigned int i = 0; i < count; i++) c.q[i] = candidate_q(exponent, k0 + uint64_t{offsets[i]} * modulus);
    return c;
  }
  static void store96(const num96& r, int96* out) { std::memcpy(out, r.q, sizeof r.q); }
  static num96 pow2_mod(unsigned int exponent, const num96& q) {
    num96 r;
    r.count = q.count;
    if (arithmetic_choice().load(std::memory_order_relaxed) == static_cast<int>(host_arithmetic::engine32))
      mont30_pow2_mod(exponent, q.q, r.q, q.count);
    else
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
                       const unsigned int* k_offsets, unsigned int* results, const witness_sink& witnesses) {
  table_body<block_engine, LimbBits>(first, count, exponent, k0, k_offsets, results, witnesses,
                                     [&](const block_engine::num96& q) { return block_engine::pow2_mod(exponent, q); });
}

// The same body where the IFMA engine runs, on the engine's own test: the candidates are
// formed and their residues tested inside it, and only the lanes it flags (a factor or
// a witness, rare) take the scalar steps of the common body's pass.
template <int LimbBits, class Offset>
void engine_tested_body(unsigned int count, unsigned int exponent, uint64_t k0, const Offset* k_offsets,
                        unsigned int* results, const witness_sink& witnesses) {
  uint64_t flags[kEngineLanes / 64];
  int96 residues[kEngineLanes];
  const uint64_t witness_mask = (uint64_t{witnesses.mask_hi} << 32) | witnesses.mask_lo;
  mont52_test_candidates(exponent, k0, static_cast<unsigned int>(CLASS_MODULUS), k_offsets, count, witness_mask,
                         witnesses.match_lo, flags, residues);
  for (unsigned int word = 0; word * 64 < count; word++)
    for (uint64_t bits = flags[word]; bits != 0; bits &= bits - 1) {
      const unsigned int i = word * 64 + static_cast<unsigned int>(__builtin_ctzll(bits));
      const bool one = is_one96(residues[i]);
      const int96 qi = candidate_q(exponent, candidate_k(k0, k_offsets[i]));
      if (one) record_table_factor<LimbBits>(results, qi);
      record_witness_if(witnesses, residues[i].d0, residues[i].d1, qi);
    }
}

// True when the engine in use is the IFMA one, which has its own test.
bool engine_tests_itself() {
  return arithmetic_choice().load(std::memory_order_relaxed) == static_cast<int>(host_arithmetic::engine);
}

template <int LimbBits>
void engine_body(unsigned int first, unsigned int count, unsigned int exponent, uint64_t k0,
                 const unsigned int* k_offsets, unsigned int* results, const witness_sink& witnesses) {
  if (engine_tests_itself())
    engine_tested_body<LimbBits>(count, exponent, k0, k_offsets + first, results, witnesses);
  else
    engine_table_body<LimbBits>(first, count, exponent, k0, k_offsets, results, witnesses);
}

// The lane entry of each CPU-sieve line of the kernel list, by kind: 24-bit limbs for
// TABLE24; range_shift is the GPU arithmetic's and unused here.
#define ZORFEL_ENGINE_BODY_OF_TABLE24 \
  engine_body<24>(launch_thread_index(), count, exponent, k_from_int72(k_origin), k_offsets, results, witnesses)
#define ZORFEL_ENGINE_BODY_OF_TABLE \
  engine_body<32>(launch_thread_index(), count, exponent, k_from_int96(k_origin), k_offsets, results, witnesses)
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
  host_arithmetic choice = std::strcmp(setting, "gpu") == 0 ? host_arithmetic::gpu : best_available();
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
  return from_environment >= 0 ? available_or_gpu(static_cast<host_arithmetic>(from_environment)) : best_available();
}

const char* host_arithmetic_description(host_arithmetic choice) {
  if (choice == host_arithmetic::engine) return "residue engine (AVX-512 IFMA)";
  if (choice == host_arithmetic::engine32)
    return mont30_engine_target() != nullptr && std::strcmp(mont30_engine_target(), "AVX2") == 0
               ? "residue engine (32-bit multiplies, AVX2)"
               : "residue engine (32-bit multiplies, AVX-512)";
  return "GPU arithmetic in SIMD lanes";
}

// --- Entries for kernels_cpu_sieve_lanes.cpp ---

void register_engine_lane_entries() {
#define ZORFEL_REGISTER(id, constant, name, function, kind, ...) \
  ZORFEL_IF_CPU_SIEVE(kind, hostcuda::register_lane_entry(function, function##_engine, kEngineLanes);)
  ZORFEL_KERNEL_LIST(ZORFEL_REGISTER)
#undef ZORFEL_REGISTER
}

void test_list_on_engine(unsigned int exponent, uint64_t k_block, const unsigned short* list, unsigned int count,
                         unsigned int* results, const witness_sink& witnesses) {
  unsigned int offsets[kEngineLanes];
  for (unsigned int j = 0; j < count; j += kEngineLanes) {
    const unsigned int n = count - j < kEngineLanes ? count - j : kEngineLanes;
    if (engine_tests_itself()) {
      engine_tested_body<32>(n, exponent, k_block, list + j, results, witnesses);
      continue;
    }
    if (frame_in_vectors())
      engine_frame_offsets(list + j, n, offsets);
    else
      for (unsigned int i = 0; i < n; i++) offsets[i] = list[j + i];
    engine_table_body<32>(0u, n, exponent, k_block, offsets, results, witnesses);
  }
}
