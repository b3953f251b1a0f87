// The line reader: a table of lines against their line code and fields, and the
// 100-character limit with what the reader takes from the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "work/assignment.h"

namespace {

// A temporary file holding `text`, positioned at its start.
FILE* file_with(const std::string& text) {
  // The stream is open for update and the file vanishes at fclose, so a test that closes it leaves
  // nothing behind.
  FILE* file = tmpfile();
  fwrite(text.data(), 1, text.size(), file);
  // C requires a positioning call between writing and reading on one stream. Without it the reader
  // would start after the text and see end of file.
  rewind(file);
  return file;
}

// One row of the table. Rows for lines without usable fields stop after `code`, so their remaining
// members are zero and null pointers and must not be compared.
struct LineCase {
  const char* text;
  int code;
  // Fields, checked for codes 0 and 2.
  unsigned int exponent;
  int bit_min;
  int bit_max;
  // Text between `=` and the first of three commas, without leading blanks but with those before
  // the comma: `= AB C ,` gives "AB C ". It is empty when the line has two commas.
  const char* key;
  // Starts at the `//` or `\\` and ends before the line end, so " // x\r\n" gives "// x".
  const char* trailing;
  const char* after_bit_max;  // the copy from the trailing position on
};

// The number of commas before any comment decides the layout: two mean no key, three mean a key
// comes first, other counts are a format error. A number may be followed by other text before its
// comma, as in `70 xyz`. A field without digits is a format error, while digits that give an
// unusable value are a data error: 4294967296 is one more than a 32-bit unsigned int holds, and
// bit levels stop at 255.
const LineCase kLineCases[] = {
    {"Factor=66362159,70,71\n", LINE_VALID, 66362159, 70, 71, "", "", "\n"},
    {"Factor=N/A,66362159,70,71\n", LINE_VALID, 66362159, 70, 71, "N/A", "", "\n"},
    {"factor=n/a,66362159,70,71\n", LINE_VALID, 66362159, 70, 71, "n/a", "", "\n"},
    {"FaCtOr=M66362159,70,71 // first try\n", LINE_VALID, 66362159, 70, 71, "", "// first try", " // first try\n"},
    {" \t Factor= AB C ,M66362159,70,71\n", LINE_VALID, 66362159, 70, 71, "AB C ", "", "\n"},
    {"Factor=,66362159,70,71\n", LINE_VALID, 66362159, 70, 71, "", "", "\n"},
    {"Factor=66362159,70,71", LINE_VALID, 66362159, 70, 71, "", "", ""},
    {"Factor=66362159,70,71 // x\r\n", LINE_VALID, 66362159, 70, 71, "", "// x", " // x\r\n"},
    {"Factor=66362159abc,70 xyz,71\n", LINE_VALID, 66362159, 70, 71, "", "", "\n"},
    {"Factor=+66362159, 70, 71\n", LINE_VALID, 66362159, 70, 71, "", "", "\n"},
    {"Factor=4294967295,254,255\n", LINE_VALID, 4294967295u, 254, 255, "", "", "\n"},
    // Three commas: the first field is the key, so the exponent is 70 (the limits reject it).
    {"Factor=66362159,70,71,72\n", LINE_VALID, 70, 71, 72, "66362159", "", "\n"},
    // Commas inside a trailing comment are not counted.
    {"Factor=66362159,70,71 // moved, here, too\n", LINE_VALID, 66362159, 70, 71, "", "// moved, here, too",
     " // moved, here, too\n"},
    {"Factor=66362159,70,71 \\\\ a,b\n", LINE_VALID, 66362159, 70, 71, "", "\\\\ a,b", " \\\\ a,b\n"},
    {"Factor=66362159,70,96\n", LINE_VALID, 66362159, 70, 96, "", "", "\n"},
    {"Factor=66362159 // ,70,71\n", LINE_INVALID_FORMAT},
    {"Factor=66362159,70\n", LINE_INVALID_FORMAT},
    {"Factor=66362159,70,71,72,73\n", LINE_INVALID_FORMAT},
    {"Factor=\n", LINE_INVALID_FORMAT},
    {"Factor=   \t\n", LINE_INVALID_FORMAT},
    {"Factor=x,70,71\n", LINE_INVALID_FORMAT},
    {"Factor=MM66362159,70,71\n", LINE_INVALID_FORMAT},
    {"Factor=66362159,,71\n", LINE_INVALID_FORMAT},
    {"Factor=66362159,70,\n", LINE_INVALID_FORMAT},
    {"Factor=66362159,70, // ,71\n", LINE_INVALID_FORMAT},
    {"Factor=66362159,71,70\n", LINE_INVALID_DATA},
    {"Factor=66362159,70,70\n", LINE_INVALID_DATA},
    {"Factor=66362159,70,300\n", LINE_INVALID_DATA},
    {"Factor=66362159,256,257\n", LINE_INVALID_DATA},
    {"Factor=4294967296,70,71\n", LINE_INVALID_DATA},
    {"Factor=99999999999999999999999,70,71\n", LINE_INVALID_DATA},
    {"Factor=-1,70,71\n", LINE_INVALID_DATA},
    // Overflow is found before a later field's missing digits.
    {"Factor=4294967296,x,71\n", LINE_INVALID_DATA},
    {"Test=66362159,70,71\n", LINE_NOT_FACTOR},
    {"Factor 66362159,70,71\n", LINE_NOT_FACTOR},
    {"/ Factor=66362159,70,71\n", LINE_NOT_FACTOR},
    {"\n", LINE_BLANK},
    {" \t\v\f\r\n", LINE_BLANK},
    {"   ", LINE_BLANK},
    {"// comment, with, commas\n", LINE_COMMENT},
    {"  \\\\ Factor=66362159,70,71\n", LINE_COMMENT},
    {"", LINE_END_OF_FILE},
};

class LineTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineTable, CodeAndFields) {
  const LineCase& c = GetParam();
  FILE* file = file_with(c.text);
  assignment_record record{};
  // The outputs start with wrong values, so one the reader fails to set shows up in the
  // comparisons below.
  char copy[ASSIGNMENT_BUFFER_SIZE] = "unchanged";
  // Larger than the length of every line in the table, so a position left unset fails the range
  // check.
  size_t trailing_pos = 999;
  // The reader must replace this text; appending to it would fail the comparison with the line.
  std::string consumed = "stale";
  int code = read_assignment_line(file, &record, copy, &trailing_pos, &consumed);
  EXPECT_EQ(code, c.code);
  EXPECT_EQ(getc(file), EOF) << "a single line must be read whole";
  fclose(file);
  // At end of file there is no line, so the copy and the consumed text are not checked.
  if (c.code == LINE_END_OF_FILE) return;
  EXPECT_STREQ(copy, c.text);
  EXPECT_EQ(consumed, c.text);
  // The other rows have null pointers for key and trailing text.
  if (c.code != LINE_VALID) return;
  EXPECT_EQ(record.exponent, c.exponent);
  EXPECT_EQ(record.bit_min, c.bit_min);
  EXPECT_EQ(record.bit_max, c.bit_max);
  EXPECT_STREQ(record.key, c.key);
  EXPECT_STREQ(record.trailing, c.trailing);
  // Fatal, because the next check reads from this position. Equality is allowed:
  // `Factor=66362159,70,71` without a line end has 21 characters and position 21 is the empty
  // rest.
  ASSERT_LE(trailing_pos, std::string(copy).size());
  EXPECT_STREQ(copy + trailing_pos, c.after_bit_max);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineTable, ::testing::ValuesIn(kLineCases));

