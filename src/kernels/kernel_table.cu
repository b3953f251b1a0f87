// The kernel table and the launch entries it points to.
#include "kernels/kernel_table.h"

#include "core/launch.h"
#include "kernels/kernel_lanes.h"
#include "kernels/tf_kernels_device.h"

namespace {

dim3 grid_of(const kernel_launch_request* r) { return dim3(static_cast<unsigned int>(r->blocks)); }
const dim3 kBlock(static_cast<unsigned int>(THREADS_PER_BLOCK));

// The kernels' names for the host runtime's check messages, given once.
bool name_all_kernels() {
#define ZORFEL_NAME_KERNEL(id, constant, name, function, ...) name_kernel(function, #function);
  ZORFEL_KERNEL_LIST(ZORFEL_NAME_KERNEL)
#undef ZORFEL_NAME_KERNEL
  return true;
}
void name_kernels() {
  static const bool named = name_all_kernels();
  (void)named;
}

// Launch entries: each forms its kernel's parameter list from the request.
template <auto Kernel>
void launch_table(const kernel_launch_request* r) {
  register_kernel_lane_entries();
  name_kernels();
  const tf_kernel_args* a = r->args;
  launch(Kernel, grid_of(r), kBlock, 0, r->stream, a->exponent, k_origin_int96(a->k_origin), r->candidates, a->low_bits,
         start_power_int192(a->start_power_exp), a->d_results, a->witnesses);
}

template <auto Kernel>
void launch_table_shifted(const kernel_launch_request* r) {
  register_kernel_lane_entries();
  name_kernels();
  const tf_kernel_args* a = r->args;
  launch(Kernel, grid_of(r), kBlock, 0, r->stream, a->exponent, k_origin_int96(a->k_origin), r->candidates, a->low_bits,
         start_power_int192(a->start_power_exp), a->d_results, a->bit_min - 63, a->witnesses);
}

template <auto Kernel>
void launch_table_24bit(const kernel_launch_request* r) {
  register_kernel_lane_entries();
  name_kernels();
  const tf_kernel_args* a = r->args;
  launch(Kernel, grid_of(r), kBlock, 0, r->stream, a->exponent, k_origin_int72(a->k_origin), r->candidates, a->low_bits,
         start_power_int144(a->start_power_exp), a->d_results, a->witnesses);
}

template <auto Kernel>
void launch_sieve(const kernel_launch_request* r) {
  name_kernels();
  const tf_kernel_args* a = r->args;
  launch(Kernel, grid_of(r), kBlock, r->shared_bytes, nullptr, a->exponent, k_origin_int96(a->k_origin), r->candidates,
         r->bits_per_block, a->low_bits, start_power_int192(a->start_power_exp), a->d_results, a->witnesses);
}

template <auto Kernel>
void launch_sieve_shifted(const kernel_launch_request* r) {
  name_kernels();
  const tf_kernel_args* a = r->args;
  launch(Kernel, grid_of(r), kBlock, r->shared_bytes, nullptr, a->exponent, k_origin_int96(a->k_origin), r->candidates,
         r->bits_per_block, a->low_bits, start_power_int192(a->start_power_exp), a->d_results, a->bit_min - 63,
         a->witnesses);
}

// What a kind of the kernel list puts in its rows: limb width, range_shift and sieve,
// and the launch entry.
// clang-format off
#define ZORFEL_COLUMNS_OF_TABLE24       24, false, SIEVED_ON_CPU
#define ZORFEL_COLUMNS_OF_TABLE         32, false, SIEVED_ON_CPU
#define ZORFEL_COLUMNS_OF_TABLE_SHIFTED 32, true,  SIEVED_ON_CPU
#define ZORFEL_COLUMNS_OF_SIEVE         32, false, SIEVED_ON_GPU
#define ZORFEL_COLUMNS_OF_SIEVE_SHIFTED 32, true,  SIEVED_ON_GPU
#define ZORFEL_LAUNCH_OF_TABLE24        launch_table_24bit
#define ZORFEL_LAUNCH_OF_TABLE          launch_table
#define ZORFEL_LAUNCH_OF_TABLE_SHIFTED  launch_table_shifted
#define ZORFEL_LAUNCH_OF_SIEVE          launch_sieve
#define ZORFEL_LAUNCH_OF_SIEVE_SHIFTED  launch_sieve_shifted
// clang-format on

#define ZORFEL_KERNEL_ROW(id, constant, name, function, kind, floor, limit, one_level, twin, preference, \
                          preference_cc1, selftest_place, test)                                          \
  {constant,                                                                                             \
   name,                                                                                                 \
   floor,                                                                                                \
   limit,                                                                                                \
   one_level,                                                                                            \
   ZORFEL_COLUMNS_OF_##kind,                                                                             \
   twin,                                                                                                 \
   preference,                                                                                           \
   preference_cc1,                                                                                       \
   selftest_place,                                                                                       \
   ZORFEL_LAUNCH_OF_##kind<function>},
const kernel_info kernel_rows[KERNEL_ID_MAX] = {ZORFEL_KERNEL_LIST(ZORFEL_KERNEL_ROW)};
#undef ZORFEL_KERNEL_ROW

}  // namespace

