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
  name_kernel(zorfel_71, "zorfel_71");
  name_kernel(zorfel_75, "zorfel_75");
  name_kernel(zorfel_95, "zorfel_95");
  name_kernel(zorfel_barrett76, "zorfel_barrett76");
  name_kernel(zorfel_barrett77, "zorfel_barrett77");
  name_kernel(zorfel_barrett79, "zorfel_barrett79");
  name_kernel(zorfel_barrett87, "zorfel_barrett87");
  name_kernel(zorfel_barrett88, "zorfel_barrett88");
  name_kernel(zorfel_barrett92, "zorfel_barrett92");
  name_kernel(zorfel_75_gs, "zorfel_75_gs");
  name_kernel(zorfel_95_gs, "zorfel_95_gs");
  name_kernel(zorfel_barrett76_gs, "zorfel_barrett76_gs");
  name_kernel(zorfel_barrett77_gs, "zorfel_barrett77_gs");
  name_kernel(zorfel_barrett79_gs, "zorfel_barrett79_gs");
  name_kernel(zorfel_barrett87_gs, "zorfel_barrett87_gs");
  name_kernel(zorfel_barrett88_gs, "zorfel_barrett88_gs");
  name_kernel(zorfel_barrett92_gs, "zorfel_barrett92_gs");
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
  launch(Kernel, grid_of(r), kBlock, 0, r->stream, a->exponent, k_origin_int96(a->k_origin), r->candidates,
         a->low_bits, start_power_int192(a->start_power_exp), a->d_results);
}

template <auto Kernel>
void launch_table_shifted(const kernel_launch_request* r) {
  register_kernel_lane_entries();
  name_kernels();
  const tf_kernel_args* a = r->args;
  launch(Kernel, grid_of(r), kBlock, 0, r->stream, a->exponent, k_origin_int96(a->k_origin), r->candidates,
         a->low_bits, start_power_int192(a->start_power_exp), a->d_results, a->bit_min - 63);
}

void launch_table_24bit(const kernel_launch_request* r) {
  register_kernel_lane_entries();
  name_kernels();
  const tf_kernel_args* a = r->args;
  launch(zorfel_71, grid_of(r), kBlock, 0, r->stream, a->exponent, k_origin_int72(a->k_origin), r->candidates,
         a->low_bits, start_power_int144(a->start_power_exp), a->d_results);
}

template <auto Kernel>
void launch_sieve(const kernel_launch_request* r) {
  name_kernels();
  const tf_kernel_args* a = r->args;
  launch(Kernel, grid_of(r), kBlock, r->shared_bytes, nullptr, a->exponent, k_origin_int96(a->k_origin),
         r->candidates, r->bits_per_block, a->low_bits, start_power_int192(a->start_power_exp), a->d_results);
}

template <auto Kernel>
void launch_sieve_shifted(const kernel_launch_request* r) {
  name_kernels();
  const tf_kernel_args* a = r->args;
  launch(Kernel, grid_of(r), kBlock, r->shared_bytes, nullptr, a->exponent, k_origin_int96(a->k_origin),
         r->candidates, r->bits_per_block, a->low_bits, start_power_int192(a->start_power_exp), a->d_results,
         a->bit_min - 63);
}

