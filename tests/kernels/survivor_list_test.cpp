// The survivor listing of the GPU-sieve kernels' host path against a bit-by-bit
// listing: its AVX-512 form (where the CPU has VBMI2) and the entry the kernels call, for
// every word count up to 70 and a whole segment, densities from empty to full, and lists
// with room for exactly their entries (the last words stored short) or more. Nothing may
// be written past the room. The survivor count of a block, on every instruction set the
// CPU runs, against the same bit-by-bit count.
#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <random>
#include <string>
#include <vector>

#include "support/lane_targets.h"
#include "gpusieve/sieve_layout.h"
#include "kernels/kernel_lanes.h"
#include "kernels/survivor_list_avx512.h"

namespace {

using listing = unsigned int (*)(const unsigned int*, unsigned int, unsigned short*, unsigned int);

unsigned int listing_of_the_kernels(const unsigned int* words, unsigned int count, unsigned short* list,
                                    unsigned int room) {
  return list_set_bits_host(words, count, list, room);
}

void check_listing(listing form, const char* name) {
  SCOPED_TRACE(name);
  std::mt19937 random(31);
  constexpr unsigned short kGuard = 0xa5a5;
  constexpr unsigned int kSpare = 40;
  const unsigned int densities[] = {0, 1, 10, 50, 100};  // percent of bits set
  for (unsigned int density : densities) {
    std::vector<unsigned int> counts;
    for (unsigned int c = 1; c <= 70; c++) counts.push_back(c);
    counts.push_back(GS_SEGMENT_WORDS);
    for (unsigned int count : counts) {
      std::vector<unsigned int> words(count, 0);
      std::vector<unsigned short> expected;
      for (unsigned int b = 0; b < 32 * count; b++)
        if (random() % 100 < density) {
          words[b / 32] |= 1u << (b % 32);
          expected.push_back(static_cast<unsigned short>(b));
        }
      for (unsigned int spare : {0u, kSpare}) {
        const unsigned int room = static_cast<unsigned int>(expected.size()) + spare;
        std::vector<unsigned short> list(room + 64, kGuard);
        ASSERT_EQ(form(words.data(), count, list.data(), room), expected.size())
            << count << " words, density " << density << ", room " << room;
        for (size_t i = 0; i < expected.size(); i++) ASSERT_EQ(list[i], expected[i]) << "entry " << i;
        for (size_t i = room; i < list.size(); i++) ASSERT_EQ(list[i], kGuard) << "past the room, entry " << i;
      }
    }
  }
}

TEST(SurvivorList, ListsTheSetBitsInOrderAndStaysInItsRoom) {
  check_listing(listing_of_the_kernels, "the kernels' entry");
  if (!survivor_list_avx512_available()) GTEST_SKIP() << "this CPU has no AVX-512 VBMI2: its form does not run here";
  check_listing(survivor_list_avx512, "AVX-512 VBMI2");
}

using counting = unsigned int (*)(const unsigned int*, unsigned int);

// Whole vectors of words and the words past them; a lane's count must not spill into
// its neighbour's (full words next to empty ones).
void check_count(counting form, const std::string& name) {
  SCOPED_TRACE(name);
  std::mt19937 random(37);
  std::vector<unsigned int> counts;
  for (unsigned int c = 1; c <= 70; c++) counts.push_back(c);
  counts.push_back(GS_SEGMENT_WORDS);
  for (unsigned int density : {0u, 1u, 50u, 100u, 101u}) {  // 101: full and empty words alternate
    for (unsigned int used : counts) {
      std::vector<unsigned int> words(used + 1, 0xFFFFFFFFu);  // a full word past the end, never counted
      unsigned int expected = 0;
      for (unsigned int w = 0; w < used; w++) {
        words[w] = 0;
        for (unsigned int b = 0; b < 32; b++)
          if (density == 101 ? w % 2 == 0 : random() % 100 < density) {
            words[w] |= 1u << b;
            expected++;
          }
      }
      ASSERT_EQ(form(words.data(), used), expected) << used << " words, density " << density;
    }
  }
}

// The kernels' entry takes the AVX-512 form where the CPU has VBMI2, else Highway's
// vectors: both forms, the vectors on every instruction set the CPU runs.
TEST(SurvivorList, CountsTheSetBitsInEveryForm) {
  for_each_lane_target([&](int64_t target) {
    check_count(count_set_bits_in_vectors, std::string("vectors, target ") + hwy::TargetName(target));
  });
  check_count(count_set_bits_host, "the kernels' entry");
  if (!survivor_list_avx512_available()) GTEST_SKIP() << "this CPU has no AVX-512 VBMI2: its form does not run here";
  check_count(survivor_count_avx512, "AVX-512 VBMI2");
}

}  // namespace
