// The eight GPU-sieve test kernels, each one residue test inside one body. A block
// first turns its bits into a list of survivor positions in its dynamic share (a count
// per thread, a block-wide prefix sum, then each thread writes its survivors at their
// ranks), and the threads then test the listed candidates one after another. The
// exponent loop is the CPU-sieve counterpart's.
#include "core/block_phases.h"
#include "core/shared_view.h"
#include "kernels/barrett_residue.h"
#include "kernels/generic_residue.h"
#include "kernels/kernel_lanes.h"
#include "kernels/result_buffer.h"
#include "kernels/tf_kernels_device.h"

namespace {

ZORFEL_DEVICE_INLINE unsigned int min_u(unsigned int a, unsigned int b) { return a < b ? a : b; }

// Runs residue(q) for every candidate of the block whose sieve bit is set, in phases:
// each thread counts the survivors of its words, a prefix sum over the block gives
// each thread its first rank, and then, in as many rounds as the list needs, the
// threads write their survivors at their ranks and test the listed candidates. On the
// host the test of a round's list runs as test_list(k_block, list, count), the
// counterpart's body in lanes. Factors go to results, witnesses to the witness region.
template <typename Residue, typename TestList>
ZORFEL_DEVICE_INLINE void for_each_survivor(unsigned int exponent, int96 k_origin, const unsigned int* sieve_words,
                                            unsigned int bits_per_block, unsigned int* results,
                                            const witness_sink& witnesses, Residue residue, TestList test_list) {
  // Inclusive prefix sums of the per-thread survivor counts; a block of THREADS_PER_BLOCK threads
  // holds at most 32768 bits, so 16-bit sums suffice (512 bytes of static share).
  __shared__ unsigned short rank_end_words[THREADS_PER_BLOCK];
  shared_view<unsigned short> rank_end(rank_end_words);
  shared_view<unsigned short> list = dynamic_shared_view<unsigned short>();
  const unsigned int capacity = dynamic_shared_bytes() / sizeof(unsigned short);
  // kept across barriers: the thread's own count and the addend of a scan step
  thread_slot<unsigned short, THREADS_PER_BLOCK> count;
  thread_slot<unsigned short, THREADS_PER_BLOCK> addend;

  const unsigned int words = bits_per_block / 32;
  const unsigned int words_per_thread = (words + THREADS_PER_BLOCK - 1) / THREADS_PER_BLOCK;
  const unsigned int block_first_word = blockIdx.x * words;
  const uint64_t k_block = ((uint64_t{k_origin.d1} << 32) | k_origin.d0) +
                           uint64_t{blockIdx.x} * bits_per_block * static_cast<unsigned int>(CLASS_MODULUS);
  auto first_word = [&](unsigned int t) { return block_first_word + t * words_per_thread; };
  auto end_word = [&](unsigned int t) { return block_first_word + min_u(words, (t + 1) * words_per_thread); };
  auto total = [&]() { return static_cast<unsigned int>(rank_end[THREADS_PER_BLOCK - 1]); };

  // the survivors of thread t whose rank falls into round r go to the list
  auto list_round = [&](unsigned int t, unsigned int r) {
    const unsigned int round_start = r * capacity;
    const unsigned int round_end = round_start + capacity;
    unsigned int rank = rank_end[t] - count[t];
    for (unsigned int w = first_word(t); w < end_word(t) && rank < round_end; w++) {
      unsigned int bits = sieve_words[w];
      while (bits != 0u) {
        const unsigned int bit = static_cast<unsigned int>(__ffs(bits)) - 1u;
        bits &= bits - 1u;
        if (rank >= round_start && rank < round_end)
          list[rank - round_start] = static_cast<unsigned short>((w - block_first_word) * 32u + bit);
        rank++;
      }
    }
  };

  auto count_words = [&](unsigned int t) {
    unsigned int n = 0;
    for (unsigned int w = first_word(t); w < end_word(t); w++) n += __popc(sieve_words[w]);
    count[t] = static_cast<unsigned short>(n);
    rank_end[t] = static_cast<unsigned short>(n);
  };
  // On the host a list that fits the share is written at once (the list phase), so the
  // block needs only its total: the per-thread counts and the scan are for the rounds.
  bool total_only = false;

  block_phases(
      with_block_loop(count_words,
                      [&](unsigned int n) {
                        const unsigned int block_total = count_set_bits_host(sieve_words + block_first_word, words);
                        total_only = block_total <= capacity;
                        if (total_only) {
                          rank_end[THREADS_PER_BLOCK - 1] = static_cast<unsigned short>(block_total);
                          return;
                        }
                        for (unsigned int t = 0; t < n; t++) count_words(t);
                      }),
      // the scan: step s adds the sum 2^s threads back (on the host one running sum)
      with_block_loop(phase_steps<8>(
                          [&](unsigned int t, unsigned int s) {
                            const unsigned int step = 1u << s;
                            addend[t] = t >= step ? rank_end[t - step] : static_cast<unsigned short>(0);
                          },
                          [&](unsigned int t, unsigned int) {
                            rank_end[t] = static_cast<unsigned short>(rank_end[t] + addend[t]);
                          }),
                      [&](unsigned int n) {
                        if (total_only) return;
                        for (unsigned int t = 1; t < n; t++)
                          rank_end[t] = static_cast<unsigned short>(rank_end[t] + rank_end[t - 1]);
                      }),
      phase_rounds([&]() { return (total() + capacity - 1) / capacity; },
                   // the survivors whose rank falls into round r go to the list (on the host, a
                   // list that fits at once in vector lanes)
                   with_block_loop(list_round,
                                   [&](unsigned int n, unsigned int r) {
                                     if (total() <= capacity) {
                                       list_set_bits_host(sieve_words + block_first_word, words,
                                                          dynamic_shared<unsigned short>(), capacity);
                                       return;
                                     }
                                     for (unsigned int t = 0; t < n; t++) list_round(t, r);
                                   }),
                   // thread t tests entries t, t + THREADS_PER_BLOCK, ... of the round's list
                   with_block_loop(
                       [&](unsigned int t, unsigned int r) {
                         const unsigned int in_round = min_u(total() - r * capacity, capacity);
                         for (unsigned int j = t; j < in_round; j += THREADS_PER_BLOCK) {
                           const uint64_t k = k_block + uint64_t{list[j]} * static_cast<unsigned int>(CLASS_MODULUS);
                           const int96 q = candidate_q(exponent, k);
                           const int96 r = residue(q);
                           if (is_one96(r)) record_factor(results, q.d2, q.d1, q.d0);
                           record_witness_if(witnesses, r.d0, r.d1, q);
                         }
                       },
                       [&](unsigned int, unsigned int r) {
                         test_list(k_block, dynamic_shared<unsigned short>(), min_u(total() - r * capacity, capacity));
                       })));
}

}  // namespace

