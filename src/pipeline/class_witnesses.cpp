// The class's witness region, cleared and read back.
#include "pipeline/class_witnesses.h"

namespace {

// Clearing and read-back both decide by this test, so witness_bits must not change between them
// within a class.
bool witnesses_kept(const device_context& device, const stage_record& stage) {
  return device.d_witnesses != nullptr && device.h_witnesses != nullptr && stage.witness_bits > 0;
}

}  // namespace

witness_sink begin_class_witnesses(const device_context& device, const stage_record& stage) {
  if (!witnesses_kept(device, stage)) return WITNESS_SINK_OFF;
  // Zeroes the leading count word alone; entries of an earlier class stay in device memory behind
  // it.
  cudaMemsetAsync(device.d_witnesses, 0, sizeof(unsigned int), nullptr);
  return witness_sink_for(device.d_witnesses, stage.witness_bits, witness_range_end(stage.bit_max_current));
}

void read_class_witnesses(const device_context& device, const stage_record& stage) {
  // On this return h_witnesses keeps whatever it held before.
  if (!witnesses_kept(device, stage)) return;
  cudaMemcpy(device.h_witnesses, device.d_witnesses, WITNESS_BYTES, cudaMemcpyDeviceToHost);
}
