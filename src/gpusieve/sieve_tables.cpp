// Host-side construction of the GPU sieve's tables (see sieve_tables.h and
// sieve_layout.h for the layout).
#include "gpusieve/sieve_tables.h"

#include <cstdio>
#include <cstdlib>

#include "gpusieve/sieve_layout.h"

// Decides how many rows of primes the sieve uses and packs them into pinfo and rowinfo. A byte
// position and a prime index advance together through the row groups, so each group starts where
// the last one ended. Small primes get plain rows; later groups get one full lead row, then rows
// storing only differences from a reference row. The row counts accepted here make those later
// rows fill whole runs: 27 to 48 rows must be a multiple of 3, so group 3 has 1, 4, ... 22 rows.
bool gpu_sieve_rows_acceptable(int rows) {
  if (rows == 0) return true;
  if (rows >= 1 && rows <= 25) return rows % 3 == 1;
  if (rows >= 27 && rows <= 48) return rows % 3 == 0;
  if (rows >= 49 && rows <= 317) return rows % 4 == 1;
  if (rows >= 318) return rows % 4 == 2;
  return false;
}

int gpu_sieve_adjust_primes(int n0, unsigned int* rows) {
  int d = n0 - GS_FIRST_ROW_INDEX;
  // The negative branch rounds down too, since C++ division truncates toward zero. Negative counts
  // are not acceptable, so the loop climbs to 0 and n is at least 54. For n0 = 10000, d = 9946
  // gives r = 38, raised to 39, so n = 10038, more than was asked for.
  int r = d >= 0 ? d / GS_ROW_ENTRIES : -((-d + GS_ROW_ENTRIES - 1) / GS_ROW_ENTRIES);
  while (!gpu_sieve_rows_acceptable(r)) r++;
  *rows = static_cast<unsigned int>(r);
  return GS_FIRST_ROW_INDEX + GS_ROW_ENTRIES * r;
}

