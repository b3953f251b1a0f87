// The candidate-test kernels, one line each. The kernel ids, the kernel table's rows,
// the kernels' declarations and definitions, their launch entries, the host runtime's
// lane entries and the kernel names of the check messages are all generated from this
// list, so a new kernel is one line here and its residue function.
#pragma once

// Kernel id 0: no kernel named, the program chooses one (and no twin in the list below).
constexpr int KERNEL_AUTO = 0;

// ZORFEL_KERNEL_LIST(X) calls X once per kernel, in id order, with
//   id              the kernel id (1, 2, 3, ...: the kernel table is indexed by it)
//   constant        the name of the id in code
//   name            the name text (results lines, the self-test's table of counts)
//   function        the __global__ function
//   kind            its parameter list and sieve:
//                     TABLE24        CPU sieve, 24-bit limbs (k_origin, start power, result slots)
//                     TABLE          CPU sieve, 32-bit limbs
//                     TABLE_SHIFTED  CPU sieve, 32-bit limbs, takes range_shift = bit_min - 63
//                     SIEVE          GPU sieve, 32-bit limbs
//                     SIEVE_SHIFTED  GPU sieve, 32-bit limbs, takes range_shift
//   floor, limit, one_level, twin, preference, preference_cc1, selftest_place
//                   the kernel table's columns bit_min_floor, bit_max_limit, one_level_only,
//                   twin, preference, preference_cc1 and selftest_place (kernel_table.h)
//   test            CPU sieve: the kernel's body (table_kernel_bodies.h), in parentheses,
//                   as a call target over the arithmetic backend A of the place that
//                   calls it; GPU sieve: the residue of one q, the twin's arithmetic
// The automatic choice prefers the narrowest Barrett kernels, which are the fastest where
// they fit; only compute capability 1.x devices get the 24-bit kernel.
// clang-format off
#define ZORFEL_KERNEL_LIST(X)                                                                                                                                                                         \
  X( 1, KERNEL_71BIT_MUL24,        "71bit_mul24",        zorfel_71,           TABLE24,        0, 71, false, KERNEL_AUTO,               0, 3,  3, (mul71_table_body<A>))                               \
  X( 2, KERNEL_75BIT_MUL32,        "75bit_mul32",        zorfel_75,           TABLE,          0, 75, false, KERNEL_75BIT_MUL32_GS,     7, 8,  4, (mul75_table_body<A>))                               \
  X( 3, KERNEL_95BIT_MUL32,        "95bit_mul32",        zorfel_95,           TABLE,          0, 95, false, KERNEL_95BIT_MUL32_GS,     8, 9,  5, (mul95_table_body<A>))                               \
  X( 4, KERNEL_BARRETT76_MUL32,    "barrett76_mul32",    zorfel_barrett76,    TABLE,         64, 76, false, KERNEL_BARRETT76_MUL32_GS, 1, 1, 12, (barrett_table_body<A, BARRETT_DOUBLE_A>))           \
  X( 5, KERNEL_BARRETT77_MUL32,    "barrett77_mul32",    zorfel_barrett77,    TABLE,         64, 77, false, KERNEL_BARRETT77_MUL32_GS, 4, 2, 13, (barrett_table_body<A, BARRETT_DOUBLE_B>))           \
  X( 6, KERNEL_BARRETT79_MUL32,    "barrett79_mul32",    zorfel_barrett79,    TABLE,         64, 79, false, KERNEL_BARRETT79_MUL32_GS, 5, 6, 14, (barrett_table_body<A, BARRETT_FLOAT_STEP>))         \
  X( 7, KERNEL_BARRETT87_MUL32,    "barrett87_mul32",    zorfel_barrett87,    TABLE_SHIFTED, 65, 87, true,  KERNEL_BARRETT87_MUL32_GS, 2, 4, 15, (barrett_shifted_table_body<A, BARRETT_DOUBLE_A>))   \
  X( 8, KERNEL_BARRETT88_MUL32,    "barrett88_mul32",    zorfel_barrett88,    TABLE_SHIFTED, 65, 88, true,  KERNEL_BARRETT88_MUL32_GS, 3, 5, 16, (barrett_shifted_table_body<A, BARRETT_DOUBLE_B>))   \
  X( 9, KERNEL_BARRETT92_MUL32,    "barrett92_mul32",    zorfel_barrett92,    TABLE_SHIFTED, 65, 92, true,  KERNEL_BARRETT92_MUL32_GS, 6, 7, 17, (barrett_shifted_table_body<A, BARRETT_FLOAT_STEP>)) \
  X(10, KERNEL_75BIT_MUL32_GS,     "75bit_mul32_gs",     zorfel_75_gs,        SIEVE,          0, 75, false, KERNEL_75BIT_MUL32,        7, 7,  1, mul75_residue<>)                                     \
  X(11, KERNEL_95BIT_MUL32_GS,     "95bit_mul32_gs",     zorfel_95_gs,        SIEVE,          0, 95, false, KERNEL_95BIT_MUL32,        8, 8,  2, mul95_residue<>)                                     \
  X(12, KERNEL_BARRETT76_MUL32_GS, "barrett76_mul32_gs", zorfel_barrett76_gs, SIEVE,         64, 76, false, KERNEL_BARRETT76_MUL32,    1, 1,  6, barrett76_residue<>)                                 \
  X(13, KERNEL_BARRETT77_MUL32_GS, "barrett77_mul32_gs", zorfel_barrett77_gs, SIEVE,         64, 77, false, KERNEL_BARRETT77_MUL32,    4, 2,  7, barrett77_residue<>)                                 \
  X(14, KERNEL_BARRETT79_MUL32_GS, "barrett79_mul32_gs", zorfel_barrett79_gs, SIEVE,         64, 79, false, KERNEL_BARRETT79_MUL32,    5, 5,  8, barrett79_residue<>)                                 \
  X(15, KERNEL_BARRETT87_MUL32_GS, "barrett87_mul32_gs", zorfel_barrett87_gs, SIEVE_SHIFTED, 65, 87, true,  KERNEL_BARRETT87_MUL32,    2, 3,  9, barrett87_residue<>)                                 \
  X(16, KERNEL_BARRETT88_MUL32_GS, "barrett88_mul32_gs", zorfel_barrett88_gs, SIEVE_SHIFTED, 65, 88, true,  KERNEL_BARRETT88_MUL32,    3, 4, 10, barrett88_residue<>)                                 \
  X(17, KERNEL_BARRETT92_MUL32_GS, "barrett92_mul32_gs", zorfel_barrett92_gs, SIEVE_SHIFTED, 65, 92, true,  KERNEL_BARRETT92_MUL32,    6, 6, 11, barrett92_residue<>)
