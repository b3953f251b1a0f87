// The current stage's checkpoint file.
#include "driver/stage_checkpoint.h"

namespace {

bool checkpoints_on(const mystuff_t* mystuff) { return mystuff->mode == MODE_NORMAL && mystuff->checkpoints == 1; }

}  // namespace

void save_stage_checkpoint(const mystuff_t* mystuff, const checkpoint_position& position) {
  if (!checkpoints_on(mystuff)) return;
  save_checkpoint(mystuff->exponent, mystuff->bit_min, mystuff->bit_max_current, position, mystuff->factor_list);
}

bool mark_stage_recorded(const mystuff_t* mystuff, checkpoint_position position) {
  if (mystuff->mode != MODE_NORMAL) return true;
  position.last_class = CHECKPOINT_STAGE_RECORDED;
  return save_checkpoint(mystuff->exponent, mystuff->bit_min, mystuff->bit_max_current, position, mystuff->factor_list);
}

bool load_stage_checkpoint(mystuff_t* mystuff, checkpoint_position* position) {
  if (mystuff->mode != MODE_NORMAL) return false;
  if (!load_checkpoint(mystuff->exponent, mystuff->bit_min, mystuff->bit_max_current, position, mystuff->factor_list))
    return false;
  if (mystuff->checkpoints == 1 || position->last_class == CHECKPOINT_STAGE_RECORDED) return true;
  *position = checkpoint_position{};
  mystuff->factor_list[0] = '\0';
  return false;
}