namespace {

// Rows of groups 3, 4 and 5 for R rows (0 when the group is absent).
unsigned int group_rows(unsigned int rows, unsigned int first, unsigned int end) {
  if (rows <= first) return 0;
  return (rows < end ? rows : end) - first;
}

size_t compressed_group_bytes(unsigned int g) { return g == 0 ? 0 : GS_ROW3_BYTES + GS_ROWC_BYTES * (g - 1); }

// Appends one row to the four row arrays of rowinfo.
void add_row(unsigned int* rowinfo, unsigned int row, size_t offset, unsigned int first_prime, unsigned int stride,
             unsigned int mask) {
  rowinfo[GS_ROW_OFFSET_WORD + row] = static_cast<unsigned int>(offset);
  rowinfo[GS_ROW_FIRST_PRIME_WORD + row] = first_prime;
  rowinfo[GS_ROW_STRIDE_WORD + row] = stride;
  rowinfo[GS_ROW_MASK_WORD + row] = mask;
}

// rows counts the lead row as well. delta_max is what fits above the 7 half-gap bits: a shift of
// 18 leaves 14 bits, so 7 for delta and a maximum of 127; shifts of 20 and 24 leave 5 bits and 1
// bit, giving 31 and 1.
struct compressed_group {
  unsigned int first_row;
  unsigned int rows;  // G
  unsigned int shift;
  unsigned int run;
  unsigned int mask;
  unsigned int delta_max;
  bool rounded;  // rounded inverse (groups 4, 5) or ceiling inverse (group 3)
};

unsigned int group_inverse(const compressed_group& g, unsigned int p) {
  return g.rounded ? gpu_sieve_rounded_inverse(p) : gpu_sieve_ceiling_inverse(p);
}

// Writes one group of lead row plus compressed rows at *pos with primes from index *h.
void fill_compressed_group(const compressed_group& g, const unsigned int* prime_list, unsigned int* pinfo,
                           unsigned int* rowinfo, size_t* pos, unsigned int* h) {
  const unsigned int G = g.rows;
  unsigned int* lead = pinfo + *pos / 4;
  add_row(rowinfo, g.first_row, *pos, *h, G, 0);
  for (unsigned int j = 0; j < GS_ROW_ENTRIES; j++) {
    // Primes run down the columns: row t, entry j holds prime *h + G * j + t. Neighbouring rows
    // thus hold neighbouring primes in a column, which keeps the stored differences small.
    const unsigned int p = prime_list[*h + G * j];
    lead[j] = 0;
    lead[GS_ROW_ENTRIES + j] = group_inverse(g, p);
    lead[2 * GS_ROW_ENTRIES + j] = p;
  }
  *pos += GS_ROW3_BYTES;
  const size_t compressed_start = *pos;
  for (unsigned int t = 1; t < G; t++)
    add_row(rowinfo, g.first_row + t, compressed_start + GS_ROWC_BYTES * (t - 1), *h + t, G, g.mask);
  for (unsigned int first = 1; first < G; first += g.run) {
    // The reference is the row just before the run: with runs of 3, rows 1 to 3 refer to row 0 and
    // rows 4 to 6 to row 3.
    const unsigned int ref_row = first - 1;
    for (unsigned int j = 0; j < GS_ROW_ENTRIES; j++) {
      const unsigned int r = prime_list[*h + G * j + ref_row];
      const unsigned int r_inv = group_inverse(g, r);
      for (unsigned int t = first; t < first + g.run && t < G; t++) {
        const unsigned int p = prime_list[*h + G * j + t];
        const unsigned int half_gap = (p - r) / 2;
        // p is larger than r, so its inverse is no larger and the unsigned difference does not
        // wrap.
        const unsigned int delta = r_inv - group_inverse(g, p);
        if (half_gap > 127 || delta > g.delta_max)
          printf("Bad compress: %d, %d, %d\n", static_cast<int>(p), static_cast<int>(half_gap),
                 static_cast<int>(delta));
        // The bits below the shift stay zero for the start position. In group 3, a gap of 6 and a
        // delta of 2 give (2 << 7 | 3) = 259, stored as 259 << 18.
        pinfo[(compressed_start + GS_ROWC_BYTES * (t - 1)) / 4 + j] = ((delta << 7) | half_gap) << g.shift;
      }
    }
  }
  *pos += GS_ROWC_BYTES * (G - 1);
  *h += GS_ROW_ENTRIES * G;
}

}  // namespace

// Must add up to the position gpu_sieve_fill_tables() ends at. For 27 rows: 1024 + 25 * 2048 +
// 3072 + 3072 = 58368.
size_t gpu_sieve_pinfo_bytes(unsigned int rows) {
  size_t s = GS_HEAD_BYTES + GS_ROW1_BYTES * static_cast<size_t>(rows < GS_GROUP1_ROWS ? rows : GS_GROUP1_ROWS);
  if (rows > GS_GROUP2_ROW) s += GS_ROW3_BYTES;
  s += compressed_group_bytes(group_rows(rows, GS_GROUP3_FIRST_ROW, GS_GROUP4_FIRST_ROW));
  s += compressed_group_bytes(group_rows(rows, GS_GROUP4_FIRST_ROW, GS_GROUP5_FIRST_ROW));
  s += compressed_group_bytes(group_rows(rows, GS_GROUP5_FIRST_ROW, ~0u));
  return s;
}

size_t gpu_sieve_pinfo_alloc_bytes(int n) {
  // Three words is the widest entry, so 12 bytes per prime covers the rows. With no rows, n = 54
  // gives only 648 bytes, and the head size applies.
  const size_t b = 12 * static_cast<size_t>(n);
  return b < GS_HEAD_BYTES ? GS_HEAD_BYTES : b;
}