// The automatic choice prefers the narrowest Barrett kernels, which are the fastest where
// they fit; only compute capability 1.x devices get the 24-bit kernel.
// clang-format off
const kernel_info kernel_rows[KERNEL_ID_MAX] = {
  // id                        name                  floor limit one   limb shift  sieve          twin                       pref cc1 self launch
  {KERNEL_71BIT_MUL24,        "71bit_mul24",         0,  71, false, 24, false, SIEVED_ON_CPU, KERNEL_AUTO,                0, 3,  3, launch_table_24bit},
  {KERNEL_75BIT_MUL32,        "75bit_mul32",         0,  75, false, 32, false, SIEVED_ON_CPU, KERNEL_75BIT_MUL32_GS,      7, 8,  4, launch_table<zorfel_75>},
  {KERNEL_95BIT_MUL32,        "95bit_mul32",         0,  95, false, 32, false, SIEVED_ON_CPU, KERNEL_95BIT_MUL32_GS,      8, 9,  5, launch_table<zorfel_95>},
  {KERNEL_BARRETT76_MUL32,    "barrett76_mul32",    64,  76, false, 32, false, SIEVED_ON_CPU, KERNEL_BARRETT76_MUL32_GS,  1, 1, 12, launch_table<zorfel_barrett76>},
  {KERNEL_BARRETT77_MUL32,    "barrett77_mul32",    64,  77, false, 32, false, SIEVED_ON_CPU, KERNEL_BARRETT77_MUL32_GS,  4, 2, 13, launch_table<zorfel_barrett77>},
  {KERNEL_BARRETT79_MUL32,    "barrett79_mul32",    64,  79, false, 32, false, SIEVED_ON_CPU, KERNEL_BARRETT79_MUL32_GS,  5, 6, 14, launch_table<zorfel_barrett79>},
  {KERNEL_BARRETT87_MUL32,    "barrett87_mul32",    65,  87, true,  32, true,  SIEVED_ON_CPU, KERNEL_BARRETT87_MUL32_GS,  2, 4, 15, launch_table_shifted<zorfel_barrett87>},
  {KERNEL_BARRETT88_MUL32,    "barrett88_mul32",    65,  88, true,  32, true,  SIEVED_ON_CPU, KERNEL_BARRETT88_MUL32_GS,  3, 5, 16, launch_table_shifted<zorfel_barrett88>},
  {KERNEL_BARRETT92_MUL32,    "barrett92_mul32",    65,  92, true,  32, true,  SIEVED_ON_CPU, KERNEL_BARRETT92_MUL32_GS,  6, 7, 17, launch_table_shifted<zorfel_barrett92>},
  {KERNEL_75BIT_MUL32_GS,     "75bit_mul32_gs",      0,  75, false, 32, false, SIEVED_ON_GPU, KERNEL_75BIT_MUL32,         7, 7,  1, launch_sieve<zorfel_75_gs>},
  {KERNEL_95BIT_MUL32_GS,     "95bit_mul32_gs",      0,  95, false, 32, false, SIEVED_ON_GPU, KERNEL_95BIT_MUL32,         8, 8,  2, launch_sieve<zorfel_95_gs>},
  {KERNEL_BARRETT76_MUL32_GS, "barrett76_mul32_gs", 64,  76, false, 32, false, SIEVED_ON_GPU, KERNEL_BARRETT76_MUL32,     1, 1,  6, launch_sieve<zorfel_barrett76_gs>},
  {KERNEL_BARRETT77_MUL32_GS, "barrett77_mul32_gs", 64,  77, false, 32, false, SIEVED_ON_GPU, KERNEL_BARRETT77_MUL32,     4, 2,  7, launch_sieve<zorfel_barrett77_gs>},
  {KERNEL_BARRETT79_MUL32_GS, "barrett79_mul32_gs", 64,  79, false, 32, false, SIEVED_ON_GPU, KERNEL_BARRETT79_MUL32,     5, 5,  8, launch_sieve<zorfel_barrett79_gs>},
  {KERNEL_BARRETT87_MUL32_GS, "barrett87_mul32_gs", 65,  87, true,  32, true,  SIEVED_ON_GPU, KERNEL_BARRETT87_MUL32,     2, 3,  9, launch_sieve_shifted<zorfel_barrett87_gs>},
  {KERNEL_BARRETT88_MUL32_GS, "barrett88_mul32_gs", 65,  88, true,  32, true,  SIEVED_ON_GPU, KERNEL_BARRETT88_MUL32,     3, 4, 10, launch_sieve_shifted<zorfel_barrett88_gs>},
  {KERNEL_BARRETT92_MUL32_GS, "barrett92_mul32_gs", 65,  92, true,  32, true,  SIEVED_ON_GPU, KERNEL_BARRETT92_MUL32,     6, 6, 11, launch_sieve_shifted<zorfel_barrett92_gs>},
};
// clang-format on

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
  if (k != nullptr && k->limb_bits == 24) return int192_from_int72(int72{res[3 * i + 3], res[3 * i + 2], res[3 * i + 1]});
  return int192_from_int96(int96{res[3 * i + 3], res[3 * i + 2], res[3 * i + 1]});
}

void result_slot_words(int kernel_id, unsigned __int128 q, unsigned int words[3]) {
  const kernel_info* k = kernel_info_of(kernel_id);
  if (k != nullptr && k->limb_bits == 24) {
    words[0] = static_cast<unsigned int>((q >> 48) & 0xFFFFFFFFu);
    words[1] = static_cast<unsigned int>((q >> 24) & 0xFFFFFF);
    words[2] = static_cast<unsigned int>(q & 0xFFFFFF);
  } else {
    words[0] = static_cast<unsigned int>((q >> 64) & 0xFFFFFFFFu);
    words[1] = static_cast<unsigned int>((q >> 32) & 0xFFFFFFFFu);
    words[2] = static_cast<unsigned int>(q & 0xFFFFFFFFu);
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
