// The checkpoint of the stage being run: its regular saves, its resume, and the mark
// that the stage's result records are written, which guards them against a second
// writing until the assignment file is brought up to date.
#pragma once

#include "checkpoint/checkpoint.h"
#include "config/run_settings.h"
#include "pipeline/stage.h"

// Writes `position` for the current stage (exponent, bit_min, bit_max_current) in mode 0
// with Checkpoints 1; does nothing otherwise.
void save_stage_checkpoint(const run_settings& settings, const stage_record& stage,
                           const checkpoint_position& position);

// Writes the mark that every class of the stage is done and its records are written
// (last class CHECKPOINT_STAGE_RECORDED) in mode 0, whatever Checkpoints says: until the
// assignment file is rewritten (which may wait long for its lock) a stop or a kill must not
// make the next start test the stage again and write a second record. False when it could
// not be written (the warning is printed).
bool mark_stage_recorded(const run_settings& settings, const stage_record& stage, checkpoint_position position);

// Loads the current stage's checkpoint into `position` and factor_list in mode 0. With
// Checkpoints 0 only a stage marked as recorded counts. False when there is none.
bool load_stage_checkpoint(const run_settings& settings, stage_record& stage, checkpoint_position* position);
