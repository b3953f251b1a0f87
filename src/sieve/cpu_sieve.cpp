// The CPU sieve: module state, set-up, class initialisation, block sieving and
// the extraction of survivors into candidate tables.
//
// Bit i of a block is bit (i mod 32) of word i / 32. In a class starting at k_start,
// bit i of block b stands for k = k_start + (b * SIEVE_SIZE + i) * CLASS_MODULUS; a set
// bit is a k whose q = 2 * k * exponent + 1 no sieve prime divides.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sieve/cpu_sieve.h"

#include "core/primes.h"
#include "sieve/first_hit_hook.h"
#include "sieve/sieve_internal.h"
#include "sieve/sieve_simd.h"

namespace {

// Bits 0..(SIEVE_SIZE - 1) fill FULL_WORDS whole words and TAIL_BITS bits of the next.
constexpr int FULL_WORDS = SIEVE_SIZE / 32;
constexpr int TAIL_BITS = SIEVE_SIZE % 32;
constexpr int FAST_SCAN_END = FULL_WORDS * 32;
constexpr int BLOCK_COPY_BYTES = (SIEVE_SIZE + 7) / 8;
// The stream pass writes whole vectors, VECTOR_WORDS words from the block's start.
constexpr int VECTOR_WORDS = SIMD_BLOCK_WORDS;
constexpr int BLOCK_BUFFER_BYTES = VECTOR_WORDS * 4;
// sieve_bits continues past the block for one more block: a large prime's last hit may
// fall there instead of being skipped (nothing reads those bits).
constexpr int BITS_BUFFER_BYTES = 2 * SIEVE_WORDS * 4;
// Indices of 13, 17, 19, 23 in sieve_prime: pre-sieved into the pattern block.
constexpr int PATTERN_FIRST = 4;
constexpr int PATTERN_END = 8;
// The word scan needs this many free table slots (its writes may run ahead).
constexpr int FAST_SCAN_SLACK = 33;

// Odd prime number n (0: 3), found by trial division, for the bounds below.
constexpr int nth_odd_prime(int n) {
  int p = 1;
  for (int found = -1; found < n;) {
    p += 2;
    bool prime = true;
    for (int d = 3; d * d <= p && prime; d += 2) prime = p % d != 0;
    if (prime) found++;
  }
  return p;
}
// The largest medium prime: below the split sieve_prime holds the odd primes in order,
// since the exponent and the primes of a factor's form all lie far above them.
constexpr int MEDIUM_PRIME_MAX = nth_odd_prime(SIEVE_SPLIT - 1);

static_assert(SIEVE_SIZE % (2 * 13 * 17 * 19 * 23) == 0, "the pattern must repeat once per block");
static_assert(32 * MEDIUM_PRIME_MAX < SIEVE_SIZE, "every medium-prime chain must start inside the block");
static_assert(TAIL_BITS == 2, "the chain bounds assume two bits in the last word");
static_assert(MEDIUM_PRIME_MAX + (SIEVE_WORDS + MEDIUM_PRIME_MAX - 1) / MEDIUM_PRIME_MAX * MEDIUM_PRIME_MAX <
                  2 * SIEVE_WORDS,
              "medium chains must end inside sieve_bits");
static_assert(SIMD_BLOCK_WORDS >= SIEVE_WORDS && SIMD_BLOCK_WORDS - SIMD_LANES_MAX < SIEVE_WORDS,
              "the stream pass must cover the block in whole vectors");
static_assert(VECTOR_WORDS * 4 <= BITS_BUFFER_BYTES, "the stream pass must end inside sieve_bits");

int odd_prime_table[ODD_PRIME_TABLE_SIZE];
int sieve_prime[SIEVE_DEPTH_MAX];
int k_init[SIEVE_DEPTH_MAX];
int block_quotient[SIEVE_DEPTH_MAX];  // SIEVE_SIZE / sieve_prime[i] from index PATTERN_END on
int chain_steps[SIEVE_SPLIT];         // steps of a medium prime's chains: SIEVE_WORDS / p rounded up
uint32_t* sieve_bits = nullptr;
uint32_t* sieve_pattern = nullptr;
uint32_t bit_mask[32];
uint32_t bit_clear_mask[32];
int sieve_cursor = SIEVE_SIZE;

bool bit_is_set(const uint32_t* bits, int i) { return (bits[i >> 5] & bit_mask[i & 31]) != 0; }

// The odd primes 3, 5, 7, ... from the first primes (2 dropped). False after printing
// why when the prime search could not allocate its flags.
bool build_odd_prime_table() {
  static unsigned int primes[ODD_PRIME_TABLE_SIZE + 1];
  if (first_primes(primes, ODD_PRIME_TABLE_SIZE + 1) != 0) {
    printf("ERROR: the CPU sieve could not allocate the flags of its prime table\n");
    return false;
  }
  for (int i = 0; i < ODD_PRIME_TABLE_SIZE; i++) odd_prime_table[i] = static_cast<int>(primes[i + 1]);
  return true;
}

// A zeroed buffer of `bytes`, or null after printing the ERROR line that names it.
uint32_t* allocate_block_buffer(const char* name, int bytes) {
  void* buffer = malloc(bytes);
  if (buffer == nullptr) {
    printf("ERROR: the CPU sieve could not allocate %d bytes for %s\n", bytes, name);
    return nullptr;
  }
  memset(buffer, 0, bytes);
  return static_cast<uint32_t*>(buffer);
}

// Picks the first depth odd primes except the exponent and the primes that have the
// form of a factor of M(exponent) (p = 1 mod 2 * exponent and p = +-1 mod 8). False
// after printing the ERROR line when the odd-prime table holds too few of them.
bool select_primes(unsigned int exponent, int depth) {
  const uint64_t two_exponent = 2 * static_cast<uint64_t>(exponent);
  int selected = 0;
  for (int t = 0; t < ODD_PRIME_TABLE_SIZE && selected < depth; t++) {
    const int p = odd_prime_table[t];
    if (static_cast<unsigned int>(p) == exponent) continue;
    const int mod8 = p & 7;
    if (static_cast<uint64_t>(p) % two_exponent == 1 && (mod8 == 1 || mod8 == 7)) continue;
    sieve_prime[selected++] = p;
  }
  if (selected < depth) {
    printf("ERROR: SIEVE_PRIMES_EXTRA is too small, contact the author!\n");
    return false;
  }
  return true;
}

// The residues a first hit is solved from, mod p: ii = 2 * exponent * k_start and
// jj = 2 * exponent * CLASS_MODULUS.
struct first_hit_terms {
  uint64_t ii;
  uint64_t jj;
};

first_hit_terms first_hit_terms_of(unsigned int exponent, uint64_t k_start, uint64_t p) {
  const uint64_t exponent_mod = exponent % p;
  return {(2 * (k_start % p) * exponent_mod) % p, (2 * (CLASS_MODULUS % p) * exponent_mod) % p};
}

// k_init[i] for i = 4..depth-1: the smallest m >= 0 with
// sieve_prime[i] | 2 * exponent * (k_start + m * CLASS_MODULUS) + 1.
void compute_first_hits(unsigned int exponent, uint64_t k_start, int depth) {
  for (int i = PATTERN_FIRST; i < depth; i++) {
    const uint64_t p = static_cast<uint64_t>(sieve_prime[i]);
    const first_hit_terms t = first_hit_terms_of(exponent, k_start, p);
    int k;
    if (t.ii == p - 1)
      k = 0;
    else if (t.jj == 1)
      k = static_cast<int>(p - 1 - t.ii);
    else
      k = modular_quotient(static_cast<int>(t.jj), static_cast<int>(p), static_cast<int>(p - 1 - t.ii));
    k_init[i] = k;
  }
}

// Checks k_init[4..depth-1] against their definition and prints every one that fails.
// Returns whether all of them hold.
bool check_first_hits(unsigned int exponent, uint64_t k_start, int depth) {
  bool all_hold = true;
  for (int i = PATTERN_FIRST; i < depth; i++) {
    const uint64_t p = static_cast<uint64_t>(sieve_prime[i]);
    const int k = k_init[i];
    const uint64_t check = (exponent * ((k_start + static_cast<uint64_t>(k) * CLASS_MODULUS) % p) * 2) % p;
    if (k >= 0 && static_cast<uint64_t>(k) < p && check == p - 1) continue;
    all_hold = false;
    const first_hit_terms t = first_hit_terms_of(exponent, k_start, p);
    printf("calculation of k_init[%d] failed!\n", i);
    printf("  k_start= %llu\n", static_cast<unsigned long long>(k_start));
    printf("  exp= %u\n", exponent);
    printf("  ii= %d\n", static_cast<int>(t.ii));
    printf("  jj= %d\n", static_cast<int>(t.jj));
    printf("  k= %d\n", k);
    printf("  p= %d\n", static_cast<int>(p));
    printf("  check= %lld\n", static_cast<long long>(check));
  }
  return all_hold;
}

// The block after sieving with 13, 17, 19 and 23; the same for every block of the class.
void build_pattern() {
  for (int w = 0; w < FULL_WORDS; w++) sieve_pattern[w] = 0xFFFFFFFFu;
  sieve_pattern[FULL_WORDS] |= (1u << TAIL_BITS) - 1;
  for (int i = PATTERN_FIRST; i < PATTERN_END; i++) {
    const int p = sieve_prime[i];
    for (int b = k_init[i]; b < SIEVE_SIZE; b += p) sieve_pattern[b >> 5] &= bit_clear_mask[b & 31];
  }
}

// The smallest medium primes hit nearly every word. Their bits, two or three primes
// together, repeat every product-of-the-primes words, so per class they are laid out
// once as a stream covering a period plus a vector; a block then ANDs in a window of
// each stream, shifted to its bit offset and wrapping round the period, a vector of
// words at a time: one store per vector and pass instead of one per hit.
// Below 200 a stream of two primes costs less than their hits (bench/sieve); from 211
// on two primes no longer fit a period, and one alone costs more than its hits.
constexpr int STREAM_PRIME_LIMIT = 200;   // primes below this go into streams
constexpr int STREAM_PERIOD_MAX = 40000;  // words of a stream's period at most
// The streams build_streams() makes of the primes from index PATTERN_END below
// STREAM_PRIME_LIMIT, each taking primes while their product stays within the period.
constexpr int streams_needed() {
  int streams = 0;
  for (int i = PATTERN_END; nth_odd_prime(i) < STREAM_PRIME_LIMIT; streams++)
    for (int period = 1; nth_odd_prime(i) < STREAM_PRIME_LIMIT && period * nth_odd_prime(i) <= STREAM_PERIOD_MAX;)
      period *= nth_odd_prime(i++);
  return streams;
}
constexpr int STREAMS_MAX = streams_needed();
constexpr int STREAM_WORDS_MAX = STREAM_PERIOD_MAX + SIMD_LANES_MAX + 1;
static_assert(nth_odd_prime(PATTERN_END) * nth_odd_prime(PATTERN_END + 1) * nth_odd_prime(PATTERN_END + 2) <=
                  STREAM_PERIOD_MAX,
              "the first stream takes three primes");

struct bit_stream {
  uint32_t* words;  // period + SIMD_LANES_MAX + 1 words
  int period_bits;  // 32 * the product of its primes
  int position;     // bit of the stream at the start of the next block
};
bit_stream streams[STREAMS_MAX];
int stream_count = 0;
int stream_end = PATTERN_END;  // index of the first prime sieved in chains
uint32_t* stream_pool = nullptr;

// Groups the selected primes from index PATTERN_END below STREAM_PRIME_LIMIT into
// streams and lays them out; k_init holds the first hits of the class.
void build_streams() {
  stream_count = 0;
  int i = PATTERN_END;
  while (i < SIEVE_SPLIT && sieve_prime[i] < STREAM_PRIME_LIMIT && stream_count < STREAMS_MAX) {
    int end = i;
    int period = 1;
    while (end < SIEVE_SPLIT && sieve_prime[end] < STREAM_PRIME_LIMIT && period * sieve_prime[end] <= STREAM_PERIOD_MAX)
      period *= sieve_prime[end++];
    bit_stream& st = streams[stream_count];
    st.words = stream_pool + stream_count * STREAM_WORDS_MAX;
    st.period_bits = 32 * period;
    st.position = 0;
    const int words = period + SIMD_LANES_MAX + 1;
    for (int w = 0; w < words; w++) st.words[w] = 0xFFFFFFFFu;
    for (int j = i; j < end; j++) {
      const int p = sieve_prime[j];
      for (int b = k_init[j]; b < 32 * words; b += p) st.words[b >> 5] &= bit_clear_mask[b & 31];
    }
    stream_count++;
    i = end;
  }
  stream_end = i;
}

// sieve_bits = the pattern block AND a window of every stream; then the streams'
// positions and their primes' first hits move on by a block.
void sieve_streams(uint32_t* bits) {
  if (stream_count == 0) {
    memcpy(bits, sieve_pattern, BLOCK_COPY_BYTES);
    return;
  }
  const uint32_t* words[STREAMS_MAX];
  int periods[STREAMS_MAX];
  int positions[STREAMS_MAX];
  for (int t = 0; t < stream_count; t++) {
    words[t] = streams[t].words;
    periods[t] = streams[t].period_bits / 32;
    positions[t] = streams[t].position;
  }
  sieve_and_streams(sieve_pattern, words, periods, positions, stream_count, bits);
  for (int t = 0; t < stream_count; t++) {
    bit_stream& st = streams[t];
    st.position += SIEVE_SIZE % st.period_bits;
    if (st.position >= st.period_bits) st.position -= st.period_bits;
  }
  for (int i = PATTERN_END; i < stream_end; i++) {
    const int p = sieve_prime[i];
    int next = k_init[i] - (SIEVE_SIZE - block_quotient[i] * p);
    if (next < 0) next += p;
    k_init[i] = next;
  }
}

// Medium primes (indices stream_end..SIEVE_SPLIT-1; 23 at index 7 is in the pattern already
// and its first hit repeats every block): 32 chains per prime, each a fixed mask
// ANDed into every p-th word. All 32 chains of a prime run the same number of steps,
// enough for the chain that starts at word 0; the others run past the block into the
// spare words of sieve_bits. A trip count that varies from chain to chain would make
// nearly every chain's loop exit a mispredicted branch.
void sieve_medium_primes(uint32_t* bits) {
  for (int i = stream_end; i < SIEVE_SPLIT; i++) {
    const int p = sieve_prime[i];
    const int s = k_init[i];
    const int steps = chain_steps[i];
    for (int m = 0; m < 32; m++) {
      const int o = s + m * p;
      const uint32_t mask = bit_clear_mask[o & 31];
      uint32_t* w = bits + (o >> 5);
#pragma GCC unroll 4
      for (int j = 0; j < steps; j++) w[j * p] &= mask;
    }
    // First hit of the next block: s - SIEVE_SIZE reduced into 0..p-1.
    int next = s - (SIEVE_SIZE - block_quotient[i] * p);
    if (next < 0) next += p;
    k_init[i] = next;
  }
}

// Large primes (indices SIEVE_SPLIT..depth-1) clear single bits, a vector of primes
// at a time (sieve_simd.cpp); the few primes past the last whole vector one by one.
void sieve_large_primes(uint32_t* bits, int depth) {
  const int rest = sieve_large_primes_simd(bits, sieve_prime, block_quotient, k_init, SIEVE_SPLIT, depth, SIEVE_SIZE);
  for (int i = rest; i < depth; i++) {
    const int p = sieve_prime[i];
    int s = k_init[i];
    for (; s < SIEVE_SIZE; s += p) bits[s >> 5] &= bit_clear_mask[s & 31];
    k_init[i] = s - SIEVE_SIZE;
  }
}

// Sieves the next block of the class into sieve_bits.
void sieve_next_block(int depth) {
  sieve_streams(sieve_bits);
  sieve_medium_primes(sieve_bits);
  sieve_large_primes(sieve_bits, depth);
}

}  // namespace

