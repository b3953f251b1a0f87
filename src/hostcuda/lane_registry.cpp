// The lane entries of kernels, by kernel, and the switch that turns their use off.
// Registrations happen before the first launch of a kernel that has one (the kernel table
// registers them) and a launch looks its kernel up once, so a small locked list is enough.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "hostcuda/launch_host.h"

namespace hostcuda {
namespace {

struct registry {
  std::mutex lock;
  std::vector<std::pair<erased_kernel, lane_entry>> entries;
};
registry& the_registry() {
  static registry r;
  return r;
}

bool lanes_from_environment() {
  const char* v = std::getenv("ZORFEL_HOST_LANES");
  return v == nullptr || std::strcmp(v, "0") != 0;
}
std::atomic<bool>& lanes_switch() {
  static std::atomic<bool> on{lanes_from_environment()};
  return on;
}

}  // namespace

void register_lane_entry_erased(erased_kernel kernel, lane_entry entry) {
  registry& r = the_registry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (auto& e : r.entries) {
    if (e.first == kernel) {
      e.second = entry;
      return;
    }
  }
  r.entries.emplace_back(kernel, entry);
}

lane_entry find_lane_entry(erased_kernel kernel) {
  if (!lanes_enabled()) return {nullptr, 0};
  registry& r = the_registry();
  std::lock_guard<std::mutex> guard(r.lock);
  for (const auto& e : r.entries)
    if (e.first == kernel && e.second.lanes > 0) return e.second;
  return {nullptr, 0};
}

bool lanes_enabled() { return lanes_switch().load(std::memory_order_relaxed); }
void set_lanes_enabled(bool on) { lanes_switch().store(on, std::memory_order_relaxed); }

}  // namespace hostcuda
