// The checkpoint at the two ends of a stage that the class loop does not cover: a stop
// request that came after a class's checkpoint decision, and a stage whose result records
// could not be written.
#pragma once

#include "core/mystuff.h"

// On a stop request before the next class: writes the checkpoint of the last finished
// class `unsaved_class` (>= 0 when it has not been saved yet), so the stop is never lost
// because it arrived while the class's last step, the checkpoint step or the merge ran.
// Mode 0 with Checkpoints 1 only.
void save_checkpoint_before_stop(mystuff_t* mystuff, int unsaved_class, int factors);

// After the result records: removes the stage's checkpoint when the records were written;
// otherwise keeps it, written now with `last_class_done` (every class of the stage done),
// so that the next start writes the records without testing any class again. Mode 0 with
// Checkpoints 1 only.
void finish_stage_checkpoint(mystuff_t* mystuff, int last_class_done, int factors);