bool cpu_sieve_setup() {
  for (int i = 0; i < 32; i++) {
    bit_mask[i] = 1u << i;
    bit_clear_mask[i] = ~(1u << i);
  }
  sieve_bits = allocate_block_buffer("sieve_bits", BITS_BUFFER_BYTES);
  if (sieve_bits == nullptr) return false;
  sieve_pattern = allocate_block_buffer("sieve_pattern", BLOCK_BUFFER_BYTES);
  if (sieve_pattern == nullptr) return false;
  stream_pool = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * STREAMS_MAX * STREAM_WORDS_MAX));
  if (stream_pool == nullptr) {
    printf("ERROR: the CPU sieve could not allocate its bit streams\n");
    return false;
  }
  if (!build_odd_prime_table()) return false;
  sieve_cursor = SIEVE_SIZE;
  return true;
}

void cpu_sieve_release() {
  free(sieve_bits);
  free(sieve_pattern);
  free(stream_pool);
  stream_pool = nullptr;
  sieve_bits = nullptr;
  sieve_pattern = nullptr;
}

sieve_start_result cpu_sieve_start_class(unsigned int exponent, uint64_t k_start, int depth) {
  if (!select_primes(exponent, depth)) return sieve_start_result::prime_table_exhausted;
  compute_first_hits(exponent, k_start, depth);
  after_first_hits(exponent, k_start, k_init, PATTERN_FIRST, depth);
  if (!check_first_hits(exponent, k_start, depth)) return sieve_start_result::first_hit_check_failed;
  build_pattern();
  // Per block these would cost a division per prime.
  for (int i = PATTERN_END; i < depth; i++) block_quotient[i] = SIEVE_SIZE / sieve_prime[i];
  for (int i = PATTERN_END; i < SIEVE_SPLIT; i++) chain_steps[i] = (SIEVE_WORDS + sieve_prime[i] - 1) / sieve_prime[i];
  build_streams();
  sieve_cursor = SIEVE_SIZE;
  return sieve_start_result::ok;
}

