// The built-in table of known factors: every row a true factor in its bit level, the
// block structure, the simple-test rows, agreement with the source list, and the
// generator script that builds the table from such a list.
#include <gmp.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "selftest/selftest_cases.h"

namespace {

// The directory macros must be string literals, since adjacent literals are joined at compile
// time. The generated path lies in the source tree, so the test compares the committed table
// itself.
const char* const kTsvPath = ZORFEL_DATA_DIR "/known-factors.tsv";
const char* const kScriptPath = ZORFEL_SOURCE_DIR "/scripts/make-selftest-table.py";
const char* const kGeneratedPath = ZORFEL_SOURCE_DIR "/src/selftest/selftest_cases.cpp";

// A file that cannot be opened gives an empty string, just like an empty file. Binary mode keeps
// every byte, which the comparison of generated output relies on.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string describe(int index, const selftest_case_t& c) {
  return "row " + std::to_string(index) + ": " + std::to_string(c.exponent) + " " + std::to_string(c.bit_level) + " " +
         std::to_string(c.k);
}

// q = 2kp + 1 as a GMP integer.
void factor_of(mpz_t q, const selftest_case_t& c) {
  // mpz_set_ui takes an unsigned long, which may have only 32 bits, so the 64-bit k goes in as two
  // halves. For k = 2822192209735 the high half is 657 and the low half 398696263.
  mpz_set_ui(q, static_cast<unsigned long>(c.k >> 32));
  mpz_mul_2exp(q, q, 32);
  mpz_add_ui(q, q, static_cast<unsigned long>(c.k & 0xFFFFFFFFu));
  mpz_mul_ui(q, q, c.exponent);
  mpz_mul_2exp(q, q, 1);
  mpz_add_ui(q, q, 1);
}

TEST(SelftestCases, EveryRowIsAFactorOfItsMersenneNumberInItsBitLevel) {
  ASSERT_EQ(selftest_case_count, 2867);
  mpz_t q, p, two, r;
  mpz_inits(q, p, two, r, nullptr);
  mpz_set_ui(two, 2);
  int bad = 0;
  for (int i = 0; i < selftest_case_count; i++) {
    const selftest_case_t& c = selftest_cases[i];
    mpz_set_ui(p, c.exponent);
    factor_of(q, c);
    // 2^p mod q is 1 exactly when q divides 2^p - 1, and modular powers avoid ever building the
    // huge Mersenne number. Even k = 0 is harmless here: q is then 1, not 0, so the modulus stays
    // valid.
    mpz_powm(r, two, p, q);
    const char* why = nullptr;
    // The first rule broken names the row's fault. A q in bit level b has b + 1 binary digits: row
    // 2, with p = 49635893 and k = 2822192209735, gives q of about 2.80e20, between 2^67 and 2^68,
    // hence 68 digits for level 67.
    if (c.k < 1)
      why = "k is 0";
    else if (c.exponent < 100003u || c.exponent > 3321933971u)
      why = "exponent outside 100003 .. 3321933971";
    else if (mpz_probab_prime_p(p, 30) == 0)
      why = "exponent is not a prime";
    else if (mpz_sizeinbase(q, 2) != static_cast<size_t>(c.bit_level) + 1)
      why = "q is not in 2^b .. 2^(b+1)";
    else if (mpz_cmp_ui(r, 1) != 0)
      why = "q does not divide 2^p - 1";
    // The counter moves only for bad rows, because && stops at a null reason. Just the first 20
    // are described, while the total goes on counting.
    if (why != nullptr && bad++ < 20) ADD_FAILURE() << describe(i, c) << ": " << why;
  }
  EXPECT_EQ(bad, 0) << "rows that are no known factor";
  mpz_clears(q, p, two, r, nullptr);
}

// The nine blocks: rows, bit-level range and exponent range of each.
struct block_t {
  // Both ends are inclusive, zero-based indices into selftest_cases.
  int first, last;
  int level_min, level_max;
  unsigned int exponent_min, exponent_max;
};
// The level bounds must be reached exactly, while the exponent bounds are only limits that no row
// may cross.
const block_t kBlocks[] = {
    {0, 210, 67, 90, 43996961u, 53146649u},         {211, 695, 26, 82, 60000011u, 60009997u},
    {696, 1002, 29, 84, 332192857u, 332199953u},    {1003, 1341, 30, 72, 800000011u, 800009933u},
    {1342, 1556, 32, 94, 3321928097u, 3321933971u}, {1557, 2596, 63, 86, 53000183u, 59099087u},
    {2597, 2703, 17, 76, 100003u, 100999u},         {2704, 2790, 18, 74, 200003u, 200989u},
    {2791, 2866, 19, 73, 500009u, 500957u},
};

