// tf(): one stage of one assignment, in six steps: the stage's k range and credit, the
// kernel, the resume from a checkpoint, then per residue class the class itself and the
// housekeeping between classes (checkpoint, worktodo.add, the StopAfterFactor rule),
// and the stage's end (result records, the self-test's check, time report).
#include "driver/tf.h"

#include <cstdio>
#include <cstring>

#include "checkpoint/checkpoint.h"
#include "driver/duration.h"
#include "driver/kernel_select.h"
#include "driver/krange.h"
#include "driver/stage_checkpoint.h"
#include "driver/stage_witnesses.h"
#include "gpusieve/pipeline_gs.h"
#include "kernels/kernel_table.h"
#include "core/kill_point.h"
#include "core/timer.h"
#include "core/tuning.h"
#include "output/console.h"
#include "output/progress.h"
#include "output/results.h"
#include "pipeline/class_factors.h"
#include "pipeline/class_pipeline.h"
#include "sieve/cpu_sieve.h"
#include "work/add_file.h"

namespace {

bool stop_requested(const std::atomic<int>* stop_requests) {
  return stop_requests != nullptr && stop_requests->load() != 0;
}

bool is_cpu_sieve_kernel(int kernel) {
  const kernel_info* k = kernel_info_of(kernel);
  return k != nullptr && k->sieve == SIEVED_ON_CPU;
}

bool is_gpu_sieve_kernel(int kernel) {
  const kernel_info* k = kernel_info_of(kernel);
  return k != nullptr && k->sieve == SIEVED_ON_GPU;
}

// Appends the first min(found, 10) factors of h_RES to factor_list, each quoted; a
// factor that does not fit is left out rather than written past the end.
void append_factors(const device_context& device, stage_record& stage, int kernel, int found) {
  const int shown = found < RESULT_SLOTS ? found : RESULT_SLOTS;
  for (int i = 0; i < shown; i++) {
    char text[64];
    slot_factor_text(device.h_RES, kernel, i, text);
    size_t used = strlen(stage.factor_list);
    size_t need = strlen(text) + 2 + (used > 0 ? 1 : 0);
    if (used + need + 1 > sizeof(stage.factor_list)) continue;
    snprintf(stage.factor_list + used, sizeof(stage.factor_list) - used, "%s\"%s\"", used > 0 ? "," : "", text);
  }
}

void print_time_report(uint64_t t, int classes_restored) {
  // A checkpoint that already covers the whole stage leaves nothing to extrapolate.
  const uint64_t e = classes_restored < CLASSES_PER_STAGE
                         ? t * CLASSES_PER_STAGE / static_cast<uint64_t>(CLASSES_PER_STAGE - classes_restored)
                         : t;
  char text[96];
  format_duration(text, sizeof(text), t, e);
  if (classes_restored == 0) {
    console_log_printf("tf(): total time spent: %s\n", text);
  } else {
    console_log_printf("tf(): time spent since restart:   %s\n", text);
    format_duration(text, sizeof(text), e, e);
    console_log_printf("      estimated total time spent: %s\n", text);
  }
  console_log_printf("\n");
}

// The k range and class range of one stage, and what the stage has found so far.
struct class_loop {
  uint64_t k_min, k_max;
  int first_class, last_class;
  int kernel;
  int factors;                 // counted factors, including those of a resumed checkpoint
  int classes_restored;        // classes a checkpoint had already done
  int checkpoint_last_class;   // the last class finished in the checkpoint resumed from, or -1
  int last_class_done;         // the last class finished, counting a resumed checkpoint's
  int unsaved_class;           // the last class finished while its checkpoint is not written, or -1
  bool recorded;               // the checkpoint says the records are written: nothing is left to do
  bool classes_run;            // this run tested at least one class of the stage
  bool lines_unsure;           // a factor's line may be missing from the results file
  uint64_t elapsed_before_ms;  // time spent on the stage before this run
  usec_timer total_timer, checkpoint_timer;
  stage_witnesses witnesses;  // the witnesses of the classes done, re-checked on the host
};

// The checkpoint of the stage after class `last_class`, with the time of all runs.
checkpoint_position stage_position(const class_loop* loop, int last_class) {
  checkpoint_position position;
  position.last_class = last_class;
  position.factor_count = loop->factors;
  position.elapsed_ms = loop->elapsed_before_ms + usec_timer_elapsed(&loop->total_timer) / 1000;
  return position;
}

// The checkpoint after class `last_class`, the witnesses beside it first.
void save_stage(const run_settings& settings, const stage_record& stage, const class_loop* loop, int last_class) {
  save_stage_witnesses(settings, stage, &loop->witnesses, last_class);
  save_stage_checkpoint(settings, stage, stage_position(loop, last_class));
}

// Step 1: the k range of the stage (narrowed to the self-test window in modes 1 and 2).
void set_stage_range(const run_settings& settings, const stage_record& stage, uint64_t k_hint, class_loop* loop) {
  uint64_t k_min = k_for_bit_level(stage.exponent, stage.bit_min);
  uint64_t k_max = k_for_bit_level(stage.exponent, stage.bit_max_current);
  if (settings.mode != MODE_NORMAL) {
    const uint64_t step = settings.selftest_variant == 2 ? SELFTEST_WINDOW_STEP_WIDE : SELFTEST_WINDOW_STEP;
    const uint64_t low = k_hint - static_cast<uint64_t>(stage.random_selftest_offset) - (k_hint % step) - 2 * step;
    if (low <= k_hint && low > k_min) k_min = low;
    const uint64_t high = low + 4 * step;
    if (high >= k_hint && (high < k_max || k_max < k_min)) k_max = high;
  }
  k_min = k_min / CLASS_MODULUS * CLASS_MODULUS;
  loop->k_min = k_min;
  loop->k_max = k_max;

  if (settings.mode != MODE_SELFTEST_SHORT &&
      (settings.verbosity >= 2 || (settings.mode == MODE_NORMAL && settings.verbosity >= 1))) {
    console_log_printf(" k_min =  %llu\n", static_cast<unsigned long long>(k_min));
    if (k_hint != 0) console_log_printf(" k_hint = %llu\n", static_cast<unsigned long long>(k_hint));
    console_log_printf(" k_max =  %llu\n", static_cast<unsigned long long>(k_max));
  }
}

// Step 2: the kernel (the automatic choice unless one is given) and its name.
void set_stage_kernel(const run_settings& settings, const device_context& device, stage_record& stage, int kernel,
                      class_loop* loop) {
  if (kernel == KERNEL_AUTO)
    kernel = choose_kernel(device.cc_major,
                           gpu_sieve_usable(settings.sieve_on_gpu, device.gpu_sieve_min_exponent, stage.exponent),
                           stage.bit_min, stage.bit_max_current);
  loop->kernel = kernel;
  snprintf(stage.kernel_name, sizeof(stage.kernel_name), "%s", kernel_name_text(kernel));
  if (settings.mode != MODE_SELFTEST_SHORT && settings.verbosity >= 1)
    console_log_printf("Using GPU kernel \"%s\"\n", stage.kernel_name);
}

// Step 3: the classes to run: the self-test's one class, or all, after the classes and
// factors of a valid checkpoint. A stage stopped by StopAfterFactor=2 after a class with
// factors runs no further class.
void resume_stage(const run_settings& settings, stage_record& stage, int only_class, class_loop* loop) {
  loop->first_class = 0;
  loop->last_class = CLASS_MODULUS - 1;
  loop->factors = 0;
  loop->classes_restored = 0;
  loop->checkpoint_last_class = -1;
  loop->recorded = false;
  loop->lines_unsure = false;
  loop->elapsed_before_ms = 0;
  if (settings.mode != MODE_NORMAL) {
    loop->first_class = loop->last_class = only_class % CLASS_MODULUS;
    return;
  }
  checkpoint_position position;
  if (!load_stage_checkpoint(settings, stage, &position)) return;
  loop->recorded = position.last_class == CHECKPOINT_STAGE_RECORDED;
  const int last_done = loop->recorded ? CLASS_MODULUS - 1 : position.last_class;
  console_log_printf("\nfound a valid checkpoint file!\n");
  if (settings.verbosity >= 1) {
    if (loop->recorded)
      console_log_printf("  every class is done and the results are written\n");
    else
      console_log_printf("  last finished class was: %d\n", last_done);
    console_log_printf("  found %d factor(s) already\n\n", position.factor_count);
  } else {
    console_log_printf("\n");
  }
  loop->first_class = last_done + 1;
  loop->checkpoint_last_class = last_done;
  for (int n = 0; n <= last_done; n++)
    if (class_passes_filter(stage.exponent, loop->k_min, n)) loop->classes_restored++;
  stage.classes_done += loop->classes_restored;
  loop->factors = position.factor_count;
  loop->elapsed_before_ms = position.elapsed_ms;
  // Restored factors: their lines may not have reached the results file before the stop.
  loop->lines_unsure = loop->factors > 0;
  if (settings.stop_after_factor >= 2 && loop->factors > 0) loop->first_class = loop->last_class + 1;
}

// Step 4: one class through the kernel's pipeline. Returns true and stores the class's
// factor count in *found, or false after printing why.
bool run_class(const run_settings& settings, const device_context& device, stage_record& stage, const class_loop* loop,
               int n, int* found) {
  const int kernel = loop->kernel;
  const uint64_t k_class = loop->k_min + static_cast<uint64_t>(n);
  class_result result;
  if (is_cpu_sieve_kernel(kernel)) {
    const sieve_start_result start = cpu_sieve_start_class(stage.exponent, k_class, stage.sieve_primes);
    if (start == sieve_start_result::prime_table_exhausted) return false;  // its ERROR line is printed
    if (start != sieve_start_result::ok) {
      console_log_printf("ERROR: the CPU sieve's first-hit check failed for class %d of %s%u\n", n, "M",
                         stage.exponent);
      return false;
    }
    stage.classes_done++;
    result = class_pipeline(settings, device, stage, kernel, n, k_class, loop->k_max);
  } else if (is_gpu_sieve_kernel(kernel)) {
    stage.classes_done++;
    if (!gs_shared_memory_fits(settings, device)) return false;  // its ERROR lines are printed
    result = class_pipeline_gs(settings, device, stage, kernel, n, k_class, loop->k_max);
  } else {
    stage.classes_done++;
    console_log_printf("ERROR: Unknown kernel selected (%d)!\n", kernel);
    return false;
  }
  *found = result.found;
  if (result.error != cudaSuccess) {
    console_log_printf("ERROR: cudaGetLastError() returned %d: %s\n", static_cast<int>(result.error),
                       cudaGetErrorString(result.error));
    return false;
  }
  if (stage.incorrect_factors >= INCORRECT_FACTORS_MAX) {
    console_log_printf("ERROR: the GPU reported %d incorrect factors, giving up\n", stage.incorrect_factors);
    return false;
  }
  return true;
}

// Step 4 with the device check: the class, and its witnesses re-checked on the host; a
// class whose witnesses fail is tested once more (its factor lines of the first run
// dropped). False when the class could not run or the device is not to be trusted.
bool run_checked_class(const run_settings& settings, const device_context& device, stage_record& stage,
                       class_loop* loop, int n, int* found) {
  for (int attempt = 0;; attempt++) {
    if (!run_class(settings, device, stage, loop, n, found)) return false;
    switch (check_class_witnesses(settings, device, stage, &loop->witnesses, n, attempt)) {
      case class_witness_check::ok: return true;
      case class_witness_check::untrusted: return false;
      case class_witness_check::test_again:
        discard_queued_factor_lines();
        stage.classes_done--;
        break;
    }
  }
}

// Step 5, normal work only: the checkpoint (after a class with factors, after
// CheckpointDelay seconds, or when a stop was requested), then the class's factor lines,
// the look for worktodo.add, and the StopAfterFactor rule. Returns true when the stage ends
// here.
bool between_classes(const run_settings& settings, const device_context& device, stage_record& stage,
                     const std::atomic<int>* stop_requests, add_file_watch* add_file, class_loop* loop, int n,
                     int found) {
  // The factor list feeds the JSON record too, so it is kept whatever Checkpoints says.
  if (found > 0) append_factors(device, stage, loop->kernel, found);
  loop->unsaved_class = n;
  if (settings.checkpoints == 1) {
    bool save = found > 0 ||
                usec_timer_elapsed(&loop->checkpoint_timer) / 1000000 >=
                    static_cast<uint64_t>(settings.checkpoint_delay) ||
                stop_requested(stop_requests);
    if (save) {
      usec_timer_start(&loop->checkpoint_timer);
      save_stage(settings, stage, loop, n);
      loop->unsaved_class = -1;
    }
  }
  // Only now that the checkpoint holds the factors: a kill before this line loses nothing
  // (the stage's end writes what is missing) and a kill after it doubles nothing.
  if (found > 0) kill_point("before-factor-lines");
  if (!write_queued_factor_lines(settings, view_of(stage))) {
    stage.results_unwritten++;
    loop->lines_unsure = true;
  }
  if (found > 0) kill_point("after-factor-lines");
  if (add_file != nullptr && add_file->delay_seconds > 0 &&
      usec_timer_elapsed(&add_file->timer) / 1000000 >= static_cast<uint64_t>(add_file->delay_seconds)) {
    usec_timer_start(&add_file->timer);
    if (process_add_file(settings.worktodo_file, settings.worktodo_add_file, &add_file->state, settings.verbosity) !=
        add_file_result::ok)
      add_file->delay_seconds = 0;
  }
  return settings.stop_after_factor >= 2 && loop->factors > 0 && n != loop->last_class;
}

// Step 6, normal work: the stage's end in the order that survives a kill at any point.
// Every class is in the checkpoint before the factor lines that may be missing and the
// records are written; the mark that the records are written follows them. Returns false
// when something could not be written (the stage then stays for the next start).
bool record_stage(const run_settings& settings, stage_record& stage, class_loop* loop) {
  if (loop->unsaved_class >= 0) {
    save_stage(settings, stage, loop, loop->unsaved_class);
    loop->unsaved_class = -1;
  }
  if (loop->lines_unsure && !write_missing_factor_lines(settings, view_of(stage), stage.factor_list)) {
    stage.results_unwritten++;
    return false;
  }
  const std::string proof_line = finish_stage_witnesses(settings, stage, &loop->witnesses);
  // Records can exist already only when a kill came after them and before their mark.
  if (!write_result_records(settings, view_of(stage), loop->factors, !loop->classes_run, proof_line)) {
    stage.results_unwritten++;
    return false;
  }
  kill_point("records-written");
  mark_stage_recorded(settings, stage, stage_position(loop, loop->last_class_done));
  kill_point("stage-recorded");
  remove_stage_witnesses(settings, stage);
  return true;
}

// Step 6: the result records and their mark, or the self-test verdict, and the time
// report. Returns tf()'s result.
stage_outcome finish_stage(const run_settings& settings, const device_context& device, stage_record& stage,
                           class_loop* loop, uint64_t k_hint, selftest_check check) {
  if (settings.mode != MODE_SELFTEST_SHORT && settings.print_mode == 1) console_log_printf("\n");
  stage_outcome result = {stage_end::finished, loop->factors, selftest_verdict::passed};
  if (settings.mode == MODE_NORMAL) {
    record_stage(settings, stage, loop);
  } else {
    if (!write_result_records(settings, view_of(stage), loop->factors)) stage.results_unwritten++;
    result.verdict = check(settings, device.h_RES, stage.exponent, loop->kernel, k_hint);
  }

  if (settings.mode != MODE_SELFTEST_SHORT)
    print_time_report(usec_timer_elapsed(&loop->total_timer) / 1000, loop->classes_restored);
  return result;
}

}  // namespace

