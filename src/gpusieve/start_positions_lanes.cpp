// The start positions of CalcBitToClear on the host device (start_positions_lanes.h).
// Each step reduces an integer x below 2^50 modulo r < 2^24 in doubles: x * (1 / r)
// is off from x / r by less than x / r * 2^-51 < 1 / (2r), less than the distance from
// x / r to the next integer above, so its floor is floor(x / r) or one less (when x / r
// is an integer); the remainder x - q r is exact and one subtraction of r leaves it in
// [0, r). The 64-bit k is reduced in 24-bit pieces, so no 64-bit division is left (the
// scalar form has three per prime).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "gpusieve/start_positions_lanes.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include <cstdint>

#include "gpusieve/sieve_device.h"
#include "gpusieve/start_positions_lanes.h"

HWY_BEFORE_NAMESPACE();
namespace start_positions_lanes {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// x mod r for integers x < 2^50, 2 <= r < 2^24, inverse = 1 / r rounded.
template <class V>
HWY_INLINE V reduce(V x, V r, V inverse) {
  const V rest = hn::NegMulAdd(hn::Floor(hn::Mul(x, inverse)), r, x);
  return hn::IfThenElse(hn::Lt(rest, r), rest, hn::Sub(rest, r));
}

void first_positions(unsigned int exponent, uint64_t k, const unsigned int* r, const unsigned int* w,
                     unsigned int count, unsigned int* i0) {
  const hn::ScalableTag<double> d;
  const hn::Rebind<int32_t, decltype(d)> d32;
  const hn::Rebind<uint32_t, decltype(d)> du32;
  const unsigned int N = static_cast<unsigned int>(hn::Lanes(d));
  constexpr double TWO_24 = 16777216.0;
  const auto k_high = hn::Set(d, static_cast<double>(k >> 48));
  const auto k_middle = hn::Set(d, static_cast<double>((k >> 24) & 0xffffff));
  const auto k_low = hn::Set(d, static_cast<double>(k & 0xffffff));
  const auto two_p = hn::Set(d, 2.0 * exponent);
  const auto shift = hn::Set(d, TWO_24), one = hn::Set(d, 1.0);
  unsigned int j = 0;
  for (; j + N <= count; j += N) {
    const auto rv = hn::PromoteTo(d, hn::BitCast(d32, hn::LoadU(du32, r + j)));
    const auto wv = hn::PromoteTo(d, hn::BitCast(d32, hn::LoadU(du32, w + j)));
    const auto inverse = hn::Div(one, rv);
    auto k_mod = reduce(k_high, rv, inverse);
    k_mod = reduce(hn::MulAdd(k_mod, shift, k_middle), rv, inverse);
    k_mod = reduce(hn::MulAdd(k_mod, shift, k_low), rv, inverse);
    const auto step = reduce(two_p, rv, inverse);  // 2 exponent mod r
    const auto y = reduce(hn::MulAdd(step, k_mod, one), rv, inverse);
    const auto position = reduce(hn::Mul(hn::Sub(rv, y), wv), rv, inverse);
    hn::StoreU(hn::BitCast(du32, hn::DemoteTo(d32, position)), du32, i0 + j);
  }
  for (; j < count; j++) i0[j] = gs_first_position(exponent, k, r[j], w[j]);
}

}  // namespace HWY_NAMESPACE
}  // namespace start_positions_lanes
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace start_positions_lanes {
HWY_EXPORT(first_positions);
// Unqualified inside the namespace: with one static target (arm64) the dispatch names
// the target's namespace directly.
void dispatch_first_positions(unsigned int exponent, uint64_t k, const unsigned int* r, const unsigned int* w,
                              unsigned int count, unsigned int* i0) {
  HWY_DYNAMIC_DISPATCH(first_positions)(exponent, k, r, w, count, i0);
}
}  // namespace start_positions_lanes

void gs_first_positions_host(unsigned int exponent, uint64_t k, const unsigned int* r, const unsigned int* w,
                             unsigned int count, unsigned int* i0) {
  start_positions_lanes::dispatch_first_positions(exponent, k, r, w, count, i0);
}
#endif
