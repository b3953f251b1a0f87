// The residue engine's vector frame against the kernels' scalar forms: the candidates of
// a call equal candidate_q(candidate_k()) and a widened survivor list its entries, for
// every count of a call's tail (records past count
// stay untouched), random origins and offsets, and the edges: k wrapping past 2^64, the
// largest offsets, q crossing 2^64 and reaching 2^96. Skipped on a CPU without the engine
// (the frame runs only with it). And the engine's own test of candidates, which forms q
// and tests the residues inside it, against those scalar forms.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/sieve_geometry.h"
#include "core/wideint.h"
#include "kernels/barrett_core.h"
#include "kernels/barrett_residue.h"
#include "kernels/engine_frame.h"
#include "kernels/mont52_residue.h"
#include "kernels/result_buffer.h"
#include "core/witness_layout.h"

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

// The engine's own test of candidates against the scalar steps it replaces: candidate_q()
// of each offset, the engine's residue of the record, and the body's tests (residue 1,
// witness_residue_matches()). Every tail count, both widths of offsets, the witness test
// off, matching about half the lanes (one bit) and a few (three bits), and a known factor
// (2^11 mod 23 = 1) among the candidates.
TEST(EngineFrame, TheEnginesOwnTestFlagsTheLanesTheBodyRecords) {
  if (!mont52_engine_available()) GTEST_SKIP() << "this CPU has no AVX-512 IFMA: the residue engine does not run here";
  struct test_case {
    const char* name;
    unsigned int exponent;
    uint64_t k0;
  };
  const test_case cases[] = {
      {"a known factor at offset 0", 11u, 1u},
      {"q across 2^64", 66362159u, (uint64_t{1} << 63) / 66362159u},
      {"q near 2^96", 4294967291u, ~uint64_t{0} >> 1},
  };
  unsigned int region[WITNESS_WORDS];
  std::mt19937_64 random(29);
  for (const test_case& c : cases) {
    for (int witness_bits : {0, 1, 3}) {
      const witness_sink sink = witness_sink_for(region, witness_bits, witness_range_end(96));
      SCOPED_TRACE(std::string(c.name) + ", witness bits " + std::to_string(witness_bits));
      for (unsigned int count = 1; count <= kCall; count += count < 70 ? 1 : 23) {
        std::vector<unsigned int> offsets(count);
        std::vector<unsigned short> list(count);
        for (unsigned int i = 0; i < count; i++) {
          list[i] = static_cast<unsigned short>(i % 9 == 0 ? 0u : i % 9 == 1 ? 0xffffu : random());
          offsets[i] = list[i];
        }
        std::vector<int96> q(count), expected(count);
        for (unsigned int i = 0; i < count; i++) q[i] = candidate_q(c.exponent, candidate_k(c.k0, offsets[i]));
        mont52_pow2_mod(c.exponent, q.data(), expected.data(), count);
        for (int wide = 0; wide < 2; wide++) {
          uint64_t flags[kCall / 64];
          std::vector<int96> residues(count);
          const uint64_t mask = (uint64_t{sink.mask_hi} << 32) | sink.mask_lo;
          if (wide)
            mont52_test_candidates(c.exponent, c.k0, kModulus, offsets.data(), count, mask, sink.match_lo, flags,
                                   residues.data());
          else
            mont52_test_candidates(c.exponent, c.k0, kModulus, list.data(), count, mask, sink.match_lo, flags,
                                   residues.data());
          for (unsigned int i = 0; i < (count + 63) / 64 * 64; i++) {
            const bool flagged = (flags[i / 64] >> (i % 64)) & 1u;
            if (i >= count) {
              ASSERT_FALSE(flagged) << "lane past count " << i << (wide ? ", wide" : ", list");
              continue;
            }
            const bool wanted = is_one96(expected[i]) || witness_residue_matches(sink, expected[i].d0, expected[i].d1);
            ASSERT_EQ(flagged, wanted) << "lane " << i << (wide ? ", wide" : ", list");
            if (flagged) ASSERT_TRUE(same(residues[i], expected[i])) << "residue of lane " << i;
          }
        }
        if (c.exponent == 11u) ASSERT_TRUE(is_one96(expected[0]));  // the factor 23 is among them
      }
    }
  }
}

}  // namespace