void cpu_sieve_fill(int count, unsigned int* table, int depth) {
  const uint32_t* bits = sieve_bits;
  int done = 0;
  int i;
  unsigned int base;  // table value of block position 0; wraps below 0 for a resumed start
  if (sieve_cursor < SIEVE_SIZE) {
    i = sieve_cursor;
    base = 0u - static_cast<unsigned int>(sieve_cursor);
  } else {
    sieve_next_block(depth);
    i = 0;
    base = 0;
  }
  const int fast_limit = count - FAST_SCAN_SLACK;
  for (;;) {
    // Single bits up to the next word boundary.
    for (; (i & 31) != 0 && i < SIEVE_SIZE; i++) {
      if (bit_is_set(bits, i)) {
        table[done++] = base + i;
        if (done == count) {
          sieve_cursor = i + 1;
          return;
        }
      }
    }
    // Whole words by the vector scan; it may write up to 31 slots past its entries,
    // which the slack keeps inside the table.
    if (i < FAST_SCAN_END) {
      int word;
      done += sieve_scan_words(bits, i >> 5, FULL_WORDS, base + static_cast<unsigned int>(i), fast_limit - done,
                               table + done, &word);
      i = word * 32;
    }
    // The rest of the block, or the last few entries, one bit at a time.
    for (; i < SIEVE_SIZE; i++) {
      if (bit_is_set(bits, i)) {
        table[done++] = base + i;
        if (done == count) {
          sieve_cursor = i + 1;
          return;
        }
      }
    }
    base += SIEVE_SIZE;
    sieve_next_block(depth);
    i = 0;
  }
}

const int* cpu_sieve_odd_prime_table() { return odd_prime_table; }
const int* cpu_sieve_selected_primes() { return sieve_prime; }
const int* cpu_sieve_k_init() { return k_init; }
const uint32_t* cpu_sieve_bit_mask() { return bit_mask; }
const uint32_t* cpu_sieve_bit_clear_mask() { return bit_clear_mask; }
const uint32_t* cpu_sieve_block_bits() { return sieve_bits; }
const uint32_t* cpu_sieve_pattern_bits() { return sieve_pattern; }
int cpu_sieve_cursor() { return sieve_cursor; }
