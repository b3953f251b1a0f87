// One stage of one assignment: the class loop over the k range of
// 2^bit_min .. 2^bit_max_current for stage.exponent.
#pragma once

#include <cstdint>

#include <atomic>

#include "config/run_settings.h"
#include "core/device_context.h"
#include "pipeline/stage.h"
#include "work/add_file.h"

// How a stage ended.
enum class stage_end {
  finished,      // every class ran, or a stop rule ended the stage (results_unwritten: records missing)
  interrupted,   // a stop request came before a class; the checkpoint holds the position
  error,         // a class could not run, or the device computes wrong residues; the ERROR line is printed
  invalid_mode,  // settings.mode is none of the run modes; nothing ran
};

// The self-test's verdict on one stage, from the factors the kernel reported.
enum class selftest_verdict {
  passed,        // exactly one report, and it is the expected factor
  no_factor,     // nothing reported
  wrong_factor,  // reports, but not exactly one of the expected factor
};

// What tf() tells its caller about one stage.
struct stage_outcome {
  stage_end end;
  int factors;               // for `finished`: the stage's factors, a resumed checkpoint's included
  selftest_verdict verdict;  // for `finished` in the self-test modes
};

// The self-test's verdict on a finished stage of M(exponent) from the factors in
// `results` (h_RES), for the factor of k = `k_hint` and kernel id `kernel`; prints it as
// the self-test does.
using selftest_check = selftest_verdict (*)(const run_settings& settings, const unsigned int* results,
                                            unsigned int exponent, int kernel, uint64_t k_hint);

// Trial-factors the stage of `stage` (exponent, bit_min, bit_max_current). A stop request
// counted in `stop_requests` (optional) ends it before the next class; `add_file`
// (optional) is the run loop's watch of the add file, checked between classes. only_class,
// k_hint and check matter in the self-test modes only, where `check` (required there)
// gives the verdict; kernel is a kernel id or KERNEL_AUTO.
[[nodiscard]] stage_outcome tf(const run_settings& settings, const device_context& device, stage_record& stage,
                               const std::atomic<int>* stop_requests, add_file_watch* add_file, int only_class,
                               uint64_t k_hint, int kernel, selftest_check check = nullptr);
