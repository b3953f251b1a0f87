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
#include "sieve/sieve_internal.h"

namespace {

// Bits 0..(SIEVE_SIZE - 1) fill words 0..6035 and bits 0, 1 of word 6036.
constexpr int FULL_WORDS = SIEVE_SIZE / 32;                         // 6036
constexpr int TAIL_BITS = SIEVE_SIZE % 32;                          // 2
constexpr int FAST_SCAN_END = FULL_WORDS * 32;                      // 193152
constexpr int BLOCK_COPY_BYTES = (SIEVE_SIZE + 7) / 8;              // 24145
// The stream passes below write four words at a time, up to word 6039.
constexpr int VECTOR_WORDS = (SIEVE_WORDS + 3) / 4 * 4;              // 6040
constexpr int BLOCK_BUFFER_BYTES = VECTOR_WORDS * 4;                 // 24160
// sieve_bits continues past the block for one more block: a large prime's last hit may
// fall there instead of being skipped (nothing reads those bits).
constexpr int BITS_BUFFER_BYTES = 2 * SIEVE_WORDS * 4;              // 48296
// Indices of 13, 17, 19, 23 in sieve_prime: pre-sieved into the pattern block.
constexpr int PATTERN_FIRST = 4;
constexpr int PATTERN_END = 8;
// The word scan needs this many free table slots (its writes may run ahead).
constexpr int FAST_SCAN_SLACK = 33;

static_assert(SIEVE_SIZE % (2 * 13 * 17 * 19 * 23) == 0, "the pattern must repeat once per block");
static_assert(32 * 1597 < SIEVE_SIZE, "every medium-prime chain must start inside the block");
static_assert(TAIL_BITS == 2, "the chain bounds assume two bits in the last word");
static_assert(1597 + (SIEVE_WORDS + 1596) / 1597 * 1597 < 2 * SIEVE_WORDS, "medium chains must end inside sieve_bits");
static_assert(4095 < SIEVE_WORDS, "the no-op word of a large-prime miss must lie in the block");

int odd_prime_table[ODD_PRIME_TABLE_SIZE];
int sieve_prime[SIEVE_DEPTH_MAX];
int k_init[SIEVE_DEPTH_MAX];
uint32_t* sieve_bits = nullptr;
uint32_t* sieve_pattern = nullptr;
uint32_t bit_mask[32];
uint32_t bit_clear_mask[32];
int byte_bit_list[256][9];
int sieve_cursor = SIEVE_SIZE;

// Four table slots at once (GCC/Clang vector extension: SSE on x86-64, NEON on arm64).
typedef uint32_t uint32x4 __attribute__((vector_size(16)));
uint32x4 load4(const int* from) {
  uint32x4 v;
  memcpy(&v, from, sizeof v);
  return v;
}
void store4(unsigned int* to, uint32x4 v) { memcpy(to, &v, sizeof v); }

bool bit_is_set(const uint32_t* bits, int i) { return (bits[i >> 5] & bit_mask[i & 31]) != 0; }

// The odd primes 3, 5, 7, ... from the first primes (2 dropped).
void build_odd_prime_table() {
  static unsigned int primes[ODD_PRIME_TABLE_SIZE + 1];
  if (first_primes(primes, ODD_PRIME_TABLE_SIZE + 1) != 0) {
    printf("ERROR: the CPU sieve could not allocate the flags of its prime table\n");
    exit(1);
  }
  for (int i = 0; i < ODD_PRIME_TABLE_SIZE; i++) odd_prime_table[i] = static_cast<int>(primes[i + 1]);
}

void build_byte_bit_list() {
  for (int v = 0; v < 256; v++) {
    int count = 0;
    for (int j = 0; j < 9; j++) byte_bit_list[v][j] = 0;
    for (int bit = 0; bit < 8; bit++)
      if (v & (1 << bit)) byte_bit_list[v][count++] = bit;
    byte_bit_list[v][8] = count;
  }
}

uint32_t* allocate_block_buffer(const char* name, int bytes) {
  void* buffer = malloc(bytes);
  if (buffer == nullptr) {
    printf("ERROR: the CPU sieve could not allocate %d bytes for %s\n", bytes, name);
    exit(1);
  }
  memset(buffer, 0, bytes);
  return static_cast<uint32_t*>(buffer);
}

// Picks the first depth odd primes except the exponent and the primes that have the
// form of a factor of M(exponent) (p = 1 mod 2 * exponent and p = +-1 mod 8).
void select_primes(unsigned int exponent, int depth) {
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
    exit(1);
  }
}

