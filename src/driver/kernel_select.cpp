// Kernel preference lists: the GPU-sieve kernels first when the GPU sieve is usable,
// then the CPU-sieve kernels; the narrowest Barrett kernels lead because they are
// the fastest where they fit. Only compute capability 1.x devices get the 24-bit kernel.
#include "driver/kernel_select.h"

#include "driver/krange.h"

namespace {

const int gs_list_cc1[] = {12, 13, 15, 16, 14, 17, 10, 11};
const int gs_list[] = {12, 15, 16, 13, 14, 17, 10, 11};
const int cpu_list_cc1[] = {4, 5, 1, 7, 8, 6, 9, 2, 3};
const int cpu_list[] = {4, 7, 8, 5, 6, 9, 2, 3};

template <int N>
int first_covering(const int (&ids)[N], mystuff_t* mystuff) {
  for (int id : ids)
    if (kernel_covers(id, mystuff)) return id;
  return KERNEL_AUTO;
}

}  // namespace

int choose_kernel(mystuff_t* mystuff) {
  const bool cc1 = mystuff->cc_major == 1;
  const bool gpu_sieve_usable = mystuff->sieve_on_gpu == 1 && mystuff->exponent >= mystuff->gpu_sieve_min_exponent;
  int id = KERNEL_AUTO;
  if (gpu_sieve_usable) id = cc1 ? first_covering(gs_list_cc1, mystuff) : first_covering(gs_list, mystuff);
  if (id == KERNEL_AUTO) id = cc1 ? first_covering(cpu_list_cc1, mystuff) : first_covering(cpu_list, mystuff);
  return id;
}
