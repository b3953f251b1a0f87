// The residue engine's vector frame against the kernels' scalar forms: the candidates of
// a call equal candidate_q(candidate_k()) and a widened survivor list its entries, for
// every count of a call's tail (records past count
// stay untouched), random origins and offsets, and the edges: k wrapping past 2^64, the
// largest offsets, q crossing 2^64 and reaching 2^96. Skipped on a CPU without the engine
// (the frame runs only with it).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/sieve_geometry.h"
#include "core/wideint.h"
#include "kernels/barrett_core.h"
#include "kernels/barrett_residue.h"
#include "kernels/engine_frame.h"
#include "kernels/mont52_residue.h"
#include "kernels/result_buffer.h"

namespace {

constexpr unsigned int kCall = 256;
constexpr unsigned int kModulus = static_cast<unsigned int>(CLASS_MODULUS);

bool same(const int96& a, const int96& b) { return a.d0 == b.d0 && a.d1 == b.d1 && a.d2 == b.d2; }

struct frame_case {
  const char* name;
  unsigned int exponent;
  uint64_t k0;
  uint32_t offset_mask;  // offsets drawn below it, and the edge values 0 and the mask itself
};

const frame_case kCases[] = {
    {"small k", 66362159u, 1000, 0xffffu},
    {"q across 2^64", 66362159u, (uint64_t{1} << 63) / 66362159u, 0xffffu},
    {"k near 2^64, wrapping", 3u, ~uint64_t{0} - 40000, 0xffffu},
    {"the largest offsets", 4294967291u, uint64_t{1} << 40, 0xffffffffu},
    {"q near 2^96", 4294967291u, ~uint64_t{0} >> 1, 0x3fffffffu},
};

TEST(EngineFrame, CandidatesAndWidenedListsEqualTheScalarForms) {
  if (!mont52_engine_available()) GTEST_SKIP() << "this CPU has no AVX-512 IFMA: the residue engine does not run here";
  std::mt19937_64 random(23);
  for (const frame_case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (unsigned int count = 1; count <= kCall; count += count < 20 ? 1 : 37) {
      std::vector<unsigned int> offsets(count);
      for (unsigned int i = 0; i < count; i++)
        offsets[i] = i % 5 == 0 ? 0u : i % 5 == 1 ? c.offset_mask : static_cast<uint32_t>(random()) & c.offset_mask;
      const int96 guard{0xa5a5a5a5u, 0xa5a5a5a5u, 0xa5a5a5a5u};
      std::vector<int96> q(kCall + 1, guard);
      engine_frame_candidates(c.exponent, c.k0, offsets.data(), count, kModulus, q.data());
      for (unsigned int i = 0; i < count; i++)
        ASSERT_TRUE(same(q[i], candidate_q(c.exponent, candidate_k(c.k0, offsets[i])))) << "record " << i;
      for (unsigned int i = count; i <= kCall; i++) ASSERT_TRUE(same(q[i], guard)) << "record past count " << i;

      // the survivor list widened: every entry, nothing past count
      std::vector<unsigned short> list(count);
      for (unsigned int i = 0; i < count; i++) list[i] = static_cast<unsigned short>(i % 7 == 0 ? 0xffffu : random());
      std::vector<unsigned int> widened(kCall + 1, 0xa5a5a5a5u);
      engine_frame_offsets(list.data(), count, widened.data());
      for (unsigned int i = 0; i < count; i++) ASSERT_EQ(widened[i], list[i]) << "list entry " << i;
      for (unsigned int i = count; i <= kCall; i++) ASSERT_EQ(widened[i], 0xa5a5a5a5u) << "entry past count " << i;
    }
  }
}

}  // namespace