// k_init[i] for i = 4..depth-1: the smallest m >= 0 with
// sieve_prime[i] | 2 * exponent * (k_start + m * CLASS_MODULUS) + 1; each entry checked.
void compute_first_hits(unsigned int exponent, uint64_t k_start, int depth) {
  for (int i = PATTERN_FIRST; i < depth; i++) {
    const uint64_t p = static_cast<uint64_t>(sieve_prime[i]);
    const uint64_t exponent_mod = exponent % p;
    const uint64_t ii = (2 * (k_start % p) * exponent_mod) % p;
    const uint64_t jj = (2 * (CLASS_MODULUS % p) * exponent_mod) % p;
    int k;
    if (ii == p - 1)
      k = 0;
    else if (jj == 1)
      k = static_cast<int>(p - 1 - ii);
    else
      k = modular_quotient(static_cast<int>(jj), static_cast<int>(p), static_cast<int>(p - 1 - ii));
    k_init[i] = k;

    const uint64_t check = (exponent * ((k_start + static_cast<uint64_t>(k) * CLASS_MODULUS) % p) * 2) % p;
    if (k < 0 || static_cast<uint64_t>(k) >= p || check != p - 1) {
      printf("calculation of k_init[%d] failed!\n", i);
      printf("  k_start= %llu\n", static_cast<unsigned long long>(k_start));
      printf("  exp= %u\n", exponent);
      printf("  ii= %d\n", static_cast<int>(ii));
      printf("  jj= %d\n", static_cast<int>(jj));
      printf("  k= %d\n", k);
      printf("  p= %d\n", static_cast<int>(p));
      printf("  check= %lld\n", static_cast<long long>(check));
    }
  }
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
// once as a stream covering a period plus a block; a block then ANDs in a window of
// each stream, shifted to its bit offset, four words per vector: one store per
// vector instead of one per hit.
constexpr int STREAM_PRIME_LIMIT = 128;     // primes below this go into streams
constexpr int STREAM_PERIOD_MAX = 40000;    // words of a stream's period at most
constexpr int STREAMS_MAX = 12;             // two primes each at least from 41 on
constexpr int STREAM_WORDS_MAX = STREAM_PERIOD_MAX + VECTOR_WORDS + 1;
static_assert(29 * 31 * 37 <= STREAM_PERIOD_MAX, "the first stream takes three primes");
struct bit_stream {
  uint32_t* words;     // period + VECTOR_WORDS + 1 words
  int period_bits;     // 32 * the product of its primes
  int position;        // bit of the stream at the start of the next block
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
    while (end < SIEVE_SPLIT && sieve_prime[end] < STREAM_PRIME_LIMIT &&
           period * sieve_prime[end] <= STREAM_PERIOD_MAX)
      period *= sieve_prime[end++];
    bit_stream& st = streams[stream_count];
    st.words = stream_pool + stream_count * STREAM_WORDS_MAX;
    st.period_bits = 32 * period;
    st.position = 0;
    const int words = period + VECTOR_WORDS + 1;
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
  for (int t = 0; t < stream_count; t++) {
    bit_stream& st = streams[t];
    const uint32_t* from = st.words + (st.position >> 5);
    const int r = st.position & 31;
    const uint32_t* first = t == 0 ? sieve_pattern : bits;
    for (int w = 0; w < VECTOR_WORDS; w += 4) {
      uint32x4 a, lo, hi;
      memcpy(&a, first + w, sizeof a);
      memcpy(&lo, from + w, sizeof lo);
      memcpy(&hi, from + w + 1, sizeof hi);
      // bit r of word w onwards; the double shift stays defined for r = 0
      a &= (lo >> r) | ((hi << 1) << (31 - r));
      memcpy(bits + w, &a, sizeof a);
    }
    st.position += SIEVE_SIZE % st.period_bits;
    if (st.position >= st.period_bits) st.position -= st.period_bits;
  }
  for (int i = PATTERN_END; i < stream_end; i++) {
    const int p = sieve_prime[i];
    int next = k_init[i] - SIEVE_SIZE % p;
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
    const int steps = (SIEVE_WORDS + p - 1) / p;
    for (int m = 0; m < 32; m++) {
      const int o = s + m * p;
      const uint32_t mask = bit_clear_mask[o & 31];
      uint32_t* w = bits + (o >> 5);
#pragma GCC unroll 4
      for (int j = 0; j < steps; j++) w[j * p] &= mask;
    }
    // First hit of the next block: s - SIEVE_SIZE reduced into 0..p-1.
    int next = s - SIEVE_SIZE % p;
    if (next < 0) next += p;
    k_init[i] = next;
  }
}

// Large primes (indices SIEVE_SPLIT..depth-1) clear single bits. Their first hit s
// lies in 0..p-1, so a prime with n * p <= SIEVE_SIZE < (n + 1) * p hits every block
// n or n + 1 times: n + 1 unconditional clears, the last one below 2 * SIEVE_SIZE and
// so inside sieve_bits, replace a loop whose exit the branch predictor would miss for
// nearly every prime.
constexpr int LARGE_GROUPS = 24;  // primes with more hits per block use a plain loop
static_assert(SIEVE_SIZE / (LARGE_GROUPS + 1) >= 1601, "the first large prime must fall into the plain loop");
// large_group_begin[n]: index of the first selected prime p with (n + 1) * p > SIEVE_SIZE
// (or the depth). Primes [large_group_begin[n], large_group_begin[n - 1]) hit a block
// n or n + 1 times; from large_group_begin[0] on they lie beyond the block.
int large_group_begin[LARGE_GROUPS + 1];

// Clears bit s when keep is all zeros and leaves the block as it is when keep is all
// ones; a miss ANDs all ones into a word that varies with i (the same word every time
// would chain the read-modify-writes).
inline void clear_bit_unless(uint32_t* bits, int s, int i, uint32_t hit) {
  const uint32_t word = ((static_cast<uint32_t>(s) >> 5) & hit) | (static_cast<uint32_t>(i) & 4095 & ~hit);
  bits[word] &= ~((1u << (s & 31)) & hit);
}

// All ones when s lies inside the block, else zero.
inline uint32_t inside_block(int s) { return static_cast<uint32_t>((s - SIEVE_SIZE) >> 31); }

template <int N>
void sieve_large_group(uint32_t* bits, int begin, int end) {
  for (int i = begin; i < end; i++) {
    const int p = sieve_prime[i];
    int s = k_init[i];
#pragma GCC unroll 24
    for (int r = 0; r < N; r++) {
      bits[static_cast<uint32_t>(s) >> 5] &= bit_clear_mask[s & 31];
      s += p;
    }
    bits[static_cast<uint32_t>(s) >> 5] &= bit_clear_mask[s & 31];
    const uint32_t hit = inside_block(s);
    k_init[i] = s + static_cast<int>(static_cast<uint32_t>(p) & hit) - SIEVE_SIZE;
  }
}

template <int N>
void sieve_large_groups(uint32_t* bits) {
  if constexpr (N >= 1) {
    sieve_large_group<N>(bits, large_group_begin[N], large_group_begin[N - 1]);
    sieve_large_groups<N - 1>(bits);
  }
}

void sieve_large_primes(uint32_t* bits, int depth) {
  for (int i = SIEVE_SPLIT; i < large_group_begin[LARGE_GROUPS]; i++) {
    const int p = sieve_prime[i];
    int s = k_init[i];
    while (s < SIEVE_SIZE) {
      bits[static_cast<uint32_t>(s) >> 5] &= bit_clear_mask[s & 31];
      s += p;
    }
    k_init[i] = s - SIEVE_SIZE;
  }
  sieve_large_groups<LARGE_GROUPS>(bits);
  // Primes beyond the block hit it at most once.
  for (int i = large_group_begin[0]; i < depth; i++) {
    const int s = k_init[i];
    const uint32_t hit = inside_block(s);
    clear_bit_unless(bits, s, i, hit);
    k_init[i] = s - SIEVE_SIZE + static_cast<int>(static_cast<uint32_t>(sieve_prime[i]) & hit);
  }
}

// Group boundaries of the large primes for the selected primes (up to depth).
void find_large_groups(int depth) {
  int* const end = sieve_prime + depth;
  for (int n = 0; n <= LARGE_GROUPS; n++) {
    // first prime p with (n + 1) * p > SIEVE_SIZE
    const int* const first = std::upper_bound(sieve_prime + SIEVE_SPLIT, end, SIEVE_SIZE / (n + 1));
    large_group_begin[n] = static_cast<int>(first - sieve_prime);
  }
}

// Sieves the next block of the class into sieve_bits.
void sieve_next_block(int depth) {
  sieve_streams(sieve_bits);
  sieve_medium_primes(sieve_bits);
  sieve_large_primes(sieve_bits, depth);
}

}  // namespace