size_t gpu_sieve_rowinfo_bytes(int n) { return 4 * (GS_PRIME_PAIRS_WORD + 2 * static_cast<size_t>(n)); }

// For p = 13 this is 330382099 + 1, just above the exact 330382099.69, so a quotient made with it
// can come out one too large.
unsigned int gpu_sieve_ceiling_inverse(unsigned int p) { return 0xffffffffu / p + 1u; }

unsigned int gpu_sieve_rounded_inverse(unsigned int p) {
  // The result lies 0.5 to 1.5 below the exact 2^32 / p, so here the quotient can come out one too
  // small. gs_offset_in_segment() corrects both cases.
  return static_cast<unsigned int>(4294967296.0 / static_cast<double>(p) - 0.5);
}

size_t gpu_sieve_fill_tables(const unsigned int* prime_list, int n, unsigned int rows, unsigned int* pinfo,
                             unsigned int* rowinfo) {
  size_t pos = GS_HEAD_BYTES;
  unsigned int h = GS_FIRST_ROW_INDEX;
  unsigned int row = 0;
  for (; row < rows && row < GS_GROUP1_ROWS; row++) {
    add_row(rowinfo, row, pos, h, 1, GS_GROUP1_MASK);
    unsigned int* w = pinfo + pos / 4;
    for (unsigned int j = 0; j < GS_ROW_ENTRIES; j++) {
      const unsigned int p = prime_list[h + j];
      // Needs p below 2^16. The last prime here has index 54 + 25 * 256 - 1 = 6453, and 6542
      // primes lie below 2^16.
      w[j] = p << 16;
      w[GS_ROW_ENTRIES + j] = gpu_sieve_ceiling_inverse(p);
    }
    pos += GS_ROW1_BYTES;
    h += GS_ROW_ENTRIES;
  }
  // This row crosses 2^16, so a prime no longer fits above a 16-bit start position and gets a word
  // of its own.
  if (rows > GS_GROUP2_ROW) {
    add_row(rowinfo, GS_GROUP2_ROW, pos, h, 1, 0);
    unsigned int* w = pinfo + pos / 4;
    for (unsigned int j = 0; j < GS_ROW_ENTRIES; j++) {
      const unsigned int p = prime_list[h + j];
      w[j] = 0;
      w[GS_ROW_ENTRIES + j] = gpu_sieve_ceiling_inverse(p);
      w[2 * GS_ROW_ENTRIES + j] = p;
    }
    pos += GS_ROW3_BYTES;
    h += GS_ROW_ENTRIES;
  }
  const compressed_group groups[3] = {
      {GS_GROUP3_FIRST_ROW, group_rows(rows, GS_GROUP3_FIRST_ROW, GS_GROUP4_FIRST_ROW), GS_GROUP3_SHIFT, GS_GROUP3_RUN,
       GS_GROUP3_MASK, 127, false},
      {GS_GROUP4_FIRST_ROW, group_rows(rows, GS_GROUP4_FIRST_ROW, GS_GROUP5_FIRST_ROW), GS_GROUP4_SHIFT, GS_GROUP45_RUN,
       GS_GROUP4_MASK, 31, true},
      {GS_GROUP5_FIRST_ROW, group_rows(rows, GS_GROUP5_FIRST_ROW, ~0u), GS_GROUP5_SHIFT, GS_GROUP45_RUN, GS_GROUP5_MASK,
       1, true},
  };
  for (const compressed_group& g : groups)
    if (g.rows > 0) fill_compressed_group(g, prime_list, pinfo, rowinfo, &pos, &h);
  // Only word 0 of each pair is set; CalcModularInverses supplies word 1. The first five primes, 2
  // to 11, divide 9240 and have no inverse, so their pairs are skipped.
  for (int i = GS_FIRST_SIEVED_INDEX; i < n; i++) rowinfo[GS_PRIME_PAIRS_WORD + 2 * i] = prime_list[i];
  return pos;
}
