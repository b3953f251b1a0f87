// The assignment file "worktodo.txt": one line's grammar, the limits of a valid
// assignment, and the search for the first valid assignment in the file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Characters the reader takes from one line at once; a line may hold one less before its line end.
constexpr int ASSIGNMENT_LINE_CHARS = 100;
// Size of a line-copy buffer and of a key buffer (the characters and the terminator).
constexpr int ASSIGNMENT_BUFFER_SIZE = ASSIGNMENT_LINE_CHARS + 1;

// Line codes of read_assignment_line().
constexpr int LINE_VALID = 0;           // valid assignment line, the record is filled
constexpr int LINE_END_OF_FILE = 1;     // nothing read
constexpr int LINE_TOO_LONG = 2;        // parses, but the line held more than 100 characters
constexpr int LINE_NOT_FACTOR = 3;      // does not begin with "Factor="
constexpr int LINE_INVALID_FORMAT = 4;  // nothing after "=", wrong comma count, field without digits
constexpr int LINE_INVALID_DATA = 5;    // overflow, bit level above 255, bit_max <= bit_min
constexpr int LINE_BLANK = 6;
constexpr int LINE_COMMENT = 7;

// Results of get_next_assignment().
constexpr int ASSIGNMENT_FOUND = 0;
constexpr int ASSIGNMENT_CANNOT_OPEN = 1;
constexpr int ASSIGNMENT_NONE_VALID = 2;

// The fields of one assignment line; filled for LINE_VALID and LINE_TOO_LONG.
struct assignment_record {
  unsigned int exponent;
  int bit_min;
  int bit_max;
  char key[ASSIGNMENT_BUFFER_SIZE];       // empty when the line has no key field
  char trailing[ASSIGNMENT_BUFFER_SIZE];  // text after bit_max, without leading white space and line end
};

// Reads one line of `file` (the rest of an over-long line is skipped) and classifies it.
// `line_copy` (optional, ASSIGNMENT_BUFFER_SIZE chars) receives the first 100 characters as
// read, line feed included when it was among them; `trailing_pos` (optional) the offset in
// that copy where the text after bit_max's digits begins (0 unless the line parses).
// `consumed` (optional) receives every character the call took from the file, so a caller
// can pass any line, over-long ones included, through unchanged.
int read_assignment_line(FILE* file, assignment_record* record, char* line_copy, size_t* trailing_pos,
                         std::string* consumed = nullptr);

// The UTF-8 byte-order mark that some editors put at the start of a text file.
constexpr char UTF8_BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";

// At the start of `file` (a regular file): reads past a UTF-8 byte-order mark and returns
// true, or leaves the position at the start and returns false.
bool skip_byte_order_mark(FILE* file);

// Checks the seven limits of an assignment in order; on the first that fails prints its
// WARNING and the "Ignoring TF" line (verbosity >= 1) and returns 0. Returns 1 when all hold.
int assignment_is_valid(unsigned int exponent, int bit_min, int bit_max, int verbosity);

// Finds the first line of `file_name` that is valid and within the limits; reports every
// bad line before it (verbosity >= 1); a byte-order mark at the start is skipped, and a
// FIFO, folder or device counts as a file that cannot be opened. `key` (optional, ASSIGNMENT_BUFFER_SIZE chars)
// receives the assignment key. Returns ASSIGNMENT_FOUND, ASSIGNMENT_CANNOT_OPEN (after
// printing "Can't open workfile ...") or ASSIGNMENT_NONE_VALID. Never changes the file.
int get_next_assignment(const char* file_name, unsigned int* exponent, int* bit_min, int* bit_max, char* key,
                        int verbosity);