void cpu_sieve_setup() {
  for (int i = 0; i < 32; i++) {
    bit_mask[i] = 1u << i;
    bit_clear_mask[i] = ~(1u << i);
  }
  sieve_bits = allocate_block_buffer("sieve_bits", BITS_BUFFER_BYTES);
  sieve_pattern = allocate_block_buffer("sieve_pattern", BLOCK_BUFFER_BYTES);
  stream_pool = static_cast<uint32_t*>(malloc(sizeof(uint32_t) * STREAMS_MAX * STREAM_WORDS_MAX));
  if (stream_pool == nullptr) {
    printf("ERROR: the CPU sieve could not allocate its bit streams\n");
    exit(1);
  }
  build_odd_prime_table();
  build_byte_bit_list();
  sieve_cursor = SIEVE_SIZE;
}

void cpu_sieve_release() {
  free(sieve_bits);
  free(sieve_pattern);
  free(stream_pool);
  stream_pool = nullptr;
  sieve_bits = nullptr;
  sieve_pattern = nullptr;
}

void cpu_sieve_start_class(unsigned int exponent, uint64_t k_start, int depth) {
  select_primes(exponent, depth);
  compute_first_hits(exponent, k_start, depth);
  build_pattern();
  build_streams();
  find_large_groups(depth);
  sieve_cursor = SIEVE_SIZE;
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
    // Whole words through the byte table, four table slots per vector store. Eight
    // slots are written per byte; those past its count are overwritten by the next
    // byte or by later entries (the slack keeps them inside the table).
    for (; done < fast_limit && i < FAST_SCAN_END; i += 32) {
      const uint32_t w = bits[i >> 5];
      if (w == 0) continue;
      unsigned int* out = table + done;
      const unsigned int position = base + static_cast<unsigned int>(i);
      for (int j = 0; j < 4; j++) {
        const int* e = byte_bit_list[(w >> (8 * j)) & 255];
        const uint32x4 v = uint32x4{0, 0, 0, 0} + (position + 8 * j);
        store4(out, load4(e) + v);
        store4(out + 4, load4(e + 4) + v);
        out += e[8];
      }
      done = static_cast<int>(out - table);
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
const int (*cpu_sieve_byte_bit_list())[9] { return byte_bit_list; }
const uint32_t* cpu_sieve_block_bits() { return sieve_bits; }
const uint32_t* cpu_sieve_pattern_bits() { return sieve_pattern; }
int cpu_sieve_cursor() { return sieve_cursor; }
