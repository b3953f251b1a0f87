// The class's witness region, cleared and read back.
#include "pipeline/class_witnesses.h"

namespace {

bool witnesses_kept(const mystuff_t* mystuff) {
  return mystuff->d_witnesses != nullptr && mystuff->h_witnesses != nullptr && mystuff->witness_bits > 0;
}

}  // namespace

witness_sink begin_class_witnesses(mystuff_t* mystuff) {
  if (!witnesses_kept(mystuff)) return WITNESS_SINK_OFF;
  cudaMemsetAsync(mystuff->d_witnesses, 0, sizeof(unsigned int), nullptr);
  return witness_sink_for(mystuff->d_witnesses, mystuff->witness_bits, witness_range_end(mystuff->bit_max_current));
}

void read_class_witnesses(mystuff_t* mystuff) {
  if (!witnesses_kept(mystuff)) return;
  cudaMemcpy(mystuff->h_witnesses, mystuff->d_witnesses, WITNESS_BYTES, cudaMemcpyDeviceToHost);
}
