// The nine CPU-sieve kernels: each is one thread of its body (table_kernel_bodies.h),
// the same body the host runtime's lane entries run for W threads at once.
#include "kernels/arith96.h"
#include "kernels/table_kernel_bodies.h"
#include "kernels/tf_kernels_device.h"

// The kernel of each CPU-sieve line of the kernel list.
#define ZORFEL_CPU_SIEVE_KERNEL(id, constant, name, function, kind, floor, limit, one_level, twin, preference, \
                                preference_cc1, selftest_place, body)                                          \
  ZORFEL_IF_CPU_SIEVE(                                                                                         \
      kind, __global__ void ZORFEL_KERNEL_BOUNDS function(ZORFEL_PARAMS_OF_##kind) {                           \
        using A = arith96;                                                                                     \
        body(launch_thread_index(), 1u, ZORFEL_ARGS_OF_##kind);                                                \
      })
ZORFEL_KERNEL_LIST(ZORFEL_CPU_SIEVE_KERNEL)
