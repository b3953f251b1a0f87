// The current stage's checkpoint file.
#include "driver/stage_checkpoint.h"

namespace {

bool checkpoints_on(const run_settings& settings) { return settings.mode == MODE_NORMAL && settings.checkpoints == 1; }

}  // namespace

void save_stage_checkpoint(const run_settings& settings, const stage_record& stage,
                           const checkpoint_position& position) {
  if (!checkpoints_on(settings)) return;
  save_checkpoint(stage.exponent, stage.bit_min, stage.bit_max_current, position, stage.factor_list);
}

bool mark_stage_recorded(const run_settings& settings, const stage_record& stage, checkpoint_position position) {
  // The self-tests write no files, so having nothing to mark counts as success.
  if (settings.mode != MODE_NORMAL) return true;
  // The position is passed by value, so the caller's last_class stays as it was.
  position.last_class = CHECKPOINT_STAGE_RECORDED;
  return save_checkpoint(stage.exponent, stage.bit_min, stage.bit_max_current, position, stage.factor_list);
}

bool load_stage_checkpoint(const run_settings& settings, stage_record& stage, checkpoint_position* position) {
  if (settings.mode != MODE_NORMAL) return false;
  // Loading comes before the look at the Checkpoints setting, since only the loaded last_class
  // tells whether the stage is marked as recorded.
  if (!load_checkpoint(stage.exponent, stage.bit_min, stage.bit_max_current, position, stage.factor_list)) return false;
  if (settings.checkpoints == 1 || position->last_class == CHECKPOINT_STAGE_RECORDED) return true;
  *position = checkpoint_position{};
  // An ordinary checkpoint is ignored with Checkpoints off; position and factor list are cleared
  // so that the stage starts afresh without the factors just loaded.
  stage.factor_list[0] = '\0';
  return false;
}
