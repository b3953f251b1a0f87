// The self-test runner: for each known factor, tf() on the factor's class with every
// kernel whose range covers the case, then the statistics and the verdict.
#include "selftest/selftest.h"

#include <cstdint>

#include "driver/krange.h"
#include "driver/tf.h"
#include "kernels/kernel_table.h"
#include "core/sieve_geometry.h"
#include "output/console.h"
#include "selftest/selftest_cases.h"

namespace {

// Table indices of the simple self-test, in the order they run.
const int simple_case_indices[] = {2, 25, 57, 70, 88, 106, 1547, 1552, 1556};

// Counters of one self-test run.
struct selftest_counts_t {
  int tests;
  int successes;
  int no_factor;
  int wrong_factor;
  int unknown_result;
  int kernel_success[KERNEL_ID_MAX + 1];
  int kernel_fail[KERNEL_ID_MAX + 1];
};

// Sets the stage to the case: from 2^level to 2^(level + 1).
void set_stage_for_case(stage_record& stage, const selftest_case_t& c) {
  stage.exponent = c.exponent;
  stage.bit_min = c.bit_level;
  stage.bit_max_assigned = c.bit_level + 1;
  stage.bit_max_current = c.bit_level + 1;
}

// Writes the ids that cover the current stage into ids, in the self-test's order of the
// kernel table; returns how many. ids must hold KERNEL_ID_MAX entries.
int covering_kernels(const run_settings& settings, const device_context& device, const stage_record& stage, int* ids) {
  const bool gpu_sieve_on = gpu_sieve_usable(settings.sieve_on_gpu, device.gpu_sieve_min_exponent, stage.exponent);
  int n = 0;
  for (int place = 1; place <= KERNEL_ID_MAX; place++)
    for (int id = 1; id <= KERNEL_ID_MAX; id++)
      if (kernel_info_of(id)->selftest_place == place &&
          kernel_covers(id, stage.bit_min, stage.bit_max_current, gpu_sieve_on))
        ids[n++] = id;
  return n;
}

// Runs one case with every covering kernel and counts the verdicts.
// Returns false when a stage ended in an error (the remaining kernels are not run).
bool run_case(const run_settings& settings, const device_context& device, stage_record& stage, const selftest_case_t& c,
              bool full, selftest_counts_t* counts) {
  set_stage_for_case(stage, c);
  const int only_class = static_cast<int>(c.k % CLASS_MODULUS);
  int ids[KERNEL_ID_MAX];
  const int n = covering_kernels(settings, device, stage, ids);
  for (int i = 0; i < n; i++) {
    const int id = ids[i];
    const stage_outcome r = tf(settings, device, stage, nullptr, nullptr, only_class, c.k, id, check_selftest_factor);
    counts->tests++;
    if (r.end == stage_end::error) return false;
    if (r.end == stage_end::finished && r.verdict == selftest_verdict::passed) {
      counts->successes++;
      if (full) counts->kernel_success[id]++;
      continue;
    }
    if (r.end != stage_end::finished) {
      counts->unknown_result++;
    } else if (r.verdict == selftest_verdict::no_factor) {
      counts->no_factor++;
    } else {
      counts->wrong_factor++;
    }
    if (full) counts->kernel_fail[id]++;
  }
  return true;
}

// Prints the statistics block (with the per-kernel table for the full self-test).
void print_statistics(const selftest_counts_t& counts, bool full) {
  console_log_printf("Selftest statistics\n");
  console_log_printf("  number of tests           %d\n", counts.tests);
  console_log_printf("  successfull tests         %d\n", counts.successes);
  if (counts.no_factor > 0) console_log_printf("  no factor found           %d\n", counts.no_factor);
  if (counts.wrong_factor > 0) console_log_printf("  wrong factor reported     %d\n", counts.wrong_factor);
  if (counts.unknown_result > 0) console_log_printf("  unknown return value      %d\n", counts.unknown_result);
  if (full) {
    console_log_printf("\n");
    console_log_printf("  kernel             | success |   fail\n");
    console_log_printf("  -------------------+---------+-------\n");
    for (int id = 0; id <= KERNEL_ID_MAX; id++)
      console_log_printf("  %-19s| %6d  | %6d\n", kernel_name_text(id), counts.kernel_success[id],
                         counts.kernel_fail[id]);
  }
  console_log_printf("\n");
}

}  // namespace

selftest_result run_selftest(const run_settings& settings, const device_context& device, stage_record& stage,
                             selftest_kind kind) {
  const bool full = kind == selftest_kind::full;
  selftest_counts_t counts = {};
  if (full) {
    for (int i = 0; i < selftest_case_count; i++) {
      console_log_printf("########## testcase %d/%d ##########\n", i + 1, selftest_case_count);
      if (!run_case(settings, device, stage, selftest_cases[i], true, &counts)) return selftest_result::error;
    }
  } else {
    for (int index : simple_case_indices) {
      if (index >= selftest_case_count) continue;  // a user-built table shorter than ours
      if (!run_case(settings, device, stage, selftest_cases[index], false, &counts)) return selftest_result::error;
    }
  }
  print_statistics(counts, full);
  if (counts.successes == counts.tests) {
    console_log_printf("selftest PASSED!\n\n");
    return selftest_result::passed;
  }
  console_log_printf("selftest FAILED!\n");
  console_log_printf("  random selftest offset was: %d\n\n", stage.random_selftest_offset);
  return selftest_result::failed;
}
