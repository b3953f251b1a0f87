// The survivor list of a GPU-sieve block on the host device: the positions of the set
// bits of its sieve words, a vector of bit positions at a time compressed to the set
// ones, with no branch per bit, and the block's survivor count. Where the CPU has AVX-512
// VBMI2, the forms of survivor_list_avx512.h (two words per compress) run instead.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/survivor_list_lanes.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <cstdint>
#include <cstring>

#include "hostcuda/cpu_arch.h"
#include "kernels/kernel_lanes.h"
#include "kernels/survivor_list_avx512.h"

HWY_BEFORE_NAMESPACE();
namespace survivor_lanes {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Writes the positions 32 * w + b of the set bits b of words[w], w < count, in order
// to list, and returns how many; list has room for `room` entries, at least that many.
unsigned int list_set_bits(const uint32_t* words, unsigned int count, uint16_t* list, unsigned int room) {
  const hn::ScalableTag<uint32_t> d;
  const hn::RebindToSigned<decltype(d)> di;  // positions below 2^15: demoted from signed lanes
  const hn::Rebind<uint16_t, decltype(d)> d16;
  constexpr unsigned int kMaxLanes = HWY_MAX_BYTES / 4;
  const unsigned int N = static_cast<unsigned int>(hn::Lanes(d));
  uint16_t* out = list;
  uint16_t spill[kMaxLanes];  // the last vector of a full list, stored whole
  uint16_t* const end = list + room;
  auto position = hn::Iota(d, 0);
  const auto step = hn::Set(d, N);
  for (unsigned int w = 0; w < count; w++) {
    uint64_t bits = words[w];
    for (unsigned int b = 0; b < 32; b += N, bits >>= N) {
      uint8_t mask_bytes[8];
      std::memcpy(mask_bytes, &bits, sizeof mask_bytes);
      const auto set = hn::LoadMaskBits(d, mask_bytes);
      const auto packed = hn::DemoteTo(d16, hn::BitCast(di, hn::Compress(position, set)));
      const unsigned int n = static_cast<unsigned int>(hn::CountTrue(d, set));
      if (out + N <= end) {
        hn::StoreU(packed, d16, out);
      } else {
        hn::StoreU(packed, d16, spill);
        std::memcpy(out, spill, n * sizeof(uint16_t));
      }
      out += n;
      position = hn::Add(position, step);
    }
  }
  return static_cast<unsigned int>(out - list);
}

// The number of set bits of words[w], w < count.
unsigned int count_set_bits(const uint32_t* words, unsigned int count) {
  // 32-bit lanes: every target has them (the one-lane scalar target has no 64-bit
  // view of one 32-bit lane), and no lane's sum can exceed the result's width.
  const hn::ScalableTag<uint32_t> d;
  const unsigned int N = static_cast<unsigned int>(hn::Lanes(d));
  auto sum = hn::Zero(d);
  unsigned int w = 0;
  for (; w + N <= count; w += N) sum = hn::Add(sum, hn::PopulationCount(hn::LoadU(d, words + w)));
  unsigned int total = hn::GetLane(hn::SumOfLanes(d, sum));
  for (; w < count; w++) total += static_cast<unsigned int>(__builtin_popcount(words[w]));
  return total;
}

}  // namespace HWY_NAMESPACE
}  // namespace survivor_lanes
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace survivor_lanes {
HWY_EXPORT(list_set_bits);
HWY_EXPORT(count_set_bits);
unsigned int dispatch_list_set_bits(const uint32_t* words, unsigned int count, uint16_t* list, unsigned int room) {
  return HWY_DYNAMIC_DISPATCH(list_set_bits)(words, count, list, room);
}
unsigned int dispatch_count_set_bits(const uint32_t* words, unsigned int count) {
  return HWY_DYNAMIC_DISPATCH(count_set_bits)(words, count);
}
}  // namespace survivor_lanes

bool survivor_list_avx512_available() {
  static const bool available = survivor_list_avx512_compiled() && cpu_has_avx512_vbmi2();
  return available;
}

unsigned int list_set_bits_host(const unsigned int* words, unsigned int count, unsigned short* list,
                                unsigned int room) {
  if (survivor_list_avx512_available()) return survivor_list_avx512(words, count, list, room);
  return survivor_lanes::dispatch_list_set_bits(words, count, list, room);
}

unsigned int count_set_bits_in_vectors(const unsigned int* words, unsigned int count) {
  return survivor_lanes::dispatch_count_set_bits(words, count);
}

unsigned int count_set_bits_host(const unsigned int* words, unsigned int count) {
  if (survivor_list_avx512_available()) return survivor_count_avx512(words, count);
  return count_set_bits_in_vectors(words, count);
}
#endif
