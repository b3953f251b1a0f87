// The assignment loop: take the next assignment, split it into stages, run tf() on
// each stage and bring the assignment file up to date after each one.
#include "app/assignment_loop.h"

#include <cstring>

#include "checkpoint/checkpoint.h"
#include "core/kill_point.h"
#include "driver/krange.h"
#include "driver/tf.h"
#include "kernels/kernel_list.h"
#include "output/console.h"
#include "work/assignment.h"
#include "work/add_file.h"
#include "work/rewrite.h"

int first_stage_bit_max(unsigned int exponent, int bit_min, int bit_max, int stages) {
  if (stages != 1) return bit_max;
  const unsigned long long k0 = k_for_bit_level(exponent, bit_min);
  if (k_for_bit_level(exponent, bit_max) - k0 <= FIRST_STAGE_K_SPAN) return bit_max;
  int b = bit_max;
  for (;;) {
    if (b - bit_min <= 1) break;
    b--;
    if (k_for_bit_level(exponent, b) - k0 <= FIRST_STAGE_K_SPAN) break;
  }
  return b;
}

namespace {

// Prints the message for a status of get_next_assignment() other than found.
void report_assignment_status(const run_settings& settings, assignment_status status) {
  if (status == assignment_status::cannot_open)
    console_log_printf("ERROR: get_next_assignment(): can't open \"%s\"\n", settings.worktodo_file);
  else if (status == assignment_status::none_valid)
    console_log_printf("ERROR: get_next_assignment(): no valid assignment found in \"%s\"\n", settings.worktodo_file);
  else
    console_log_printf("ERROR: get_next_assignment(): Unknown error (%d)\n", static_cast<int>(status));
}

// After a finished stage: brings the assignment file up to date (in worktodo mode), then
// removes the stage's checkpoint, whose mark kept the stage from being tested or recorded
// again until now. Returns 0, or the exit code when the run must end here.
int complete_stage(const run_settings& settings, const stage_record& stage, std::atomic<int>* stop_requests,
                   const cmdline_options* options, bool* stopped) {
  *stopped = false;
  if (options->from_work_file) {
    const int new_bit_min = stage.bit_max_current == stage.bit_max_assigned ? 0 : stage.bit_max_current;
    // As long as a tool holding the lock may be alive, the finished stage waits for it; a
    // stop request ends the wait, and the checkpoint's mark leaves only the rewrite to the
    // next start.
    const rewrite_result rewrite = modify_assignment_file(settings.worktodo_file, stage.exponent, stage.bit_min,
                                                          stage.bit_max_assigned, new_bit_min,
                                                          WORKTODO_LOCK_NO_TIME_LIMIT, stop_requests);
    if (rewrite == rewrite_result::stopped) {
      console_log_printf("stopped while waiting for the lock of \"%s\": the stage is done and recorded,\n",
                         settings.worktodo_file);
      console_log_printf("  the next start only brings \"%s\" up to date\n", settings.worktodo_file);
      *stopped = true;
      return 0;
    }
    if (rewrite != rewrite_result::ok) {
      // The checkpoint's mark stays: the next start only does the rewrite. No further stage
      // of this exponent runs now, since its checkpoint would replace the mark.
      print_rewrite_error(settings.worktodo_file, rewrite);
      return 1;
    }
    kill_point("assignment-rewritten");
  }
  remove_checkpoint(stage.exponent);
  return 0;
}

}  // namespace

int run_assignments(const run_settings& settings, const device_context& device, stage_record* stage,
                    add_file_watch* add_file, std::atomic<int>* stop_requests, const cmdline_options* options,
                    bool* needs_shutdown) {
  *needs_shutdown = true;
  bool add_file_merged_at_end = false;
  for (;;) {
    assignment_status status = assignment_status::found;
    if (options->from_work_file) {
      status = get_next_assignment(settings.worktodo_file, &stage->exponent, &stage->bit_min, &stage->bit_max_assigned,
                                   stage->assignment_id, settings.verbosity);
    } else {
      stage->exponent = options->tf_exponent;
      stage->bit_min = options->tf_bit_min;
      stage->bit_max_assigned = options->tf_bit_max;
      stage->assignment_id[0] = '\0';
    }
    if (status != assignment_status::found) {
      // Work dropped into worktodo.add while the last assignment ran (or before a start
      // with an empty queue) would otherwise never be merged.
      if (options->from_work_file && add_file->delay_seconds > 0 && !add_file_merged_at_end &&
          stop_requests->load() == 0 &&
          merge_settled_add_file(settings.worktodo_file, settings.worktodo_add_file, settings.verbosity,
                                 stop_requests)) {
        add_file_merged_at_end = true;
        continue;
      }
      report_assignment_status(settings, status);
      return 0;
    }
    add_file_merged_at_end = false;

    if (settings.verbosity >= 1)
      console_log_printf("got assignment: exp=%u bit_min=%d bit_max=%d (%.2f GHz-days)\n", stage->exponent,
                         stage->bit_min, stage->bit_max_assigned,
                         ghzdays_for_range(stage->exponent, stage->bit_min, stage->bit_max_assigned));

    // The kernel choice takes a CPU-sieve kernel for such an exponent, so the assignment
    // runs instead of blocking the rest of the queue at every start.
    if (settings.sieve_on_gpu == 1 && stage->exponent < device.gpu_sieve_min_exponent) {
      console_log_printf("WARNING: GPU sieve requested but current settings don't allow exponents below\n");
      console_log_printf("         %u. Using the CPU sieve for %s%u. You can decrease the value of\n",
                         device.gpu_sieve_min_exponent, "M", stage->exponent);
      console_log_printf("         GPUSievePrimes in zorfel.ini to lower this limit.\n");
    }

    stage->bit_max_current = first_stage_bit_max(stage->exponent, stage->bit_min, stage->bit_max_assigned,
                                                 settings.stages);

    while (stop_requests->load() == 0) {
      const stage_outcome r = tf(settings, device, *stage, stop_requests, add_file, 0, 0, KERNEL_AUTO);
      if (r.end == stage_end::error) {
        *needs_shutdown = false;
        return 1;
      }
      const bool interrupted = r.end == stage_end::interrupted;
      // Results that did not reach the files: the assignment stays, and so does the
      // stage's checkpoint, from which the next start writes them.
      if (!interrupted && stage->results_unwritten > 0) return 1;
      if (!interrupted) {
        if (settings.stop_after_factor > 0 && r.factors > 0) stage->bit_max_current = stage->bit_max_assigned;
        bool stopped = false;
        if (int code = complete_stage(settings, *stage, stop_requests, options, &stopped); code != 0) return code;
        if (stopped) return 0;
        stage->bit_min = stage->bit_max_current;
        stage->bit_max_current = stage->bit_max_current + 1;
      }
      if (stage->bit_max_current > stage->bit_max_assigned) break;
    }

    if (!options->from_work_file || stop_requests->load() != 0) return 0;
  }
}
