// Highway's run-time dispatch made to pick each instruction set in turn, for tests
// of the host's vector code on every target it may take.
#pragma once

#include <hwy/targets.h>

#include <cstdint>

// Calls body(target) once for each Highway target this build has and this CPU runs,
// with the dispatch made to pick it; the CPU's own choice is back when it returns.
// Returns the number of targets that ran.
template <typename Body>
int for_each_lane_target(Body&& body) {
  const uint64_t targets = static_cast<uint64_t>(hwy::SupportedTargets() & HWY_TARGETS);
  int tried = 0;
  for (uint64_t target = 1; target != 0 && target <= targets; target <<= 1) {
    if ((targets & target) == 0) continue;
    hwy::SetSupportedTargetsForTest(static_cast<int64_t>(target));
    tried++;
    body(static_cast<int64_t>(target));
  }
  hwy::SetSupportedTargetsForTest(0);
  return tried;
}
