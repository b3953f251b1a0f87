// The self-test's verdict on one stage: the reported factors against the known one.
#include "kernels/kernel_table.h"
#include "output/console.h"
#include "selftest/selftest.h"

// Compares raw slot words: the known factor is converted to the word layout of `kernel`, so
// reports need no decoding. Word 0 of `results` is the report count; report i fills words 3 * i +
// 1 to 3 * i + 3.
selftest_verdict check_selftest_factor(const run_settings& settings, const unsigned int* results, unsigned int exponent,
                                       int kernel, uint64_t k_hint) {
  const unsigned int* res = results;
  if (res[0] == 0) {
    console_log_printf("ERROR: selftest failed for %s%u\n", "M", exponent);
    console_log_printf("  no factor found\n");
    return selftest_verdict::no_factor;
  }
  // q = 2 * k_hint * exponent + 1 modulo 2^96
  const uint128 q = uint128_multiply(k_hint, 2 * uint64_t{exponent}) + uint128_from(1);
  unsigned int expected[3];
  result_slot_words(kernel, q, expected);
  // Caps the count so that both loops stay within RESULT_SLOTS reports; the unsigned comparison
  // also caps a count too large for int.
  const int reported = res[0] < static_cast<unsigned int>(RESULT_SLOTS) ? static_cast<int>(res[0]) : RESULT_SLOTS;
  int matches = 0;
  for (int i = 0; i < reported; i++)
    if (res[3 * i + 1] == expected[0] && res[3 * i + 2] == expected[1] && res[3 * i + 3] == expected[2]) matches++;
  // Other factors beside the known one are tolerated, but the known one reported twice gives
  // matches = 2 and ends as wrong_factor.
  if (matches == 1) {
    if (settings.mode != MODE_SELFTEST_SHORT) console_log_printf("selftest for %s%u passed!\n", "M", exponent);
    return selftest_verdict::passed;
  }
  console_log_printf("ERROR: selftest failed for %s%u!\n", "M", exponent);
  console_log_printf("  expected result: %08X %08X %08X\n", expected[0], expected[1], expected[2]);
  for (int i = 0; i < reported; i++)
    console_log_printf("  reported result: %08X %08X %08X\n", res[3 * i + 1], res[3 * i + 2], res[3 * i + 3]);
  return selftest_verdict::wrong_factor;
}
