// The line reader: a table of lines against their line code and fields, and the
// 100-character limit with what the reader takes from the file.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "work/assignment.h"

namespace {

// A temporary file holding `text`, positioned at its start.
FILE* file_with(const std::string& text) {
  // tmpfile() opens its stream in binary update mode, so the "\r\n" rows reach the reader byte for
  // byte. The file vanishes when it is closed, which is the caller's duty.
  FILE* file = tmpfile();
  fwrite(text.data(), 1, text.size(), file);
  // An update stream needs a repositioning between the last write and the first read; rewind()
  // does that as well as going back to the first byte.
  rewind(file);
  return file;
}

// Rows for the other codes stop after `code`. Aggregate initialisation then leaves their numbers
// at zero and their strings at nullptr, so a test must look at `code` before it compares any
// field.
struct LineCase {
  const char* text;
  line_kind code;
  // Fields, checked for codes 0 and 2.
  unsigned int exponent;
  int bit_min;
  int bit_max;
  const char* key;
  const char* trailing;
  // Unlike `trailing`, this keeps the blanks before the comment and the line end: for
  // "Factor=66362159,70,71 // x\r\n", `trailing` is "// x" and this is " // x\r\n".
  const char* after_bit_max;  // the copy from the trailing position on
};

// The rows separate two kinds of bad line. Missing digits or a wrong number of commas give
// invalid_format; numbers that are readable but impossible give invalid_data. So 4294967295 is
// accepted as the largest 32-bit exponent, and 4294967296 is invalid_data. The reader is also
// wider than the limits of a valid assignment: "70,96" is valid here, although
// assignment_is_valid() refuses a bit_max above 95. Text after the digits of a field is skipped,
// as in "66362159abc,70 xyz,71".
const LineCase kLineCases[] = {
    {"Factor=66362159,70,71\n", line_kind::valid, 66362159, 70, 71, "", "", "\n"},
    {"Factor=N/A,66362159,70,71\n", line_kind::valid, 66362159, 70, 71, "N/A", "", "\n"},
    {"factor=n/a,66362159,70,71\n", line_kind::valid, 66362159, 70, 71, "n/a", "", "\n"},
    {"FaCtOr=M66362159,70,71 // first try\n", line_kind::valid, 66362159, 70, 71, "", "// first try",
     " // first try\n"},
    {" \t Factor= AB C ,M66362159,70,71\n", line_kind::valid, 66362159, 70, 71, "AB C ", "", "\n"},
    {"Factor=,66362159,70,71\n", line_kind::valid, 66362159, 70, 71, "", "", "\n"},
    {"Factor=66362159,70,71", line_kind::valid, 66362159, 70, 71, "", "", ""},
    {"Factor=66362159,70,71 // x\r\n", line_kind::valid, 66362159, 70, 71, "", "// x", " // x\r\n"},
    {"Factor=66362159abc,70 xyz,71\n", line_kind::valid, 66362159, 70, 71, "", "", "\n"},
    {"Factor=+66362159, 70, 71\n", line_kind::valid, 66362159, 70, 71, "", "", "\n"},
    {"Factor=4294967295,254,255\n", line_kind::valid, 4294967295u, 254, 255, "", "", "\n"},
    // Three commas: the first field is the key, so the exponent is 70 (the limits reject it).
    {"Factor=66362159,70,71,72\n", line_kind::valid, 70, 71, 72, "66362159", "", "\n"},
    // Commas inside a trailing comment are not counted.
    {"Factor=66362159,70,71 // moved, here, too\n", line_kind::valid, 66362159, 70, 71, "", "// moved, here, too",
     " // moved, here, too\n"},
    {"Factor=66362159,70,71 \\\\ a,b\n", line_kind::valid, 66362159, 70, 71, "", "\\\\ a,b", " \\\\ a,b\n"},
    {"Factor=66362159,70,96\n", line_kind::valid, 66362159, 70, 96, "", "", "\n"},
    {"Factor=66362159 // ,70,71\n", line_kind::invalid_format},
    {"Factor=66362159,70\n", line_kind::invalid_format},
    {"Factor=66362159,70,71,72,73\n", line_kind::invalid_format},
    {"Factor=\n", line_kind::invalid_format},
    {"Factor=   \t\n", line_kind::invalid_format},
    {"Factor=x,70,71\n", line_kind::invalid_format},
    {"Factor=MM66362159,70,71\n", line_kind::invalid_format},
    {"Factor=66362159,,71\n", line_kind::invalid_format},
    {"Factor=66362159,70,\n", line_kind::invalid_format},
    {"Factor=66362159,70, // ,71\n", line_kind::invalid_format},
    {"Factor=66362159,71,70\n", line_kind::invalid_data},
    {"Factor=66362159,70,70\n", line_kind::invalid_data},
    {"Factor=66362159,70,300\n", line_kind::invalid_data},
    {"Factor=66362159,256,257\n", line_kind::invalid_data},
    {"Factor=4294967296,70,71\n", line_kind::invalid_data},
    {"Factor=99999999999999999999999,70,71\n", line_kind::invalid_data},
    {"Factor=-1,70,71\n", line_kind::invalid_data},
    // Overflow is found before a later field's missing digits.
    {"Factor=4294967296,x,71\n", line_kind::invalid_data},
    {"Test=66362159,70,71\n", line_kind::not_factor},
    {"Factor 66362159,70,71\n", line_kind::not_factor},
    {"/ Factor=66362159,70,71\n", line_kind::not_factor},
    {"\n", line_kind::blank},
    {" \t\v\f\r\n", line_kind::blank},
    {"   ", line_kind::blank},
    {"// comment, with, commas\n", line_kind::comment},
    {"  \\\\ Factor=66362159,70,71\n", line_kind::comment},
    {"", line_kind::end_of_file},
};

class LineTable : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineTable, CodeAndFields) {
  const LineCase& c = GetParam();
  FILE* file = file_with(c.text);
  assignment_record record{};
  // The outputs start with values that no row expects, so an output the reader forgot to set shows
  // up as a mismatch.
  char copy[ASSIGNMENT_BUFFER_SIZE] = "unchanged";
  size_t trailing_pos = 999;
  std::string consumed = "stale";
  const line_kind code = read_assignment_line(file, &record, copy, &trailing_pos, &consumed);
  EXPECT_EQ(code, c.code);
  // A reader that stopped early would leave bytes behind, and the next call would take them for a
  // line of their own.
  EXPECT_EQ(getc(file), EOF) << "a single line must be read whole";
  fclose(file);
  // With nothing read there is no line to compare, so the contents of the copy and of `consumed`
  // are left open for this code.
  if (c.code == line_kind::end_of_file) return;
  EXPECT_STREQ(copy, c.text);
  EXPECT_EQ(consumed, c.text);
  // Beyond this point the row's strings must be set; in a row of another code they are nullptr.
  if (c.code != line_kind::valid) return;
  EXPECT_EQ(record.exponent, c.exponent);
  EXPECT_EQ(record.bit_min, c.bit_min);
  EXPECT_EQ(record.bit_max, c.bit_max);
  EXPECT_STREQ(record.key, c.key);
  EXPECT_STREQ(record.trailing, c.trailing);
  // This has to stop the test and not just report: the position is added to `copy` below, and the
  // starting value 999 would point past the end of the string.
  ASSERT_LE(trailing_pos, std::string(copy).size());
  // The position is where the digits of bit_max end. In "Factor=66362159,70,71 // x\r\n" that is
  // 21, so the rest is " // x\r\n". A rebuilt line can append this rest unchanged.
  EXPECT_STREQ(copy + trailing_pos, c.after_bit_max);
}

