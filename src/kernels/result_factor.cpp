// Rebuilding the factors of a host copy of the result buffer.
#include "kernels/tf_kernels.h"
#include "core/params.h"

int72 result_factor_int72(const unsigned int* res, int i) { return {res[3 * i + 3], res[3 * i + 2], res[3 * i + 1]}; }

int96 result_factor_int96(const unsigned int* res, int i) { return {res[3 * i + 3], res[3 * i + 2], res[3 * i + 1]}; }

int192 result_factor_int192(int kernel_id, const unsigned int* res, int i) {
  if (kernel_id == KERNEL_71BIT_MUL24) return int192_from_int72(result_factor_int72(res, i));
  return int192_from_int96(result_factor_int96(res, i));
}