TEST(SelftestCases, NineBlocksOfNonDecreasingBitLevels) {
  int next_first = 0;
  for (const block_t& b : kBlocks) {
    SCOPED_TRACE("block from row " + std::to_string(b.first));
    // Each block must begin right after the one before: 210 is followed by 211. Together with the
    // final comparison with the row count, this leaves no row outside a block or in two of them.
    EXPECT_EQ(b.first, next_first);
    next_first = b.last + 1;
    // Both start values lie outside the real levels, so the first row of the block replaces them.
    int level_min = 1000, level_max = -1;
    for (int i = b.first; i <= b.last; i++) {
      const selftest_case_t& c = selftest_cases[i];
      // The first row has no predecessor within its block; the row before it belongs to the
      // previous block and has a higher level.
      if (i > b.first) {
        EXPECT_LE(selftest_cases[i - 1].bit_level, c.bit_level) << describe(i, c);
      }
      EXPECT_GE(c.exponent, b.exponent_min) << describe(i, c);
      EXPECT_LE(c.exponent, b.exponent_max) << describe(i, c);
      level_min = std::min(level_min, c.bit_level);
      level_max = std::max(level_max, c.bit_level);
    }
    EXPECT_EQ(level_min, b.level_min);
    EXPECT_EQ(level_max, b.level_max);
    // A new block starts where the bit level falls.
    if (b.first > 0) {
      // The fall must be strict, as from 90 to 26 between the first two blocks; otherwise the two
      // would read as one non-decreasing run.
      EXPECT_GT(selftest_cases[b.first - 1].bit_level, selftest_cases[b.first].bit_level);
    }
  }
  EXPECT_EQ(next_first, selftest_case_count);
}

TEST(SelftestCases, SimpleSelftestRows) {
  struct row_t {
    int index;
    selftest_case_t expected;
  };
  const row_t rows[] = {
      {2, {49635893u, 67, 2822192209735ull}},
      {25, {51375383u, 69, 6940180143997ull}},
      {57, {47644171u, 70, 24735972078953ull}},
      {70, {51038681u, 71, 40470748619263ull}},
      {88, {53076719u, 73, 120985819416700ull}},
      {106, {53123843u, 74, 341136139967028ull}},
      {1547, {3321928703u, 90, 216815004777177520ull}},
      {1552, {3321931973u, 92, 1239904465059470560ull}},
      {1556, {3321928619u, 94, 5842180456452690237ull}},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE("index " + std::to_string(r.index));
    // A fatal check, since the next line reads the table at this index.
    ASSERT_LT(r.index, selftest_case_count);
    const selftest_case_t& c = selftest_cases[r.index];
    EXPECT_EQ(c.exponent, r.expected.exponent);
    EXPECT_EQ(c.bit_level, r.expected.bit_level);
    EXPECT_EQ(c.k, r.expected.k);
  }
}

// Parses "exponent<TAB>level<TAB>k" lines.
std::vector<selftest_case_t> read_tsv(const std::string& path) {
  std::vector<selftest_case_t> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    unsigned long long e = 0, k = 0;
    int b = 0;
    // A tab in a sscanf format matches any run of whitespace, so this reader also takes spaces,
    // which the generator script refuses.
    if (std::sscanf(line.c_str(), "%llu\t%d\t%llu", &e, &b, &k) != 3) {
      ADD_FAILURE() << "unreadable line: " << line;
      continue;
    }
    rows.push_back({static_cast<unsigned int>(e), b, static_cast<uint64_t>(k)});
  }
  return rows;
}

TEST(SelftestCases, TableEqualsTheKnownFactorList) {
  const std::vector<selftest_case_t> rows = read_tsv(kTsvPath);
  // Must be fatal: the loop indexes the list with the table's row numbers. A missing list file
  // yields no rows and stops here too.
  ASSERT_EQ(static_cast<int>(rows.size()), selftest_case_count) << kTsvPath;
  for (int i = 0; i < selftest_case_count; i++) {
    const selftest_case_t& c = selftest_cases[i];
    // Stops at the first difference, because one inserted or dropped row would shift all later
    // ones.
    ASSERT_TRUE(c.exponent == rows[i].exponent && c.bit_level == rows[i].bit_level && c.k == rows[i].k)
        << describe(i, c) << " but the list says " << rows[i].exponent << " " << rows[i].bit_level << " " << rows[i].k;
  }
}

