// The built-in self-test: runs tf() on known factors with every kernel that covers them.
#pragma once

#include <cstdint>

#include "config/run_settings.h"
#include "core/device_context.h"
#include "driver/tf.h"
#include "pipeline/stage.h"

// Self-test kinds.
enum class selftest_kind {
  full,    // every case of the table, with statistics per kernel
  simple,  // the nine short cases run before normal work
};

// Results of run_selftest().
enum class selftest_result {
  passed,  // every test passed
  failed,  // at least one test failed; the statistics and "selftest FAILED!" are printed
  error,   // a stage ended in an error; the self-test stopped there
};

// The verdict on a self-test stage (tf()'s `check`): passed for exactly one report of
// q = 2 * k_hint * exponent + 1 in `results` (h_RES), in the slot words of `kernel`; prints
// "selftest for ... passed!" (not in the simple self-test) or the ERROR lines with the
// expected and the reported words.
selftest_verdict check_selftest_factor(const run_settings& settings, const unsigned int* results, unsigned int exponent,
                                       int kernel, uint64_t k_hint);

// Runs the self-test of the given kind. The caller sets settings.mode first (2 for the
// full, 1 for the simple self-test). Overwrites exponent and the bit levels of `stage`.
[[nodiscard]] selftest_result run_selftest(const run_settings& settings, const device_context& device,
                                           stage_record& stage, selftest_kind kind);
