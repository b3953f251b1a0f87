// Factor read-back shared by both class pipelines.
#include "pipeline/class_factors.h"

#include <algorithm>

#include "core/factor_check.h"
#include "kernels/kernel_table.h"
#include "output/decimal.h"
#include "output/results.h"

namespace {

// Whether the host's own arithmetic confirms slot i as a factor of M(exponent).
bool slot_is_genuine(const unsigned int* results, unsigned int exponent, int kernel, int i) {
  const int192 q = result_factor_int192(kernel, results, i);
  // d1 is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is undefined.
  // Limbs d2=1, d1=2, d0=3 give 2^64 + 2 * 2^32 + 3.
  const uint128 value = uint128_make(q.d2, (uint64_t{q.d1} << 32) | q.d0);
  return factor_is_genuine(exponent, value) == 1;
}

}  // namespace

void slot_factor_text(const unsigned int* results, int kernel, int i, char* text) {
  int192_to_decimal(result_factor_int192(kernel, results, i), text);
}

int report_class_factors(const run_settings& settings, const device_context& device, stage_record& stage, int kernel) {
  unsigned int* res = device.h_RES;
  const stage_view view = view_of(stage);
  const int count = static_cast<int>(res[0]);
  const int in_slots = std::min(count, RESULT_SLOTS);
  const bool check = settings.mode == MODE_NORMAL;
  int kept = 0;
  for (int i = 0; i < in_slots; i++) {
    char text[64];
    slot_factor_text(res, kernel, i, text);
    if (check && !slot_is_genuine(res, stage.exponent, kernel, i)) {
      print_discarded_factor(text, stage.exponent);
      stage.incorrect_factors++;
      continue;
    }
    // Slot i occupies words 3i+1 to 3i+3, behind the count in word 0. As kept never exceeds i,
    // moving down overwrites no unread slot: if slot 0 fails and slot 1 passes, words 4..6 move to
    // 1..3.
    if (kept != i)
      for (int w = 1; w <= 3; w++) res[3 * kept + w] = res[3 * i + w];
    report_factor(settings, view, kept, text);
    kept++;
  }
  if (count > RESULT_SLOTS) report_factor(settings, view, count, nullptr);
  // Only rejected slots are subtracted, so unchecked factors beyond the slots still count: with 12
  // counted, 10 slots and one rejected, 12 - (10 - 9) = 11.
  const int passed = count - (in_slots - kept);
  if (check) res[0] = static_cast<unsigned int>(passed);
  return passed;
}
