// One stage of one assignment: the class loop over the k range of
// 2^bit_min .. 2^bit_max_current for mystuff->exponent.
#pragma once

#include <cstdint>

#include "core/mystuff.h"

// How a stage ended.
enum class stage_end {
  finished,      // every class ran, or a stop rule ended the stage (results_unwritten: records missing)
  interrupted,   // a stop request came before a class; the checkpoint holds the position
  error,         // a class could not run, or the device computes wrong residues; the ERROR line is printed
  invalid_mode,  // mystuff->mode is none of the run modes; nothing ran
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

// The self-test's verdict on a finished stage from the factors in mystuff->h_RES, for
// the factor of k = `k_hint` and kernel id `kernel`; prints it as the self-test does.
using selftest_check = selftest_verdict (*)(mystuff_t* mystuff, int kernel, uint64_t k_hint);

// Trial-factors the stage. only_class, k_hint and check matter in the self-test modes
// only, where `check` (required there) gives the verdict; kernel is a kernel id or
// KERNEL_AUTO.
[[nodiscard]] stage_outcome tf(mystuff_t* mystuff, int only_class, uint64_t k_hint, int kernel,
                               selftest_check check = nullptr);
