// Test build only: hooks that make the program go wrong, chosen by the environment of
// the test.
// - The result read-back: ZORFEL_FAULT_KERNEL=<id> and ZORFEL_FAULT=wrong (the first
//   factor altered), none (no factor) or invent (a made-up factor in every class of
//   normal work) make that kernel misreport. ZORFEL_FAULT=residue (every read-back of
//   normal work from the ZORFEL_FAULT_AFTER-th on, default 0), residue-first (that one
//   read-back only) or residue-once (the first read-back of each class from then on)
//   puts a candidate whose residue is no witness's into that kernel's witness region,
//   as a device computing wrong residues would.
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
#include "core/witness_layout.h"
#include "proof/witness.h"
#include "pipeline/readback_hook.h"
#include "sieve/first_hit_hook.h"

namespace {

bool fault_is(const char* name) {
  const char* fault = getenv("ZORFEL_FAULT");
  return fault != nullptr && strcmp(fault, name) == 0;
}

// Whether this read-back of normal work gets a wrong witness.
bool residue_fault_now(int class_number) {
  static int readbacks = 0, last_class = -1;
  const int index = readbacks++;
  const bool new_class = class_number != last_class;
  last_class = class_number;
  const char* after = getenv("ZORFEL_FAULT_AFTER");
  const int start = after != nullptr ? atoi(after) : 0;
  if (fault_is("residue")) return index >= start;
  if (fault_is("residue-first")) return index == start;
  if (fault_is("residue-once")) return index >= start && new_class;
  return false;
}

// Slot 0 of the region becomes a candidate of the class that is no witness: the next
// candidates after the one there (or after the class's first at the stage's start).
void put_wrong_witness(const device_context& device, const stage_record& stage, int class_number) {
  using u128 = unsigned __int128;
  unsigned int* region = device.h_witnesses;
  const u128 step = 2 * static_cast<u128>(stage.exponent) * CLASS_MODULUS;
  u128 q = 0;
  if (region[0] > 0) {
    const int96 w = witness_region_entry(region, 0);
    q = (static_cast<u128>(w.d2) << 64) | (static_cast<u128>(w.d1) << 32) | w.d0;
  } else {
    const u128 k = ((static_cast<u128>(1) << stage.bit_min) / (2 * static_cast<u128>(stage.exponent))) / CLASS_MODULUS *
                       CLASS_MODULUS +
                   static_cast<unsigned int>(class_number);
    q = 2 * k * stage.exponent + 1;
    region[0] = 1;
  }
  do q += step;
  while (witness_verifies(stage.exponent, uint128_make(static_cast<uint64_t>(q >> 64), static_cast<uint64_t>(q)),
                          stage.witness_bits));
  region[1] = static_cast<unsigned int>(q >> 64);
  region[2] = static_cast<unsigned int>(q >> 32);
  region[3] = static_cast<unsigned int>(q);
}

void misreport_result(const device_context& device, const stage_record& stage, int mode, int kernel, int class_number) {
  const char* id = getenv("ZORFEL_FAULT_KERNEL");
  if (id == nullptr || atoi(id) != kernel) return;
  if (mode == MODE_NORMAL && device.h_witnesses != nullptr && stage.witness_bits > 0 && residue_fault_now(class_number))
    put_wrong_witness(device, stage, class_number);
  unsigned int* res = device.h_RES;
  if (fault_is("none")) {
    res[0] = 0;
  } else if (fault_is("wrong") && res[0] > 0) {
    res[3] ^= 2;  // the lowest limb of the first factor: still odd, no longer a factor
  } else if (fault_is("invent") && mode == MODE_NORMAL) {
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
