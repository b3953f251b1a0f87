// Tests of the host-side GPU sieve tables: adjustment of the prime count, the prime
// list, table sizes, group shapes, and a full decode of pinfo/rowinfo back to primes
// and inverses for a spread of row counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/primes.h"
#include "gpusieve/sieve_layout.h"
#include "gpusieve/sieve_tables.h"

namespace {

// First n primes by trial division (independent of the sieve under test).
std::vector<unsigned int> reference_primes(int n) {
  std::vector<unsigned int> primes;
  for (unsigned int c = 2; static_cast<int>(primes.size()) < n; c++) {
    bool prime = true;
    for (unsigned int p : primes) {
      if (p * p > c) break;
      if (c % p == 0) {
        prime = false;
        break;
      }
    }
    if (prime) primes.push_back(c);
  }
  return primes;
}

// The prime list for the largest permitted count; shorter lists are its prefixes.
const std::vector<unsigned int>& largest_prime_list() {
  static std::vector<unsigned int> list = [] {
    std::vector<unsigned int> l(1075766);
    EXPECT_EQ(first_primes(l.data(), static_cast<int>(l.size())), 0);
    return l;
  }();
  return list;
}

struct tables {
  std::vector<unsigned int> pinfo, rowinfo;
  size_t bytes;
  std::string printed;
};

tables build_tables(unsigned int rows) {
  const int n = GS_FIRST_ROW_INDEX + GS_ROW_ENTRIES * static_cast<int>(rows);
  tables t;
  t.pinfo.assign(gpu_sieve_pinfo_alloc_bytes(n) / 4, 0);
  t.rowinfo.assign(gpu_sieve_rowinfo_bytes(n) / 4, 0);
  testing::internal::CaptureStdout();
  t.bytes = gpu_sieve_fill_tables(largest_prime_list().data(), n, rows, t.pinfo.data(), t.rowinfo.data());
  t.printed = testing::internal::GetCapturedStdout();
  return t;
}

// Largest fields met while decoding the compressed rows of groups 3, 4 and 5.
struct decode_maxima {
  unsigned int half_gap = 0;
  unsigned int delta[3] = {0, 0, 0};
};

// Independent group description: row range, entry form and compressed fields.
struct group_shape {
  unsigned int first, end;  // rows [first, end)
  int form;                 // 1: p << 16 + inverse, 3: three words (+ compressed rows)
  unsigned int mask, shift, run;
  bool rounded;
};

unsigned int expected_inverse(unsigned int p, bool rounded) {
  if (rounded) return static_cast<unsigned int>(std::floor(4294967296.0 / p - 0.5));
  return static_cast<unsigned int>(0xffffffffull / p + 1);
}

// Decodes every row of the tables and checks it against the prime list; fills maxima.
void decode_and_check(const tables& t, unsigned int R, decode_maxima* maxima) {
  const int n = GS_FIRST_ROW_INDEX + GS_ROW_ENTRIES * static_cast<int>(R);
  const std::vector<unsigned int>& primes = largest_prime_list();
  const group_shape shapes[5] = {
      {0, std::min(R, 25u), 1, 0xffff0000u, 0, 1, false},
      {25, R > 25 ? 26u : 25u, 3, 0, 0, 1, false},
      {26, std::max(26u, std::min(R, 48u)), 3, 0xfffc0000u, 18, 3, false},
      {48, std::max(48u, std::min(R, 317u)), 3, 0xfff00000u, 20, 4, true},
      {317, std::max(317u, R), 3, 0xff000000u, 24, 4, true},
  };
  const unsigned int* row_offset = t.rowinfo.data() + 0;
  const unsigned int* row_first = t.rowinfo.data() + 4224;
  const unsigned int* row_stride = t.rowinfo.data() + 8448;
  const unsigned int* row_mask = t.rowinfo.data() + 12672;
  const unsigned int* pairs = t.rowinfo.data() + 16896;

  for (unsigned int w = 0; w < 256; w++) ASSERT_EQ(t.pinfo[w], 0u) << "head word " << w;
  size_t pos = 1024;
  unsigned int h = 54;
  for (int gi = 0; gi < 5; gi++) {
    const group_shape& g = shapes[gi];
    const unsigned int G = g.end - g.first;
    if (G == 0) continue;
    const unsigned int stride = gi < 2 ? 1 : G;
    if (g.form == 1) {
      for (unsigned int r = g.first; r < g.end; r++) {
        ASSERT_EQ(row_offset[r], pos);
        ASSERT_EQ(row_first[r], h);
        ASSERT_EQ(row_stride[r], 1u);
        ASSERT_EQ(row_mask[r], g.mask);
        for (unsigned int j = 0; j < 256; j++) {
          const unsigned int p = primes[h + j];
          ASSERT_EQ(t.pinfo[pos / 4 + j], p << 16) << "row " << r << " entry " << j;
          ASSERT_EQ(t.pinfo[pos / 4 + 256 + j], expected_inverse(p, false)) << "row " << r << " entry " << j;
        }
        pos += 2048;
        h += 256;
      }
      continue;
    }
    // Lead (or group-2) row: three words per entry.
    ASSERT_EQ(row_offset[g.first], pos);
    ASSERT_EQ(row_first[g.first], h);
    ASSERT_EQ(row_stride[g.first], stride);
    ASSERT_EQ(row_mask[g.first], 0u);
    std::vector<unsigned int> col_p(256), col_inv(256);
    for (unsigned int j = 0; j < 256; j++) {
      const unsigned int p = primes[h + stride * j];
      ASSERT_EQ(t.pinfo[pos / 4 + j], 0u);
      ASSERT_EQ(t.pinfo[pos / 4 + 256 + j], expected_inverse(p, g.rounded)) << "lead row " << g.first;
      ASSERT_EQ(t.pinfo[pos / 4 + 512 + j], p);
      col_p[j] = p;
      col_inv[j] = t.pinfo[pos / 4 + 256 + j];
    }
    pos += 3072;
    // Compressed rows: rebuild every column from its reference row.
    std::vector<unsigned int> ref_p = col_p, ref_inv = col_inv;
    for (unsigned int tr = 1; tr < G; tr++) {
      const unsigned int r = g.first + tr;
      ASSERT_EQ(row_offset[r], pos);
      ASSERT_EQ(row_first[r], h + tr);
      ASSERT_EQ(row_stride[r], G);
      ASSERT_EQ(row_mask[r], g.mask);
      for (unsigned int j = 0; j < 256; j++) {
        const unsigned int w = t.pinfo[pos / 4 + j];
        ASSERT_EQ(w & ~g.mask, 0u) << "low bits of row " << r;
        const unsigned int half_gap = (w >> g.shift) & 127;
        const unsigned int delta = w >> (g.shift + 7);
        const unsigned int p = ref_p[j] + 2 * half_gap;
        const unsigned int inv = ref_inv[j] - delta;
        ASSERT_EQ(p, primes[h + G * j + tr]) << "row " << r << " column " << j;
        ASSERT_EQ(inv, expected_inverse(p, g.rounded)) << "row " << r << " column " << j;
        maxima->half_gap = std::max(maxima->half_gap, half_gap);
        maxima->delta[gi - 2] = std::max(maxima->delta[gi - 2], delta);
        col_p[j] = p;
        col_inv[j] = inv;
      }
      if (tr % g.run == 0) {
        ref_p = col_p;
        ref_inv = col_inv;
      }
      pos += 1024;
    }
    h += 256 * G;
  }
  ASSERT_EQ(static_cast<int>(h), n);
  ASSERT_EQ(t.bytes, pos);
  ASSERT_EQ(gpu_sieve_pinfo_bytes(R), pos);
  for (unsigned int w = pos / 4; w < t.pinfo.size(); w++) ASSERT_EQ(t.pinfo[w], 0u) << "beyond S";
  for (unsigned int r = R; r < 4224; r++)
    ASSERT_TRUE(row_offset[r] == 0 && row_first[r] == 0 && row_stride[r] == 0 && row_mask[r] == 0) << r;
  for (int i = 0; i < n; i++) {
    ASSERT_EQ(pairs[2 * i], i >= 5 ? primes[i] : 0u) << "pair " << i;
    ASSERT_EQ(pairs[2 * i + 1], 0u) << "pair " << i;
  }
}

struct adjust_case {
  int setting;
  int adjusted;
  unsigned int rows;
};

TEST(GpuSieveAdjust, Examples) {
  const adjust_case cases[] = {
      {0, 54, 0},
      {53, 54, 0},
      {309, 54, 0},
      {310, 310, 1},
      {5000, 4918, 19},
      {6709, 6454, 25},
      {6710, 6966, 27},
      {82486, 82486, 322},
      {100000, 99894, 390},
      {200000, 200246, 782},
      {1075000, 1075766, 4202},
  };
  for (const adjust_case& c : cases) {
    unsigned int rows = 12345;
    EXPECT_EQ(gpu_sieve_adjust_primes(c.setting, &rows), c.adjusted) << c.setting;
    EXPECT_EQ(rows, c.rows) << c.setting;
  }
  for (int n0 = 0; n0 <= 309; n0++) {
    unsigned int rows = 1;
    EXPECT_EQ(gpu_sieve_adjust_primes(n0, &rows), 54) << n0;
    EXPECT_EQ(rows, 0u) << n0;
  }
}

// Every acceptable row count leaves whole runs of compressed rows in each group, and
// the adjustment never lands on a refused count.
TEST(GpuSieveAdjust, AcceptedCountsFillWholeRuns) {
  for (int R = 0; R <= 4202; R++) {
    if (!gpu_sieve_rows_acceptable(R)) continue;
    const int g1 = std::min(R, 25);
    const int g3 = std::max(0, std::min(R, 48) - 26);
    const int g4 = std::max(0, std::min(R, 317) - 48);
    const int g5 = std::max(0, R - 317);
    EXPECT_TRUE(R == 0 || g1 % 3 == 1) << R;
    EXPECT_NE(R, 26);
    EXPECT_TRUE(g3 == 0 || g3 % 3 == 1) << R;
    EXPECT_TRUE(g4 == 0 || g4 % 4 == 1) << R;
    EXPECT_TRUE(g5 == 0 || g5 % 4 == 1) << R;
  }
  for (int n0 = 0; n0 <= 1075000; n0 += 997) {
    unsigned int rows;
    const int n = gpu_sieve_adjust_primes(n0, &rows);
    EXPECT_TRUE(gpu_sieve_rows_acceptable(static_cast<int>(rows))) << n0;
    EXPECT_GT(n + 256, n0) << "adjustment rounds down at most one row";
  }
}

TEST(FirstPrimes, MatchTrialDivision) {
  const std::vector<unsigned int>& list = largest_prime_list();
  const std::vector<unsigned int> ref = reference_primes(82486);
  for (size_t i = 0; i < ref.size(); i++) ASSERT_EQ(list[i], ref[i]) << i;
  EXPECT_EQ(list[5], 13u);
  EXPECT_EQ(list[53], 251u);
  EXPECT_EQ(list[54], 257u);
  EXPECT_EQ(list[82485] + 1, 1055144u);
  EXPECT_EQ(list[1075765] + 1, 16742238u);
  for (size_t i = 1; i < list.size(); i++) ASSERT_LT(list[i - 1], list[i]);

  std::vector<unsigned int> small(54);
  ASSERT_EQ(first_primes(small.data(), 54), 0);
  EXPECT_EQ(small.back() + 1, 252u);
  for (int i = 0; i < 54; i++) EXPECT_EQ(small[i], ref[i]);
}

TEST(GpuSieveTables, Sizes) {
  EXPECT_EQ(gpu_sieve_pinfo_bytes(0), 1024u);
  EXPECT_EQ(gpu_sieve_pinfo_bytes(322), 364544u);
  EXPECT_EQ(gpu_sieve_pinfo_bytes(4202), 4337664u);
  EXPECT_EQ(gpu_sieve_rowinfo_bytes(82486), 727472u);
  EXPECT_EQ(gpu_sieve_pinfo_alloc_bytes(54), 1024u);
  for (unsigned int R = 0; R <= 4202; R++) {
    if (!gpu_sieve_rows_acceptable(static_cast<int>(R))) continue;
    ASSERT_LE(gpu_sieve_pinfo_bytes(R), gpu_sieve_pinfo_alloc_bytes(54 + 256 * static_cast<int>(R))) << R;
  }
}

// Shapes at the edges of groups 3, 4 and 5: a group made of its lead row alone.
TEST(GpuSieveTables, GroupShapesAtGroupStarts) {
  struct shape_case {
    unsigned int rows;
    unsigned int lead_row;     // the one-row group's lead
    unsigned int prev_stride;  // row stride of the row before it
    size_t bytes;
  };
  const shape_case cases[] = {
      {27, 26, 1, 1024 + 25 * 2048 + 3072 + 3072},
      {49, 48, 22, 1024 + 25 * 2048 + 3072 + 3072 + 21 * 1024 + 3072},
      {318, 317, 269, 1024 + 25 * 2048 + 3072 + (3072 + 21 * 1024) + (3072 + 268 * 1024) + 3072},
  };
  for (const shape_case& c : cases) {
    const tables t = build_tables(c.rows);
    EXPECT_EQ(t.bytes, c.bytes) << c.rows;
    EXPECT_EQ(t.rowinfo[8448 + c.lead_row], 1u) << c.rows;
    EXPECT_EQ(t.rowinfo[12672 + c.lead_row], 0u) << c.rows;
    EXPECT_EQ(t.rowinfo[0 + c.lead_row], c.bytes - 3072) << c.rows;
    EXPECT_EQ(t.rowinfo[4224 + c.lead_row], 54 + 256 * c.lead_row) << c.rows;
    EXPECT_EQ(t.rowinfo[8448 + c.lead_row - 1], c.prev_stride) << c.rows;
    decode_maxima m;
    decode_and_check(t, c.rows, &m);
    EXPECT_EQ(t.printed, "");
  }
}

// Decodes the tables of a spread of permitted row counts; none prints "Bad compress".
TEST(GpuSieveTables, DecodeSpreadOfRowCounts) {
  std::vector<unsigned int> counts;
  for (unsigned int R = 0; R <= 4202; R++) {
    if (!gpu_sieve_rows_acceptable(static_cast<int>(R))) continue;
    if (R <= 340 || R % 97 == 2 || R >= 4150) counts.push_back(R);
  }
  for (unsigned int R : counts) {
    const tables t = build_tables(R);
    EXPECT_EQ(t.printed.find("Bad compress"), std::string::npos) << R;
    decode_maxima m;
    decode_and_check(t, R, &m);
    if (HasFatalFailure()) return;
    EXPECT_LE(m.half_gap, 127u);
    EXPECT_LE(m.delta[0], 127u);
    EXPECT_LE(m.delta[1], 31u);
    EXPECT_LE(m.delta[2], 1u);
    if (R == 4202) {
      EXPECT_EQ(m.half_gap, 119u);
      EXPECT_EQ(m.delta[0], 83u);
      EXPECT_EQ(m.delta[1], 24u);
      EXPECT_EQ(m.delta[2], 1u);
    }
  }
}

// An entry whose fields overflow is reported and stored with its high bits lost.
TEST(GpuSieveTables, BadCompressIsReported) {
  std::vector<unsigned int> primes(largest_prime_list().begin(), largest_prime_list().begin() + 54 + 256 * 49);
  // Group 4 (rows 48.., lead row alone at R = 49) has no compressed rows; use group 3 at
  // R = 30: row 27 refers to lead row 26; spread column 0 of row 27 far from its lead.
  const unsigned int R = 30;
  const int n = 54 + 256 * R;
  const unsigned int G = 4, h = 6710;
  primes[h + G * 0 + 1] = primes[h] + 2 * 200;  // half gap 200 does not fit 7 bits
  std::vector<unsigned int> pinfo(gpu_sieve_pinfo_alloc_bytes(n) / 4, 0), rowinfo(gpu_sieve_rowinfo_bytes(n) / 4, 0);
  testing::internal::CaptureStdout();
  gpu_sieve_fill_tables(primes.data(), n, R, pinfo.data(), rowinfo.data());
  const std::string out = testing::internal::GetCapturedStdout();
  const unsigned int p = primes[h + 1];
  const unsigned int delta = gpu_sieve_ceiling_inverse(primes[h]) - gpu_sieve_ceiling_inverse(p);
  const std::string expected = "Bad compress: " + std::to_string(p) + ", 200, " + std::to_string(delta) + "\n";
  EXPECT_NE(out.find(expected), std::string::npos) << out;
  const unsigned int word = pinfo[rowinfo[27] / 4 + 0];
  EXPECT_EQ(word, ((delta << 7) | 200u) << 18);
}

}  // namespace