INSTANTIATE_TEST_SUITE_P(Lines, LineTable, ::testing::ValuesIn(kLineCases));

// The copy and the position are passed as nullptr and the last argument is left to its default.
// The record must still be filled, and the stream must still move on by one line per call.
TEST(ReadAssignmentLine, OptionalOutputsMayBeLeftOut) {
  FILE* file = file_with("Factor=N/A,66362159,70,71 // x\n// next\n");
  assignment_record record{};
  EXPECT_EQ(read_assignment_line(file, &record, nullptr, nullptr), line_kind::valid);
  EXPECT_EQ(record.exponent, 66362159u);
  EXPECT_STREQ(record.key, "N/A");
  EXPECT_EQ(read_assignment_line(file, &record, nullptr, nullptr), line_kind::comment);
  EXPECT_EQ(read_assignment_line(file, &record, nullptr, nullptr), line_kind::end_of_file);
  fclose(file);
}

// A valid line of exactly `length` characters before its line end.
std::string line_of_length(size_t length) {
  // This start is 24 characters long, so `length` must be at least 24. A smaller value would wrap
  // around in the unsigned subtraction below and ask for an enormous string. The smallest length
  // used is 98, which appends 74 times 'x'.
  std::string line = "Factor=66362159,70,71 //";
  line.append(length - line.size(), 'x');
  return line;
}