// Null pointers for the copy and the position, and no fifth argument at all. The second call must
// find the comment line, which shows that the first took its line whole without any buffer from
// the caller.
TEST(ReadAssignmentLine, OptionalOutputsMayBeLeftOut) {
  FILE* file = file_with("Factor=N/A,66362159,70,71 // x\n// next\n");
  assignment_record record{};
  EXPECT_EQ(read_assignment_line(file, &record, nullptr, nullptr), LINE_VALID);
  EXPECT_EQ(record.exponent, 66362159u);
  EXPECT_STREQ(record.key, "N/A");
  EXPECT_EQ(read_assignment_line(file, &record, nullptr, nullptr), LINE_COMMENT);
  EXPECT_EQ(read_assignment_line(file, &record, nullptr, nullptr), LINE_END_OF_FILE);
  fclose(file);
}

// A valid line of exactly `length` characters before its line end.
std::string line_of_length(size_t length) {
  // These are 24 characters, so `length` must be at least 24; a smaller one would wrap the
  // unsigned subtraction below. For 98, 74 times `x` is appended.
  std::string line = "Factor=66362159,70,71 //";
  line.append(length - line.size(), 'x');
  return line;
}

struct LengthCase {
  size_t length;           // characters before the line end
  const char* line_end;    // "\n", "\r\n" or "" (last line)
  int code;
};

