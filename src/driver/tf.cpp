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
#include "output/results.h"
#include "pipeline/class_factors.h"
#include "pipeline/class_pipeline.h"
#include "sieve/cpu_sieve.h"
#include "work/add_file.h"

namespace {

// Process-wide: outlives the calls of tf(), started by the first (worktodo_add_timer_started).
usec_timer worktodo_add_timer;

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
void append_factors(mystuff_t* mystuff, int kernel, int found) {
  const int shown = found < RESULT_SLOTS ? found : RESULT_SLOTS;
  for (int i = 0; i < shown; i++) {
    char text[64];
    slot_factor_text(mystuff, kernel, i, text);
    size_t used = strlen(mystuff->factor_list);
    size_t need = strlen(text) + 2 + (used > 0 ? 1 : 0);
    if (used + need + 1 > sizeof(mystuff->factor_list)) continue;
    snprintf(mystuff->factor_list + used, sizeof(mystuff->factor_list) - used, "%s\"%s\"", used > 0 ? "," : "", text);
  }
}

void print_time_report(mystuff_t* mystuff, uint64_t t, int classes_restored) {
  // A checkpoint that already covers the whole stage leaves nothing to extrapolate.
  const uint64_t e = classes_restored < CLASSES_PER_STAGE
                         ? t * CLASSES_PER_STAGE / static_cast<uint64_t>(CLASSES_PER_STAGE - classes_restored)
                         : t;
  char text[96];
  format_duration(text, sizeof(text), t, e);
  if (classes_restored == 0) {
    console_log_printf(mystuff, "tf(): total time spent: %s\n", text);
  } else {
    console_log_printf(mystuff, "tf(): time spent since restart:   %s\n", text);
    format_duration(text, sizeof(text), e, e);
    console_log_printf(mystuff, "      estimated total time spent: %s\n", text);
  }
  console_log_printf(mystuff, "\n");
}

// The k range and class range of one stage, and what the stage has found so far.
struct stage_t {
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
checkpoint_position stage_position(const stage_t* stage, int last_class) {
  checkpoint_position position;
  position.last_class = last_class;
  position.factor_count = stage->factors;
  position.elapsed_ms = stage->elapsed_before_ms + usec_timer_elapsed(&stage->total_timer) / 1000;
  return position;
}

// The checkpoint after class `last_class`, the witnesses beside it first.
void save_stage(const mystuff_t* mystuff, const stage_t* stage, int last_class) {
  save_stage_witnesses(mystuff, &stage->witnesses, last_class);
  save_stage_checkpoint(mystuff, stage_position(stage, last_class));
}

// Step 1: the k range of the stage (narrowed to the self-test window in modes 1 and 2).
void set_stage_range(mystuff_t* mystuff, uint64_t k_hint, stage_t* stage) {
  uint64_t k_min = k_for_bit_level(mystuff->exponent, mystuff->bit_min);
  uint64_t k_max = k_for_bit_level(mystuff->exponent, mystuff->bit_max_current);
  if (mystuff->mode != MODE_NORMAL) {
    const uint64_t step = mystuff->selftest_variant == 2 ? SELFTEST_WINDOW_STEP_WIDE : SELFTEST_WINDOW_STEP;
    const uint64_t low = k_hint - static_cast<uint64_t>(mystuff->random_selftest_offset) - (k_hint % step) - 2 * step;
    if (low <= k_hint && low > k_min) k_min = low;
    const uint64_t high = low + 4 * step;
    if (high >= k_hint && (high < k_max || k_max < k_min)) k_max = high;
  }
  k_min = k_min / CLASS_MODULUS * CLASS_MODULUS;
  stage->k_min = k_min;
  stage->k_max = k_max;

  if (mystuff->mode != MODE_SELFTEST_SHORT &&
      (mystuff->verbosity >= 2 || (mystuff->mode == MODE_NORMAL && mystuff->verbosity >= 1))) {
    console_log_printf(mystuff, " k_min =  %llu\n", static_cast<unsigned long long>(k_min));
    if (k_hint != 0) console_log_printf(mystuff, " k_hint = %llu\n", static_cast<unsigned long long>(k_hint));
    console_log_printf(mystuff, " k_max =  %llu\n", static_cast<unsigned long long>(k_max));
  }
}

// Step 2: the kernel (the automatic choice unless one is given) and its name.
void set_stage_kernel(mystuff_t* mystuff, int kernel, stage_t* stage) {
  if (kernel == KERNEL_AUTO) kernel = choose_kernel(mystuff);
  stage->kernel = kernel;
  snprintf(mystuff->kernel_name, sizeof(mystuff->kernel_name), "%s", kernel_name_text(kernel));
  if (mystuff->mode != MODE_SELFTEST_SHORT && mystuff->verbosity >= 1)
    console_log_printf(mystuff, "Using GPU kernel \"%s\"\n", mystuff->kernel_name);
}

// Step 3: the classes to run: the self-test's one class, or all, after the classes and
// factors of a valid checkpoint. A stage stopped by StopAfterFactor=2 after a class with
// factors runs no further class.
void resume_stage(mystuff_t* mystuff, int only_class, stage_t* stage) {
  stage->first_class = 0;
  stage->last_class = CLASS_MODULUS - 1;
  stage->factors = 0;
  stage->classes_restored = 0;
  stage->checkpoint_last_class = -1;
  stage->recorded = false;
  stage->lines_unsure = false;
  stage->elapsed_before_ms = 0;
  if (mystuff->mode != MODE_NORMAL) {
    stage->first_class = stage->last_class = only_class % CLASS_MODULUS;
    return;
  }
  checkpoint_position position;
  if (!load_stage_checkpoint(mystuff, &position)) return;
  stage->recorded = position.last_class == CHECKPOINT_STAGE_RECORDED;
  const int last_done = stage->recorded ? CLASS_MODULUS - 1 : position.last_class;
  console_log_printf(mystuff, "\nfound a valid checkpoint file!\n");
  if (mystuff->verbosity >= 1) {
    if (stage->recorded)
      console_log_printf(mystuff, "  every class is done and the results are written\n");
    else
      console_log_printf(mystuff, "  last finished class was: %d\n", last_done);
    console_log_printf(mystuff, "  found %d factor(s) already\n\n", position.factor_count);
  } else {
    console_log_printf(mystuff, "\n");
  }
  stage->first_class = last_done + 1;
  stage->checkpoint_last_class = last_done;
  for (int n = 0; n <= last_done; n++)
    if (class_passes_filter(mystuff->exponent, stage->k_min, n)) stage->classes_restored++;
  mystuff->classes_done += stage->classes_restored;
  stage->factors = position.factor_count;
  stage->elapsed_before_ms = position.elapsed_ms;
  // Restored factors: their lines may not have reached the results file before the stop.
  stage->lines_unsure = stage->factors > 0;
  if (mystuff->stop_after_factor >= 2 && stage->factors > 0) stage->first_class = stage->last_class + 1;
}

// Step 4: one class through the kernel's pipeline. Returns true and stores the class's
// factor count in *found, or false after printing why.
bool run_class(mystuff_t* mystuff, const stage_t* stage, int n, int* found) {
  const int kernel = stage->kernel;
  const uint64_t k_class = stage->k_min + static_cast<uint64_t>(n);
  cudaError_t error;
  if (is_cpu_sieve_kernel(kernel)) {
    const sieve_start_result start = cpu_sieve_start_class(mystuff->exponent, k_class, mystuff->sieve_primes);
    if (start == sieve_start_result::prime_table_exhausted) return false;  // its ERROR line is printed
    if (start != sieve_start_result::ok) {
      console_log_printf(mystuff, "ERROR: the CPU sieve's first-hit check failed for class %d of %s%u\n", n, "M",
                         mystuff->exponent);
      return false;
    }
    mystuff->classes_done++;
    error = class_pipeline(kernel, k_class, stage->k_max, mystuff, found);
  } else if (is_gpu_sieve_kernel(kernel)) {
    mystuff->classes_done++;
    if (!gs_shared_memory_fits(mystuff)) return false;  // its ERROR lines are printed
    error = class_pipeline_gs(kernel, k_class, stage->k_max, mystuff, found);
  } else {
    mystuff->classes_done++;
    console_log_printf(mystuff, "ERROR: Unknown kernel selected (%d)!\n", kernel);
    return false;
  }
  if (error != cudaSuccess) {
    console_log_printf(mystuff, "ERROR: cudaGetLastError() returned %d: %s\n", static_cast<int>(error),
                       cudaGetErrorString(error));
    return false;
  }
  if (mystuff->incorrect_factors >= INCORRECT_FACTORS_MAX) {
    console_log_printf(mystuff, "ERROR: the GPU reported %d incorrect factors, giving up\n",
                       mystuff->incorrect_factors);
    return false;
  }
  return true;
}

// Step 4 with the device check: the class, and its witnesses re-checked on the host; a
// class whose witnesses fail is tested once more (its factor lines of the first run
// dropped). False when the class could not run or the device is not to be trusted.
bool run_checked_class(mystuff_t* mystuff, stage_t* stage, int n, int* found) {
  for (int attempt = 0;; attempt++) {
    if (!run_class(mystuff, stage, n, found)) return false;
    switch (check_class_witnesses(mystuff, &stage->witnesses, n, attempt)) {
      case class_witness_check::ok: return true;
      case class_witness_check::untrusted: return false;
      case class_witness_check::test_again:
        discard_queued_factor_lines();
        mystuff->classes_done--;
        break;
    }
  }
}

// Step 5, normal work only: the checkpoint (after a class with factors, after
// CheckpointDelay seconds, or when a stop was requested), then the class's factor lines,
// the look for worktodo.add, and the StopAfterFactor rule. Returns true when the stage ends
// here.
bool between_classes(mystuff_t* mystuff, stage_t* stage, int n, int found) {
  // The factor list feeds the JSON record too, so it is kept whatever Checkpoints says.
  if (found > 0) append_factors(mystuff, stage->kernel, found);
  stage->unsaved_class = n;
  if (mystuff->checkpoints == 1) {
    bool save = found > 0 ||
                usec_timer_elapsed(&stage->checkpoint_timer) / 1000000 >=
                    static_cast<uint64_t>(mystuff->checkpoint_delay) ||
                mystuff->stop_requests.load() != 0;
    if (save) {
      usec_timer_start(&stage->checkpoint_timer);
      save_stage(mystuff, stage, n);
      stage->unsaved_class = -1;
    }
  }
  // Only now that the checkpoint holds the factors: a kill before this line loses nothing
  // (the stage's end writes what is missing) and a kill after it doubles nothing.
  if (found > 0) kill_point("before-factor-lines");
  if (!write_queued_factor_lines(mystuff)) stage->lines_unsure = true;
  if (found > 0) kill_point("after-factor-lines");
  if (mystuff->work_file_add_delay > 0 &&
      usec_timer_elapsed(&worktodo_add_timer) / 1000000 >= static_cast<uint64_t>(mystuff->work_file_add_delay)) {
    usec_timer_start(&worktodo_add_timer);
    if (process_add_file(mystuff->worktodo_file, mystuff->worktodo_add_file, &mystuff->worktodo_add_state,
                         mystuff->verbosity) != add_file_result::ok)
      mystuff->work_file_add_delay = 0;
  }
  return mystuff->stop_after_factor >= 2 && stage->factors > 0 && n != stage->last_class;
}

// Step 6, normal work: the stage's end in the order that survives a kill at any point.
// Every class is in the checkpoint before the factor lines that may be missing and the
// records are written; the mark that the records are written follows them. Returns false
// when something could not be written (the stage then stays for the next start).
bool record_stage(mystuff_t* mystuff, stage_t* stage) {
  if (stage->unsaved_class >= 0) {
    save_stage(mystuff, stage, stage->unsaved_class);
    stage->unsaved_class = -1;
  }
  if (stage->lines_unsure && !write_missing_factor_lines(mystuff, mystuff->factor_list)) return false;
  const std::string proof_line = finish_stage_witnesses(mystuff, &stage->witnesses);
  // Records can exist already only when a kill came after them and before their mark.
  if (!write_result_records(mystuff, stage->factors, !stage->classes_run, proof_line)) return false;
  kill_point("records-written");
  mark_stage_recorded(mystuff, stage_position(stage, stage->last_class_done));
  kill_point("stage-recorded");
  remove_stage_witnesses(mystuff);
  return true;
}

// Step 6: the result records and their mark, or the self-test verdict, and the time
// report. Returns tf()'s result.
stage_outcome finish_stage(mystuff_t* mystuff, stage_t* stage, uint64_t k_hint, selftest_check check) {
  if (mystuff->mode != MODE_SELFTEST_SHORT && mystuff->print_mode == 1) console_log_printf(mystuff, "\n");
  stage_outcome result = {stage_end::finished, stage->factors, selftest_verdict::passed};
  if (mystuff->mode == MODE_NORMAL) {
    record_stage(mystuff, stage);
  } else {
    write_result_records(mystuff, stage->factors);
    result.verdict = check(mystuff, stage->kernel, k_hint);
  }

  if (mystuff->mode != MODE_SELFTEST_SHORT)
    print_time_report(mystuff, usec_timer_elapsed(&stage->total_timer) / 1000, stage->classes_restored);
  return result;
}

}  // namespace

stage_outcome tf(mystuff_t* mystuff, int only_class, uint64_t k_hint, int kernel, selftest_check check) {
  mystuff->header_countdown = 0;
  mystuff->credit_ghzdays = ghzdays_for_range(mystuff->exponent, mystuff->bit_min, mystuff->bit_max_current);
  if (mystuff->mode != MODE_SELFTEST_SHORT)
    console_log_printf(mystuff, "Starting trial factoring %s%u from 2^%d to 2^%d (%.2f GHz-days)\n", "M",
                       mystuff->exponent, mystuff->bit_min, mystuff->bit_max_current, mystuff->credit_ghzdays);
  if (static_cast<unsigned int>(mystuff->mode) > 2) {
    console_log_printf(mystuff, "ERROR, invalid mode for tf(): %d\n", mystuff->mode);
    return {stage_end::invalid_mode, 0, selftest_verdict::passed};
  }

  stage_t stage;
  usec_timer_start(&stage.total_timer);
  usec_timer_start(&stage.checkpoint_timer);
  if (!mystuff->worktodo_add_timer_started) {
    mystuff->worktodo_add_timer_started = true;
    usec_timer_start(&worktodo_add_timer);
  }
  mystuff->classes_done = 0;
  mystuff->results_unwritten = 0;

  // Each stage reports its own factors; a checkpoint restores those of its own stage.
  mystuff->factor_list[0] = '\0';
  discard_queued_factor_lines();

  set_stage_range(mystuff, k_hint, &stage);
  set_stage_kernel(mystuff, kernel, &stage);
  resume_stage(mystuff, only_class, &stage);
  begin_stage_witnesses(mystuff, &stage.witnesses);
  if (!stage.recorded)
    resume_stage_witnesses(mystuff, &stage.witnesses, stage.checkpoint_last_class, stage.classes_restored);
  stage.last_class_done = stage.first_class - 1;
  stage.unsaved_class = -1;
  stage.classes_run = false;
  // Everything was done and written before: only the assignment file is left.
  if (stage.recorded) return {stage_end::finished, stage.factors, selftest_verdict::passed};

  for (int n = stage.first_class; n <= stage.last_class; n++) {
    if (!class_passes_filter(mystuff->exponent, stage.k_min, n)) continue;
    mystuff->class_number = n;
    if (mystuff->stop_requests.load() != 0) {
      if (stage.unsaved_class >= 0) save_stage(mystuff, &stage, stage.unsaved_class);
      if (mystuff->print_mode == 1) console_log_printf(mystuff, "\n");
      return {stage_end::interrupted, stage.factors, selftest_verdict::passed};
    }
    int found = 0;
    if (!run_checked_class(mystuff, &stage, n, &found))
      return {stage_end::error, stage.factors, selftest_verdict::passed};
    stage.classes_run = true;
    stage.factors += found;
    stage.last_class_done = n;
    const bool stop_here = mystuff->mode == MODE_NORMAL && between_classes(mystuff, &stage, n, found);
    fflush(nullptr);
    if (stop_here) break;
  }

  return finish_stage(mystuff, &stage, k_hint, check);
}
