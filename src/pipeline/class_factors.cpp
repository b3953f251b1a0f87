// Factor read-back shared by both class pipelines.
#include "pipeline/class_factors.h"

#include <algorithm>

#include "driver/factor_check.h"
#include "output/decimal.h"
#include "output/results.h"

namespace {

// Decimal text of slot i; genuine tells whether the host's own check confirms it.
void read_slot(const mystuff_t* mystuff, int kernel, int i, char* text, bool* genuine) {
  const unsigned int* res = mystuff->h_RES;
  if (kernel == KERNEL_71BIT_MUL24) {
    const int72 f{res[3 * i + 3], res[3 * i + 2], res[3 * i + 1]};
    int72_to_decimal(f, text);
    *genuine = factor_is_genuine(mystuff->exponent, f) == 1;
  } else {
    const int96 f{res[3 * i + 3], res[3 * i + 2], res[3 * i + 1]};
    int96_to_decimal(f, text);
    *genuine = factor_is_genuine(mystuff->exponent, f) == 1;
  }
}

}  // namespace

int report_class_factors(mystuff_t* mystuff, int kernel) {
  unsigned int* res = mystuff->h_RES;
  const int count = static_cast<int>(res[0]);
  const int in_slots = std::min(count, RESULT_SLOTS);
  const bool check = mystuff->mode == MODE_NORMAL;
  int kept = 0;
  for (int i = 0; i < in_slots; i++) {
    char text[64];
    bool genuine = true;
    read_slot(mystuff, kernel, i, text, &genuine);
    if (check && !genuine) {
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
