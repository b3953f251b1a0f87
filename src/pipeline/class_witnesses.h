// The witness region of a class in both pipelines: cleared and handed to the kernels
// before the first launch, read back after the last one beside the result buffer.
#pragma once

#include "core/device_context.h"
#include "pipeline/stage.h"
#include "core/witness_layout.h"

// Clears the region's count (asynchronously on the default stream, ordered before every
// launch of the class) and returns the kernels' sink: off when the record has no region
// or the stage keeps no witnesses.
witness_sink begin_class_witnesses(const device_context& device, const stage_record& stage);

// Copies the region into h_witnesses after the class's launches have finished; nothing
// when the sink was off.
void read_class_witnesses(const device_context& device, const stage_record& stage);
