// The automatic kernel choice: the GPU-sieve kernels first when the GPU sieve is
// usable, then the CPU-sieve kernels, each in the preference order of the kernel table.
#include "driver/kernel_select.h"

#include "driver/krange.h"
#include "kernels/kernel_table.h"

namespace {

int preference_of(const kernel_info* kernel, bool cc1) { return cc1 ? kernel->preference_cc1 : kernel->preference; }

// The most preferred kernel of the sieve that covers the stage, or KERNEL_AUTO.
int first_covering(kernel_sieve sieve, bool cc1, bool gpu_sieve_on, int bit_min, int bit_max) {
  int best = KERNEL_AUTO, best_place = 0;
  for (int id = 1; id <= KERNEL_ID_MAX; id++) {
    const kernel_info* kernel = kernel_info_of(id);
    const int place = preference_of(kernel, cc1);
    if (kernel->sieve != sieve || place == 0 || (best != KERNEL_AUTO && place >= best_place)) continue;
    if (kernel_covers(id, bit_min, bit_max, gpu_sieve_on)) {
      best = id;
      best_place = place;
    }
  }
  return best;
}

}  // namespace

int choose_kernel(int cc_major, bool gpu_sieve_on, int bit_min, int bit_max) {
  const bool cc1 = cc_major == 1;
  int id = KERNEL_AUTO;
  if (gpu_sieve_on) id = first_covering(SIEVED_ON_GPU, cc1, gpu_sieve_on, bit_min, bit_max);
  if (id == KERNEL_AUTO) id = first_covering(SIEVED_ON_CPU, cc1, gpu_sieve_on, bit_min, bit_max);
  return id;
}
