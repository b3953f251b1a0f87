// Test build only: hooks that make the program go wrong, chosen by the environment of
// the test.
// - The result read-back: ZORFEL_FAULT_KERNEL=<id> and ZORFEL_FAULT=wrong (the first
//   factor altered), none (no factor) or invent (a made-up factor in every class of
//   normal work) make that kernel misreport.
// - The CPU sieve's first hits: ZORFEL_FAULT=firsthit and ZORFEL_FAULT_EXPONENT=<p>
//   move the first hit of 13 by one in every class of M(p), or with
//   ZORFEL_FAULT_CLASS=<n> in class n only; the sieve's own check is then left to
//   catch it. Only the exponent named is hit, so the self-test at start-up can be
//   spared or hit on purpose.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/run_modes.h"
#include "core/sieve_geometry.h"
#include "pipeline/readback_hook.h"
#include "sieve/first_hit_hook.h"

namespace {

bool fault_is(const char* name) {
  const char* fault = getenv("ZORFEL_FAULT");
  return fault != nullptr && strcmp(fault, name) == 0;
}

void misreport_result(mystuff_t* mystuff, int kernel) {
  const char* id = getenv("ZORFEL_FAULT_KERNEL");
  if (id == nullptr || atoi(id) != kernel) return;
  unsigned int* res = mystuff->h_RES;
  if (fault_is("none")) {
    res[0] = 0;
  } else if (fault_is("wrong") && res[0] > 0) {
    res[3] ^= 2;  // the lowest limb of the first factor: still odd, no longer a factor
  } else if (fault_is("invent") && mystuff->mode == MODE_NORMAL) {
    res[0] = 1;
    res[1] = 0;
    res[2] = 0;
    res[3] = 1000003;
  }
}

void move_first_hit(unsigned int exponent, uint64_t k_start, int* first_hits, int first, int end) {
  const char* fault_exponent = getenv("ZORFEL_FAULT_EXPONENT");
  const char* fault_class = getenv("ZORFEL_FAULT_CLASS");
  if (!fault_is("firsthit") || fault_exponent == nullptr || strtoul(fault_exponent, nullptr, 10) != exponent) return;
  if (fault_class != nullptr && strtoull(fault_class, nullptr, 10) != k_start % CLASS_MODULUS) return;
  // 13 would then clear the position after each of its hits and keep the hits.
  if (first < end) first_hits[first] += 1;
}

// Installed before main() runs; the hooks' pointers are zero before any initializer.
[[maybe_unused]] const bool hooks_installed = [] {
  set_readback_hook_handler(misreport_result);
  set_first_hit_hook_handler(move_first_hit);
  return true;
}();

}  // namespace