// A GPU-sieve kernel from its residue test and its CPU-sieve counterpart (whose body in
// lanes tests the list on the host), by kind of the kernel list: _SHIFTED for the tests
// that take range_shift.
#define ZORFEL_SIEVE_KERNEL_OF_SIEVE(name, residue, counterpart)                                             \
  __global__ void GS_TEST_KERNEL_BOUNDS name(ZORFEL_PARAMS_OF_SIEVE) {                                       \
    for_each_survivor(                                                                                       \
        exponent, k_origin, sieve_words, bits_per_block, results, witnesses,                                 \
        [&](int96 q) { return residue(q, exponent, low_bits, start_power); },                                \
        [&](uint64_t k_block, const unsigned short* list, unsigned int count) {                              \
          test_list_in_lanes(counterpart, exponent, k_block, list, count, low_bits, start_power, 0, results, \
                             witnesses);                                                                     \
        });                                                                                                  \
  }
#define ZORFEL_SIEVE_KERNEL_OF_SIEVE_SHIFTED(name, residue, counterpart)                                               \
  __global__ void GS_TEST_KERNEL_BOUNDS name(ZORFEL_PARAMS_OF_SIEVE_SHIFTED) {                                         \
    for_each_survivor(                                                                                                 \
        exponent, k_origin, sieve_words, bits_per_block, results, witnesses,                                           \
        [&](int96 q) { return residue(q, exponent, low_bits, start_power, range_shift); },                             \
        [&](uint64_t k_block, const unsigned short* list, unsigned int count) {                                        \
          test_list_in_lanes(counterpart, exponent, k_block, list, count, low_bits, start_power, range_shift, results, \
                             witnesses);                                                                               \
        });                                                                                                            \
  }

// The kernel of each GPU-sieve line of the kernel list.
#define ZORFEL_GPU_SIEVE_KERNEL(id, constant, name, function, kind, floor, limit, one_level, twin, preference, \
                                preference_cc1, selftest_place, residue)                                       \
  ZORFEL_IF_GPU_SIEVE(kind, ZORFEL_SIEVE_KERNEL_OF_##kind(function, residue, twin))
ZORFEL_KERNEL_LIST(ZORFEL_GPU_SIEVE_KERNEL)
