// The residue witnesses of the stage being run: each class's witnesses re-checked on
// the host (a wrong one means the device computed a wrong residue: the class is tested
// again once, and a second failure or a third failed class ends the stage), kept beside
// the checkpoint so that a resumed stage's proof is complete, and at the stage's end
// counted against their expectation and written into the stage's proof line.
// Everything here acts in mode 0 only; the self-test keeps no witnesses.
#pragma once

#include <string>
#include <vector>

#include "config/run_settings.h"
#include "core/device_context.h"
#include "core/uint128.h"
#include "pipeline/stage.h"

// Classes of a stage whose witnesses may fail the re-check before the stage ends.
constexpr int WITNESS_FAILED_CLASSES_MAX = 3;

struct stage_witnesses {
  std::vector<uint128> kept;    // the witnesses of the classes done
  unsigned long long overflow;  // witnesses the kernels counted but had no slot for
  int classes;                  // classes whose witnesses are kept
  int failed_classes;           // classes whose witnesses did not verify
};

// Empties *w and sets stage.witness_bits for the stage (0 outside mode 0).
void begin_stage_witnesses(const run_settings& settings, stage_record& stage, stage_witnesses* w);

// After a resume from a checkpoint whose last finished class is `last_class`
// (`classes_restored` classes): the witnesses of those classes from the file beside the
// checkpoint. A missing or damaged file gives a WARNING; the proof then covers only the
// classes run from now on.
void resume_stage_witnesses(const run_settings& settings, const stage_record& stage, stage_witnesses* w, int last_class,
                            int classes_restored);

enum class class_witness_check {
  ok,          // every witness of the class verifies; they are kept
  test_again,  // one did not (WARNING printed): run the class once more
  untrusted,   // the retest failed too, or too many classes did (ERROR printed): end the stage
};

// Re-checks the witnesses of class `n` in device.h_witnesses after its pipeline ran;
// `attempt` is 0, or 1 for the retest.
[[nodiscard]] class_witness_check check_class_witnesses(const run_settings& settings, const device_context& device,
                                                        const stage_record& stage, stage_witnesses* w, int n,
                                                        int attempt);

// Writes the kept witnesses beside the checkpoint, before the checkpoint of class
// `last_class` is saved (mode 0, Checkpoints 1): "M<exponent>.wit".
void save_stage_witnesses(const run_settings& settings, const stage_record& stage, const stage_witnesses* w,
                          int last_class);

// Deletes the file of save_stage_witnesses() once the stage's records are marked written.
void remove_stage_witnesses(const run_settings& settings, const stage_record& stage);

// The stage's end: counts the prime witnesses in [2^bit_min, 2^bit_max_current), prints
// a WARNING when they are more than five sigma short of E (scaled by the classes kept
// and the share of witnesses that had a slot), and returns the proof line, or an empty
// text when Proof is 0.
std::string finish_stage_witnesses(const run_settings& settings, const stage_record& stage, const stage_witnesses* w);