// With a line end, at most 99 characters may stand before it, whether it is one byte or two. A
// last line without one may have 100.
const LengthCase kLengthCases[] = {
    {98, "\n", LINE_VALID},     {99, "\n", LINE_VALID},      {100, "\n", LINE_TOO_LONG},
    {101, "\n", LINE_TOO_LONG}, {250, "\n", LINE_TOO_LONG},  {99, "\r\n", LINE_VALID},
    {100, "\r\n", LINE_TOO_LONG}, {99, "", LINE_VALID},      {100, "", LINE_VALID},
    {101, "", LINE_TOO_LONG},
};

class LineLength : public ::testing::TestWithParam<LengthCase> {};

// The reader takes the whole physical line, over-long or not, so the next call reads the next line.
TEST_P(LineLength, TakesOnePhysicalLine) {
  const LengthCase& c = GetParam();
  std::string first = line_of_length(c.length) + c.line_end;
  // Differs from the first line in all three fields, so values left over from the first call
  // cannot pass for it.
  std::string second = "Factor=66362161,60,61\n";
  // Without a line end the second line would run on as part of the first, so it is left out.
  std::string text = first + (*c.line_end != '\0' ? second : "");
  FILE* file = file_with(text);
  assignment_record record{};
  char copy[ASSIGNMENT_BUFFER_SIZE];
  size_t trailing_pos = 0;
  std::string consumed;
  EXPECT_EQ(read_assignment_line(file, &record, copy, &trailing_pos, &consumed), c.code);
  // Checked for over-long rows too: the fields lie within the part that is kept, and the reader
  // fills them even when it answers "too long".
  EXPECT_EQ(record.exponent, 66362159u);
  EXPECT_EQ(record.bit_max, 71);
  // The copy is cut at the limit while `consumed` holds the line with its line end, which lets a
  // caller carry an over-long line on unchanged.
  EXPECT_EQ(std::string(copy), first.substr(0, ASSIGNMENT_LINE_CHARS));
  EXPECT_EQ(consumed, first);
  if (*c.line_end != '\0') {
    EXPECT_EQ(read_assignment_line(file, &record, copy, &trailing_pos, &consumed), LINE_VALID);
    EXPECT_EQ(record.exponent, 66362161u);
    EXPECT_EQ(consumed, second);
  }
  EXPECT_EQ(read_assignment_line(file, &record, copy, &trailing_pos, &consumed), LINE_END_OF_FILE);
  fclose(file);
}

INSTANTIATE_TEST_SUITE_P(Boundary, LineLength, ::testing::ValuesIn(kLengthCases));

// An over-long line keeps the code of its parse error; only a clean parse gives "too long".
TEST(ReadAssignmentLine, OverLongLineWithParseErrorKeepsThatError) {
  // Each text is longer than the limit; the first has 18 + 120 = 138 characters. The cut leaves
  // the error in place, since it lies near the start.
  const struct {
    std::string text;
    int code;
  } cases[] = {
      {"Factor=66362159,70" + std::string(120, ' ') + "\n", LINE_INVALID_FORMAT},
      {"Factor=66362159,71,70 //" + std::string(120, 'y') + "\n", LINE_INVALID_DATA},
      {std::string(150, 'z') + "\n", LINE_NOT_FACTOR},
      {"//" + std::string(150, 'c') + "\n", LINE_COMMENT},
  };
  for (const auto& c : cases) {
    FILE* file = file_with(c.text + "Factor=66362161,60,61\n");
    assignment_record record{};
    EXPECT_EQ(read_assignment_line(file, &record, nullptr, nullptr), c.code) << c.text;
    // If the rest of the over-long line were left in the file, this call would return that rest
    // instead of the valid line.
    EXPECT_EQ(read_assignment_line(file, &record, nullptr, nullptr), LINE_VALID) << c.text;
    EXPECT_EQ(record.exponent, 66362161u);
    fclose(file);
  }
}

}  // namespace
