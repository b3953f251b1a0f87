// Factor read-back shared by both class pipelines.
#include "pipeline/class_factors.h"

#include <algorithm>

#include "core/factor_check.h"
#include "output/decimal.h"
#include "output/results.h"

namespace {

// The limbs of slot i: word 3i+3 is limb 0, word 3i+1 limb 2.
int72 slot_int72(const unsigned int* res, int i) { return int72{res[3 * i + 3], res[3 * i + 2], res[3 * i + 1]}; }
int96 slot_int96(const unsigned int* res, int i) { return int96{res[3 * i + 3], res[3 * i + 2], res[3 * i + 1]}; }

// Whether the host's own arithmetic confirms slot i as a factor of M(exponent).
bool slot_is_genuine(const mystuff_t* mystuff, int kernel, int i) {
  if (kernel == KERNEL_71BIT_MUL24) return factor_is_genuine(mystuff->exponent, slot_int72(mystuff->h_RES, i)) == 1;
  return factor_is_genuine(mystuff->exponent, slot_int96(mystuff->h_RES, i)) == 1;
}

}  // namespace

void slot_factor_text(const mystuff_t* mystuff, int kernel, int i, char* text) {
  if (kernel == KERNEL_71BIT_MUL24)
    int72_to_decimal(slot_int72(mystuff->h_RES, i), text);
  else
    int96_to_decimal(slot_int96(mystuff->h_RES, i), text);
}

int report_class_factors(mystuff_t* mystuff, int kernel) {
  unsigned int* res = mystuff->h_RES;
  const int count = static_cast<int>(res[0]);
  const int in_slots = std::min(count, RESULT_SLOTS);
  const bool check = mystuff->mode == MODE_NORMAL;
  int kept = 0;
  for (int i = 0; i < in_slots; i++) {
    char text[64];
    slot_factor_text(mystuff, kernel, i, text);
    if (check && !slot_is_genuine(mystuff, kernel, i)) {
      print_discarded_factor(mystuff, text, mystuff->exponent);
      mystuff->incorrect_factors++;
      continue;
    }
    if (kept != i)
      for (int w = 1; w <= 3; w++) res[3 * kept + w] = res[3 * i + w];
    report_factor(mystuff, kept, text);
    kept++;
  }
  if (count > RESULT_SLOTS) report_factor(mystuff, count, nullptr);
  const int passed = count - (in_slots - kept);
  if (check) res[0] = static_cast<unsigned int>(passed);
  return passed;
}