// The generator script, run through the Python interpreter found at configure time
// (required: the check that the committed table is the script's output must not skip).
class TableGenerator : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir_template[] = "/tmp/zorfel-selftest-gen-XXXXXX";
    // mkdtemp writes the final name over the X characters, so the template has to be a writable
    // array.
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    dir_ = dir_template;
  }
  void TearDown() override {
    // TearDown also runs after a failed SetUp, when dir_ is still empty and there is nothing to
    // remove.
    if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // Runs the script on input; returns its exit status. Output goes to dir_/out.cpp,
  // error messages to dir_/err.txt.
  int generate(const std::string& input) {
    // Single quotes let the paths contain spaces, but not a single quote of their own.
    const std::string cmd = std::string("'") + ZORFEL_PYTHON + "' '" + kScriptPath + "' '" + input + "' '" + dir_ +
                            "/out.cpp' 2>'" + dir_ + "/err.txt'";
    const int status = std::system(cmd.c_str());
    // system returns a wait status, not the exit code. A script ended by a signal gives -1, which
    // no caller can mistake for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string write_input(const std::string& text) {
    const std::string path = dir_ + "/in.tsv";
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the script opens it. Earlier input is overwritten.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::string dir_;
};

TEST_F(TableGenerator, CommittedTableIsTheScriptOutputOfTheList) {
  ASSERT_EQ(generate(kTsvPath), 0) << read_file(dir_ + "/err.txt");
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both whole files.
  EXPECT_TRUE(read_file(dir_ + "/out.cpp") == read_file(kGeneratedPath))
      << "src/selftest/selftest_cases.cpp differs from what the script makes of known-factors.tsv";
}

TEST_F(TableGenerator, OwnListKeepsOrderAndMarksBlocks) {
  // Three rows of the known list, the second one starting a new block of bit levels.
  const std::string in = write_input(
      "49635893\t67\t2822192209735\n"
      "3321928619\t94\t5842180456452690237\n"
      "51375383\t69\t6940180143997\n");
  ASSERT_EQ(generate(in), 0) << read_file(dir_ + "/err.txt");
  const std::string out = read_file(dir_ + "/out.cpp");
  const size_t a = out.find("{49635893u, 67, 2822192209735ull},");
  const size_t b = out.find("{3321928619u, 94, 5842180456452690237ull},");
  const size_t block2 = out.find("// block 2, from index 2");
  const size_t c = out.find("{51375383u, 69, 6940180143997ull},");
  // The searches must succeed before positions are compared, as npos is the largest size_t and
  // would distort the order checks.
  ASSERT_NE(a, std::string::npos) << out;
  ASSERT_NE(b, std::string::npos) << out;
  ASSERT_NE(block2, std::string::npos) << out;
  ASSERT_NE(c, std::string::npos) << out;
  EXPECT_LT(a, b);
  // Levels run 67, 94, 69, so the fall at index 2 opens block 2. Blocks count from 1, rows from 0.
  EXPECT_LT(b, block2);
  EXPECT_LT(block2, c);
  // The short list only draws a warning; the exit status above is still 0.
  EXPECT_NE(read_file(dir_ + "/err.txt").find("simple self-test"), std::string::npos)
      << "a list shorter than the simple self-test's rows should be warned about";
}

TEST_F(TableGenerator, RejectsRowsThatAreNoKnownFactor) {
  struct bad_row_t {
    const char* line;
    const char* reason;
  };
  // Each reason is a fragment expected in the script's message. Level 95 is refused as such,
  // whereas the same factor with level 94 is accepted in the test above.
  const bad_row_t bad_rows[] = {
      {"49635893\t67\t2822192209736\n", "does not divide"},   // k off by one
      {"49635893\t66\t2822192209735\n", "is not in 2^66"},    // wrong bit level
      {"100001\t40\t1\n", "not a prime"},                     // 100001 = 11 * 9091
      {"99991\t30\t1\n", "exponent outside"},                 // below the accepted exponents
      {"49635893\t67\t0\n", "k outside"},                     // k = 0
      {"49635893\t67\t18446744073709551616\n", "k outside"},  // k = 2^64
      {"3321928619\t95\t5842180456452690237\n", "bit level outside"},
      {"49635893 67 2822192209735\n", "three decimal numbers"},  // spaces instead of tabs
      {"49635893\t67\n", "three decimal numbers"},
      {"49635893\t67\t0x1234\n", "three decimal numbers"},
  };
  for (const bad_row_t& r : bad_rows) {
    SCOPED_TRACE(r.line);
    // All rounds share one directory, so a file left by an earlier round would be taken for output
    // of this one.
    std::remove((dir_ + "/out.cpp").c_str());
    // The bad row comes after a good one: nothing at all may be written.
    const std::string in = write_input(std::string("51375383\t69\t6940180143997\n") + r.line);
    // A nonzero status could also mean that the script never ran, so the message is checked as
    // well.
    EXPECT_NE(generate(in), 0);
    const std::string err = read_file(dir_ + "/err.txt");
    EXPECT_NE(err.find(r.reason), std::string::npos) << err;
    EXPECT_NE(err.find(":2:"), std::string::npos) << "the message should name line 2: " << err;
    EXPECT_FALSE(std::ifstream(dir_ + "/out.cpp").good()) << "output written despite a bad row";
  }
}

}  // namespace
