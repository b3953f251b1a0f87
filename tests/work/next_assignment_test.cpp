// The limits of a valid assignment and the search for the first valid line of a file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>

#include <string>

#include "work/assignment.h"
#include "support/scratch_folder.h"

namespace {

// `warning` holds just the first of the two lines printed; the second is built from the numbers of
// the row.
struct LimitCase {
  unsigned int exponent;
  int bit_min;
  int bit_max;
  const char* warning;  // nullptr: all limits hold
};

// Rows that break several limits fix the order of the checks: exponent size, primality, bit_min,
// bit_min against bit_max, bit_max, then k_max. So 66362159 from 70 to 96 reports bit_max although
// k_max is too large as well. Factors of M(p) have the form 2kp+1, so k reaches about 2^bit_max /
// 2p. For 66362159, close to 2^26, that is about 2^63.0 at bit_max 90 and 2^64.0 at 91. The
// products near 2^32 have no divisor below 65519, so a primality check that ends early would miss
// them.
const LimitCase kLimitCases[] = {
    {66362159, 64, 65, nullptr},
    {66362159, 1, 2, nullptr},
    {100003, 80, 81, nullptr},
    {4294967291u, 1, 95, nullptr},
    {4294967291u, 94, 95, nullptr},
    {99991, 1, 2, "WARNING: exponents < 100000 are not supported!\n"},
    {99990, 0, 0, "WARNING: exponents < 100000 are not supported!\n"},  // the first failing limit decides
    {0, 70, 71, "WARNING: exponents < 100000 are not supported!\n"},
    {100002, 1, 2, "WARNING: exponent is not prime!\n"},
    {100001, 1, 2, "WARNING: exponent is not prime!\n"},         // 11 * 9091
    {4292870399u, 70, 71, "WARNING: exponent is not prime!\n"},  // 65519 * 65521
    {4293001441u, 70, 71, "WARNING: exponent is not prime!\n"},  // 65521 squared
    {4294967295u, 70, 71, "WARNING: exponent is not prime!\n"},
    {100003, 0, 2, "WARNING: bit_min < 1 doesn't make sense!\n"},
    {100003, -5, 2, "WARNING: bit_min < 1 doesn't make sense!\n"},
    {4294967291u, 95, 96, "WARNING: bit_min > 94 is not supported!\n"},
    {4294967291u, 70, 70, "WARNING: bit_min >= bit_max doesn't make sense!\n"},
    {4294967291u, 71, 70, "WARNING: bit_min >= bit_max doesn't make sense!\n"},
    {66362159, 70, 96, "WARNING: bit_max > 95 is not supported!\n"},
    {100003, 81, 82, "WARNING: k_max > 2^63.9 is not supported!\n"},
    {66362159, 70, 91, "WARNING: k_max > 2^63.9 is not supported!\n"},
    {66362159, 70, 90, nullptr},
};

class Limits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(Limits, ResultAndMessage) {
  const LimitCase& c = GetParam();
  bool result = false;
  // The lambda captures by reference because the call has two results to keep: its return value
  // goes to `result` and its output becomes the captured string.
  std::string out = captured_stdout([&] { result = assignment_is_valid(c.exponent, c.bit_min, c.bit_max, 1); });
  if (c.warning == nullptr) {
    EXPECT_TRUE(result);
    EXPECT_EQ(out, "");
  } else {
    EXPECT_FALSE(result);
    // Comparing the whole output also proves that one limit alone is reported. For 99990 from 0 to
    // 0, which breaks several, a second warning would make this fail.
    EXPECT_EQ(out, std::string(c.warning) + "         Ignoring TF M" + std::to_string(c.exponent) + " from 2^" +
                       std::to_string(c.bit_min) + " to 2^" + std::to_string(c.bit_max) + "!\n");
  }
  // Verbosity 0 decides the same without a word.
  std::string quiet = captured_stdout([&] { result = assignment_is_valid(c.exponent, c.bit_min, c.bit_max, 0); });
  // `result` still holds the answer of the first call until the lambda assigns it, so this
  // compares the quiet call against the table again.
  EXPECT_EQ(result, c.warning == nullptr);
  EXPECT_EQ(quiet, "");
}

INSTANTIATE_TEST_SUITE_P(Table, Limits, ::testing::ValuesIn(kLimitCases));

// The members outlive a single call of next(), so a test that calls it repeatedly sees the values
// of the call before unless it resets them.
class NextAssignment : public ScratchFolderTest {
 protected:
  // Runs get_next_assignment() on worktodo.txt; returns its result and keeps the output.
  assignment_status next(int verbosity) {
    assignment_status result = assignment_status::none_valid;  // until the call returns
    // The output is replaced on each call, so a test compares the messages of its latest call
    // only.
    output_ = captured_stdout(
        [&] { result = get_next_assignment("worktodo.txt", &exponent_, &bit_min_, &bit_max_, key_, verbosity); });
    return result;
  }
  std::string output_;
  unsigned int exponent_ = 0;
  int bit_min_ = 0;
  int bit_max_ = 0;
  // Starts non-empty so that a line without a key has to clear it; a buffer left alone would still
  // read "stale".
  char key_[ASSIGNMENT_BUFFER_SIZE] = "stale";
};

const char kMixedFile[] =
    "\n"
    "// queue of the week\n"
    "Test=66362159,70,71\n"
    "Factor=66362159,70\n"
    "Factor=99991,1,2\n"
    "Factor=N/A,66362159,70,71 // this one\n"
    "Factor=66362161,60,61\n";

TEST_F(NextAssignment, FirstValidLineWinsAndEveryBadLineBeforeItIsReported) {
  write_file("worktodo.txt", kMixedFile);
  ASSERT_EQ(next(1), assignment_status::found);
  EXPECT_EQ(exponent_, 66362159u);
  EXPECT_EQ(bit_min_, 70);
  EXPECT_EQ(bit_max_, 71);
  EXPECT_STREQ(key_, "N/A");
  EXPECT_EQ(output_,
            "WARNING: ignoring line 3 in \"worktodo.txt\"! Reason: doesn't begin with Factor=\n"
            "WARNING: ignoring line 4 in \"worktodo.txt\"! Reason: invalid format\n"
            "WARNING: exponents < 100000 are not supported!\n"
            "         Ignoring TF M99991 from 2^1 to 2^2!\n"
            "WARNING: ignoring line 5 in \"worktodo.txt\"! Reason: invalid data\n");
  EXPECT_EQ(read_file("worktodo.txt"), kMixedFile);

  // The same answer again (the file is never changed), and silence at verbosity 0.
  ASSERT_EQ(next(0), assignment_status::found);
  EXPECT_EQ(exponent_, 66362159u);
  EXPECT_EQ(output_, "");
}

TEST_F(NextAssignment, OverLongLinesCountAsOneLine) {
  // The first line has 145 characters. If its tail counted as a line, the numbers reported below
  // would be shifted. The second has three commas, so 66362159 becomes its key and the limits are
  // asked about M70 from 71 to 72. The third fails in the reader itself and therefore has no
  // message from the limits. The last one ends without a line feed and is found all the same.
  write_file("worktodo.txt", "Factor=66362159,70,71 // " + std::string(120, 'x') +
                                 "\n"
                                 "Factor=66362159,70,71,72\n"
                                 "Factor=66362159,71,70\n"
                                 "Factor=66362161,60,61");
  ASSERT_EQ(next(1), assignment_status::found);
  EXPECT_EQ(exponent_, 66362161u);
  EXPECT_EQ(bit_min_, 60);
  EXPECT_EQ(bit_max_, 61);
  EXPECT_STREQ(key_, "");
  EXPECT_EQ(output_,
            "WARNING: ignoring line 1 in \"worktodo.txt\"! Reason: line is too long\n"
            "WARNING: exponents < 100000 are not supported!\n"
            "         Ignoring TF M70 from 2^71 to 2^72!\n"
            "WARNING: ignoring line 2 in \"worktodo.txt\"! Reason: invalid data\n"
            "WARNING: ignoring line 3 in \"worktodo.txt\"! Reason: invalid data\n");
}

TEST_F(NextAssignment, NoValidLine) {
  const struct {
    const char* content;
    const char* output;
  } cases[] = {
      {"", ""},
      {"\n\n   \n// only comments\n\\\\ and more\n", ""},
      {"// c\nFactor=66362159,70,96\n",
       "WARNING: bit_max > 95 is not supported!\n"
       "         Ignoring TF M66362159 from 2^70 to 2^96!\n"
       "WARNING: ignoring line 2 in \"worktodo.txt\"! Reason: invalid data\n"},
  };
  for (const auto& c : cases) {
    write_file("worktodo.txt", c.content);
    EXPECT_EQ(next(1), assignment_status::none_valid) << c.content;
    EXPECT_EQ(output_, c.output) << c.content;
  }
}

TEST_F(NextAssignment, MissingFile) {
  // Set to a value the call must not return, so that a result left unassigned cannot pass.
  assignment_status result = assignment_status::found;  // until the call returns
  std::string out = captured_stdout(
      [&] { result = get_next_assignment("nothere.txt", &exponent_, &bit_min_, &bit_max_, nullptr, 1); });
  EXPECT_EQ(result, assignment_status::cannot_open);
  EXPECT_EQ(out, "Can't open workfile nothere.txt\n");
}

// A byte-order mark at the start is skipped: the first line is read as it stands. Only at
// the start: elsewhere the bytes are part of a line.
TEST_F(NextAssignment, ByteOrderMarkAtTheStartIsSkipped) {
  const struct {
    std::string content;
    assignment_status result;
    unsigned int exponent;
    const char* output;
  } cases[] = {
      {"\xEF\xBB\xBF"
       "Factor=N/A,66362159,70,71\n",
       assignment_status::found, 66362159u, ""},
      {"\xEF\xBB\xBF"
       "\n// c\nFactor=66362161,60,61",
       assignment_status::found, 66362161u, ""},
      {"\xEF\xBB\xBF", assignment_status::none_valid, 0, ""},
      {"\xEF\xBB"
       "Factor=66362159,70,71\n",
       assignment_status::none_valid, 0,
       "WARNING: ignoring line 1 in \"worktodo.txt\"! Reason: doesn't begin with Factor=\n"},
      {"\n\xEF\xBB\xBF"
       "Factor=66362159,70,71\n",
       assignment_status::none_valid, 0,
       "WARNING: ignoring line 2 in \"worktodo.txt\"! Reason: doesn't begin with Factor=\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.content);
    write_file("worktodo.txt", c.content);
    // The rows without a valid line expect 0 here, so the exponent found by an earlier row must
    // not linger. It also shows that an unsuccessful search leaves the output alone.
    exponent_ = 0;
    EXPECT_EQ(next(1), c.result);
    EXPECT_EQ(exponent_, c.exponent);
    EXPECT_EQ(output_, c.output);
  }
}

// A FIFO or a folder named like the assignment file is a file that cannot be opened; the
// FIFO must not block the read.
TEST_F(NextAssignment, OnlyRegularFilesAreRead) {
  // Opening a FIFO for reading normally waits for a writer. There is none here, so a plain open
  // would hang the test instead of failing it.
  ASSERT_EQ(mkfifo("worktodo.txt", 0644), 0);
  EXPECT_EQ(next(1), assignment_status::cannot_open);
  EXPECT_EQ(output_, "Can't open workfile worktodo.txt\n");
  // mkdir() fails on a name that is taken, so the FIFO has to go first.
  std::remove("worktodo.txt");
  // On Linux fopen() can open a folder for reading and only the reads fail, so a successful open
  // is not enough to tell that a file is usable.
  ASSERT_EQ(mkdir("worktodo.txt", 0755), 0);
  EXPECT_EQ(next(1), assignment_status::cannot_open);
}

TEST_F(NextAssignment, KeyBufferIsOptional) {
  write_file("worktodo.txt", "Factor=KEY,66362159,70,71\n");
  // The line does carry a key, so the call has something to drop when no buffer is given.
  EXPECT_EQ(get_next_assignment("worktodo.txt", &exponent_, &bit_min_, &bit_max_, nullptr, 1),
            assignment_status::found);
  EXPECT_EQ(exponent_, 66362159u);
}

}  // namespace