// clang-format on

// ZORFEL_IF_CPU_SIEVE(kind, ...) is the text after kind for a CPU-sieve kind and nothing
// for a GPU-sieve one; ZORFEL_IF_GPU_SIEVE(kind, ...) the other way round.
#define ZORFEL_IF_CPU_SIEVE(kind, ...) ZORFEL_IF_CPU_SIEVE_##kind(__VA_ARGS__)
#define ZORFEL_IF_GPU_SIEVE(kind, ...) ZORFEL_IF_GPU_SIEVE_##kind(__VA_ARGS__)
#define ZORFEL_IF_CPU_SIEVE_TABLE24(...) __VA_ARGS__
#define ZORFEL_IF_CPU_SIEVE_TABLE(...) __VA_ARGS__
#define ZORFEL_IF_CPU_SIEVE_TABLE_SHIFTED(...) __VA_ARGS__
#define ZORFEL_IF_CPU_SIEVE_SIEVE(...)
#define ZORFEL_IF_CPU_SIEVE_SIEVE_SHIFTED(...)
#define ZORFEL_IF_GPU_SIEVE_TABLE24(...)
#define ZORFEL_IF_GPU_SIEVE_TABLE(...)
#define ZORFEL_IF_GPU_SIEVE_TABLE_SHIFTED(...)
#define ZORFEL_IF_GPU_SIEVE_SIEVE(...) __VA_ARGS__
#define ZORFEL_IF_GPU_SIEVE_SIEVE_SHIFTED(...) __VA_ARGS__

// Kernel ids: 1..9 use the CPU sieve, 10..17 the GPU sieve.
#define ZORFEL_KERNEL_ID_CONSTANT(id, constant, ...) constant = id,
enum kernel_id { ZORFEL_KERNEL_LIST(ZORFEL_KERNEL_ID_CONSTANT) };
#undef ZORFEL_KERNEL_ID_CONSTANT

#define ZORFEL_KERNEL_ONE(...) +1
constexpr int KERNEL_ID_MAX = 0 ZORFEL_KERNEL_LIST(ZORFEL_KERNEL_ONE);
#undef ZORFEL_KERNEL_ONE

// The ids count 1, 2, 3, ... in the list's order, which is the table's.
#define ZORFEL_KERNEL_ID(id, ...) id,
constexpr int kKernelListIds[] = {ZORFEL_KERNEL_LIST(ZORFEL_KERNEL_ID)};
#undef ZORFEL_KERNEL_ID
constexpr bool kernel_list_ids_count_up() {
  for (int i = 0; i < KERNEL_ID_MAX; i++)
    if (kKernelListIds[i] != i + 1) return false;
  return true;
}
static_assert(kernel_list_ids_count_up(), "kernel ids must run 1, 2, 3, ... in the order of the list");
