// The stage record: the assignment, the stage's bit range and kernel, the CPU sieve's
// depth as the pipeline adjusts it, and what the stage has found and counted so far.
// main() owns one for the run; the driver and the pipelines work on it. Modules below
// the pipeline get plain values or a stage_view.
#pragma once

#include "output/stage_view.h"

struct stage_record {
  // The assignment.
  unsigned int exponent = 0;
  int bit_min = -1;
  int bit_max_assigned = -1;
  char assignment_id[101] = "";

  // The stage.
  int bit_max_current = -1;
  char kernel_name[32] = "";
  double credit_ghzdays = 0.0;

  // The CPU sieve's depth in use and its ceiling; carried over from stage to stage.
  int sieve_primes = 0;
  int sieve_primes_ceiling = 0;

  // What the stage found and counted.
  int classes_done = 0;
  char factor_list[FACTOR_LIST_SIZE] = "";
  // Factors the host's own check rejected in this run (see report_class_factors()).
  int incorrect_factors = 0;
  // Result records of the current stage that could not be written to the results files;
  // such a stage keeps its checkpoint and its assignment.
  int results_unwritten = 0;
  // The stage's witness bits (0: no witnesses are kept, as in the self-test).
  int witness_bits = 0;

  // The self-test's shift of its k window, drawn once per run.
  int random_selftest_offset = 0;
};

// The values the reports of output/ need about the stage.
inline stage_view view_of(const stage_record& stage) {
  stage_view view;
  view.exponent = stage.exponent;
  view.bit_min = stage.bit_min;
  view.bit_max = stage.bit_max_current;
  view.kernel_name = stage.kernel_name;
  view.assignment_id = stage.assignment_id;
  view.factor_list = stage.factor_list;
  view.classes_done = stage.classes_done;
  view.credit_ghzdays = stage.credit_ghzdays;
  return view;
}
