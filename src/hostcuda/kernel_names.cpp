// The names of kernels for the messages of the check modes: the runtime knows a
// kernel only by its address, so the kernel table and the sieve steps name theirs.
// Looked up only when a launch runs in a check mode.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <utility>

#include "hostcuda/launch_host.h"

namespace hostcuda {
namespace {

struct name_registry {
  std::mutex lock;
  std::deque<std::pair<erased_kernel, std::string>> names;  // a deque keeps the texts in place
};
name_registry& the_names() {
  static name_registry r;  // lives until the process ends, so the texts stay valid
  return r;
}

}  // namespace

void register_kernel_name_erased(erased_kernel kernel, const char* name) {
  name_registry& r = the_names();
  std::lock_guard<std::mutex> guard(r.lock);
  for (const auto& e : r.names)
    if (e.first == kernel) return;  // the first name stays: messages may hold its text
  r.names.emplace_back(kernel, name);
}

const char* kernel_name(erased_kernel kernel) {
  name_registry& r = the_names();
  std::lock_guard<std::mutex> guard(r.lock);
  for (const auto& e : r.names)
    if (e.first == kernel) return e.second.c_str();
  // an unnamed kernel is named by its address, once
  char text[48];
  // Not %p: its text differs between C libraries (Windows' has no "0x").
  snprintf(text, sizeof text, "kernel at 0x%llx",
           static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(reinterpret_cast<void*>(kernel))));
  r.names.emplace_back(kernel, text);
  return r.names.back().second.c_str();
}

}  // namespace hostcuda