struct LengthCase {
  size_t length;         // characters before the line end
  const char* line_end;  // "\n", "\r\n" or "" (last line)
  line_kind code;
};

// A line feed counts towards the 100 characters: 99 and "\n" fit, 100 and "\n" do not, yet 100
// without a line end fit. A carriage return before the line feed costs nothing extra, so 99 and
// "\r\n" are still valid.
const LengthCase kLengthCases[] = {
    {98, "\n", line_kind::valid},       {99, "\n", line_kind::valid},     {100, "\n", line_kind::too_long},
    {101, "\n", line_kind::too_long},   {250, "\n", line_kind::too_long}, {99, "\r\n", line_kind::valid},
    {100, "\r\n", line_kind::too_long}, {99, "", line_kind::valid},       {100, "", line_kind::valid},
    {101, "", line_kind::too_long},
};

class LineLength : public ::testing::TestWithParam<LengthCase> {};

// The reader takes the whole physical line, over-long or not, so the next call reads the next line.
TEST_P(LineLength, TakesOnePhysicalLine) {
  const LengthCase& c = GetParam();
  std::string first = line_of_length(c.length) + c.line_end;
  // It differs from the first line in exponent and both bit levels, so values left over from the
  // first call cannot pass for a correct second read.
  std::string second = "Factor=66362161,60,61\n";
  // Without a line end the second line would run on from the first as one physical line, so it is
  // added only where a line end separates them.
  std::string text = first + (*c.line_end != '\0' ? second : "");
  FILE* file = file_with(text);
  assignment_record record{};
  char copy[ASSIGNMENT_BUFFER_SIZE];
  size_t trailing_pos = 0;
  std::string consumed;
  EXPECT_EQ(read_assignment_line(file, &record, copy, &trailing_pos, &consumed), c.code);
  // The fields are expected even for too_long: they stand in the first 21 characters, well inside
  // the part that is parsed.
  EXPECT_EQ(record.exponent, 66362159u);
  EXPECT_EQ(record.bit_max, 71);
  // The copy is cut at the limit while `consumed` gets everything taken from the file, line end
  // included. That lets a caller carry an over-long line over without loss.
  EXPECT_EQ(std::string(copy), first.substr(0, ASSIGNMENT_LINE_CHARS));
  EXPECT_EQ(consumed, first);
  if (*c.line_end != '\0') {
    EXPECT_EQ(read_assignment_line(file, &record, copy, &trailing_pos, &consumed), line_kind::valid);
    EXPECT_EQ(record.exponent, 66362161u);
    // `consumed` is replaced by each call, not appended to.
    EXPECT_EQ(consumed, second);
  }
  EXPECT_EQ(read_assignment_line(file, &record, copy, &trailing_pos, &consumed), line_kind::end_of_file);
  fclose(file);
}

INSTANTIATE_TEST_SUITE_P(Boundary, LineLength, ::testing::ValuesIn(kLengthCases));

// An over-long line keeps the code of its parse error; only a clean parse gives "too long".
TEST(ReadAssignmentLine, OverLongLineWithParseErrorKeepsThatError) {
  // In these rows the fault lies within the first characters, so the parser meets it whatever the
  // length: one comma is too few, 71 is not below 70, and the last two are no assignments at all.
  const struct {
    std::string text;
    line_kind code;
  } cases[] = {
      {"Factor=66362159,70" + std::string(120, ' ') + "\n", line_kind::invalid_format},
      {"Factor=66362159,71,70 //" + std::string(120, 'y') + "\n", line_kind::invalid_data},
      {std::string(150, 'z') + "\n", line_kind::not_factor},
      {"//" + std::string(150, 'c') + "\n", line_kind::comment},
  };
  for (const auto& c : cases) {
    // The line that follows shows that the tail is discarded on the error paths too. A tail left
    // in the stream would be what the second call reads.
    FILE* file = file_with(c.text + "Factor=66362161,60,61\n");
    assignment_record record{};
    EXPECT_EQ(read_assignment_line(file, &record, nullptr, nullptr), c.code) << c.text;
    EXPECT_EQ(read_assignment_line(file, &record, nullptr, nullptr), line_kind::valid) << c.text;
    EXPECT_EQ(record.exponent, 66362161u);
    fclose(file);
  }
}

}  // namespace