stage_outcome tf(const run_settings& settings, const device_context& device, stage_record& stage,
                 const std::atomic<int>* stop_requests, add_file_watch* add_file, int only_class, uint64_t k_hint,
                 int kernel, selftest_check check) {
  reset_progress_header();
  stage.credit_ghzdays = ghzdays_for_range(stage.exponent, stage.bit_min, stage.bit_max_current);
  if (settings.mode != MODE_SELFTEST_SHORT)
    console_log_printf("Starting trial factoring %s%u from 2^%d to 2^%d (%.2f GHz-days)\n", "M", stage.exponent,
                       stage.bit_min, stage.bit_max_current, stage.credit_ghzdays);
  if (static_cast<unsigned int>(settings.mode) > 2) {
    console_log_printf("ERROR, invalid mode for tf(): %d\n", settings.mode);
    return {stage_end::invalid_mode, 0, selftest_verdict::passed};
  }

  class_loop loop;
  usec_timer_start(&loop.total_timer);
  usec_timer_start(&loop.checkpoint_timer);
  stage.classes_done = 0;
  stage.results_unwritten = 0;

  // Each stage reports its own factors; a checkpoint restores those of its own stage.
  stage.factor_list[0] = '\0';
  discard_queued_factor_lines();

  set_stage_range(settings, stage, k_hint, &loop);
  set_stage_kernel(settings, device, stage, kernel, &loop);
  resume_stage(settings, stage, only_class, &loop);
  begin_stage_witnesses(settings, stage, &loop.witnesses);
  if (!loop.recorded)
    resume_stage_witnesses(settings, stage, &loop.witnesses, loop.checkpoint_last_class, loop.classes_restored);
  loop.last_class_done = loop.first_class - 1;
  loop.unsaved_class = -1;
  loop.classes_run = false;
  // Everything was done and written before: only the assignment file is left.
  if (loop.recorded) return {stage_end::finished, loop.factors, selftest_verdict::passed};

  for (int n = loop.first_class; n <= loop.last_class; n++) {
    if (!class_passes_filter(stage.exponent, loop.k_min, n)) continue;
    if (stop_requested(stop_requests)) {
      if (loop.unsaved_class >= 0) save_stage(settings, stage, &loop, loop.unsaved_class);
      if (settings.print_mode == 1) console_log_printf("\n");
      return {stage_end::interrupted, loop.factors, selftest_verdict::passed};
    }
    int found = 0;
    if (!run_checked_class(settings, device, stage, &loop, n, &found))
      return {stage_end::error, loop.factors, selftest_verdict::passed};
    loop.classes_run = true;
    loop.factors += found;
    loop.last_class_done = n;
    const bool stop_here = settings.mode == MODE_NORMAL &&
                           between_classes(settings, device, stage, stop_requests, add_file, &loop, n, found);
    fflush(nullptr);
    if (stop_here) break;
  }

  return finish_stage(settings, device, stage, &loop, k_hint, check);
}
