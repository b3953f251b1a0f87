// Checkpoints written outside the class loop's own schedule.
#include "driver/stage_checkpoint.h"

#include "checkpoint/checkpoint.h"

namespace {

bool checkpoints_on(const mystuff_t* mystuff) { return mystuff->mode == MODE_NORMAL && mystuff->checkpoints == 1; }

}  // namespace

// A negative unsaved_class means no class has finished since the last save, so the file on disk is
// left untouched.
void save_checkpoint_before_stop(mystuff_t* mystuff, int unsaved_class, int factors) {
  if (!checkpoints_on(mystuff) || unsaved_class < 0) return;
  save_checkpoint(mystuff->exponent, mystuff->bit_min, mystuff->bit_max_current, unsaved_class, factors,
                  mystuff->factor_list);
}

// The checkpoint goes only once results_unwritten is 0, since until then it preserves the found
// factors. With no class done there is nothing to save.
void finish_stage_checkpoint(mystuff_t* mystuff, int last_class_done, int factors) {
  if (!checkpoints_on(mystuff)) return;
  if (mystuff->results_unwritten == 0) {
    remove_checkpoint(mystuff->exponent);
  } else if (last_class_done >= 0) {
    save_checkpoint(mystuff->exponent, mystuff->bit_min, mystuff->bit_max_current, last_class_done, factors,
                    mystuff->factor_list);
  }
}