const kernel_info* kernel_info_of(int id) {
  if (id < 1 || id > KERNEL_ID_MAX) return nullptr;
  return &kernel_rows[id - 1];
}

const char* kernel_name_text(int id) {
  const kernel_info* k = kernel_info_of(id);
  return k != nullptr ? k->name : "UNKNOWN kernel";
}

int kernel_range_allows(const kernel_info* kernel, int bit_min, int bit_max) {
  if (kernel == nullptr) return 0;
  if (bit_min < kernel->bit_min_floor || bit_max > kernel->bit_max_limit) return 0;
  if (kernel->one_level_only && bit_max - bit_min != 1) return 0;
  return 1;
}

int192 result_factor_int192(int kernel_id, const unsigned int* res, int i) {
  const kernel_info* k = kernel_info_of(kernel_id);
  if (k != nullptr && k->limb_bits == 24)
    return int192_from_int72(int72{res[3 * i + 3], res[3 * i + 2], res[3 * i + 1]});
  return int192_from_int96(int96{res[3 * i + 3], res[3 * i + 2], res[3 * i + 1]});
}

void result_slot_words(int kernel_id, uint128 q, unsigned int words[3]) {
  const kernel_info* k = kernel_info_of(kernel_id);
  if (k != nullptr && k->limb_bits == 24) {
    words[0] = static_cast<unsigned int>((q >> 48).lo & 0xFFFFFFFFu);
    words[1] = static_cast<unsigned int>((q >> 24).lo & 0xFFFFFF);
    words[2] = static_cast<unsigned int>(q.lo & 0xFFFFFF);
  } else {
    words[0] = static_cast<unsigned int>(q.hi & 0xFFFFFFFFu);
    words[1] = static_cast<unsigned int>((q.lo >> 32) & 0xFFFFFFFFu);
    words[2] = static_cast<unsigned int>(q.lo & 0xFFFFFFFFu);
  }
}

int launch_cpu_sieve_kernel(int kernel_id, cudaStream_t stream, int blocks, const tf_kernel_args* args,
                            const unsigned int* d_ktab) {
  const kernel_info* k = kernel_info_of(kernel_id);
  if (k == nullptr || k->sieve != SIEVED_ON_CPU) return 1;
  const kernel_launch_request request{stream, blocks, 0, args, const_cast<unsigned int*>(d_ktab), 0};
  k->launch(&request);
  return 0;
}

int launch_gpu_sieve_kernel(int kernel_id, int blocks, size_t shared_bytes, const tf_kernel_args* args,
                            unsigned int* sieve_words, unsigned int bits_per_block) {
  const kernel_info* k = kernel_info_of(kernel_id);
  if (k == nullptr || k->sieve != SIEVED_ON_GPU || shared_bytes < sizeof(unsigned short)) return 1;
  const kernel_launch_request request{nullptr, blocks, shared_bytes, args, sieve_words, bits_per_block};
  k->launch(&request);
  return 0;
}
