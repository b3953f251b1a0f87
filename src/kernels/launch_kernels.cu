// Launch of the CPU-sieve candidate-test kernels: forms each kernel's parameter list
// from tf_kernel_args and queues it through launch().
#include "kernels/tf_kernels.h"
#include "kernels/tf_kernels_device.h"
#include "core/launch.h"
#include "core/params.h"

int launch_cpu_sieve_kernel(int kernel_id, cudaStream_t stream, int blocks, const tf_kernel_args* args,
                            const unsigned int* d_ktab) {
  const dim3 grid(static_cast<unsigned int>(blocks));
  const dim3 block(static_cast<unsigned int>(THREADS_PER_BLOCK));
  unsigned int* ktab = const_cast<unsigned int*>(d_ktab);
  const int96 k96 = k_origin_int96(args->k_origin);
  const int192 power = start_power_int192(args->start_power_exp);
  const int range_shift = args->bit_min - 63;
  switch (kernel_id) {
    case KERNEL_71BIT_MUL24:
      launch(zorfel_71, grid, block, 0, stream, args->exponent, k_origin_int72(args->k_origin), ktab, args->low_bits,
             start_power_int144(args->start_power_exp), args->d_results);
      return 0;
    case KERNEL_75BIT_MUL32:
      launch(zorfel_75, grid, block, 0, stream, args->exponent, k96, ktab, args->low_bits, power, args->d_results);
      return 0;
    case KERNEL_95BIT_MUL32:
      launch(zorfel_95, grid, block, 0, stream, args->exponent, k96, ktab, args->low_bits, power, args->d_results);
      return 0;
    case KERNEL_BARRETT76_MUL32:
      launch(zorfel_barrett76, grid, block, 0, stream, args->exponent, k96, ktab, args->low_bits, power,
             args->d_results);
      return 0;
    case KERNEL_BARRETT77_MUL32:
      launch(zorfel_barrett77, grid, block, 0, stream, args->exponent, k96, ktab, args->low_bits, power,
             args->d_results);
      return 0;
    case KERNEL_BARRETT79_MUL32:
      launch(zorfel_barrett79, grid, block, 0, stream, args->exponent, k96, ktab, args->low_bits, power,
             args->d_results);
      return 0;
    case KERNEL_BARRETT87_MUL32:
      launch(zorfel_barrett87, grid, block, 0, stream, args->exponent, k96, ktab, args->low_bits, power,
             args->d_results, range_shift);
      return 0;
    case KERNEL_BARRETT88_MUL32:
      launch(zorfel_barrett88, grid, block, 0, stream, args->exponent, k96, ktab, args->low_bits, power,
             args->d_results, range_shift);
      return 0;
    case KERNEL_BARRETT92_MUL32:
      launch(zorfel_barrett92, grid, block, 0, stream, args->exponent, k96, ktab, args->low_bits, power,
             args->d_results, range_shift);
      return 0;
    default:
      return 1;
  }
}
