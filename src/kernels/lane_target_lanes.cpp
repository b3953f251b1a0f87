// Name of the instruction-set target the lane entries run on (host build): the one
// Highway's dynamic dispatch picks on this CPU, as --version reports it.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "kernels/lane_target_lanes.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep

#include <hwy/highway.h>

#include "kernels/kernel_lanes.h"

HWY_BEFORE_NAMESPACE();
namespace zorfel_lanes {
namespace HWY_NAMESPACE {
const char* target_name() { return hwy::TargetName(HWY_TARGET); }
}  // namespace HWY_NAMESPACE
}  // namespace zorfel_lanes
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zorfel_lanes {
HWY_EXPORT(target_name);
const char* dispatched_target_name() { return HWY_DYNAMIC_DISPATCH(target_name)(); }
}  // namespace zorfel_lanes

const char* kernel_lane_target_name() { return zorfel_lanes::dispatched_target_name(); }
#endif
