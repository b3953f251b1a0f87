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

// What read_assignment_line() found on one line.
enum class line_kind {
  valid,           // valid assignment line, the record is filled
  end_of_file,     // nothing read
  too_long,        // parses, but the line held more than 100 characters
  not_factor,      // does not begin with "Factor="
  invalid_format,  // nothing after "=", wrong comma count, field without digits
  invalid_data,    // overflow, bit level above 255, bit_max <= bit_min
  blank,
  comment,
};

// Results of get_next_assignment(); the values are the codes its caller prints for an
// unknown one.
enum class assignment_status {
  found = 0,
  cannot_open = 1,
  none_valid = 2,
};

// The fields of one assignment line; filled for line_kind::valid and line_kind::too_long.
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
line_kind read_assignment_line(FILE* file, assignment_record* record, char* line_copy, size_t* trailing_pos,
                               std::string* consumed = nullptr);

// The UTF-8 byte-order mark that some editors put at the start of a text file.
constexpr char UTF8_BYTE_ORDER_MARK[] = "\xEF\xBB\xBF";

// At the start of `file` (a regular file): reads past a UTF-8 byte-order mark and returns
// true, or leaves the position at the start and returns false.
bool skip_byte_order_mark(FILE* file);

// Checks the seven limits of an assignment in order; on the first that fails prints its
// WARNING and the "Ignoring TF" line (verbosity >= 1) and returns false. True when all hold.
bool assignment_is_valid(unsigned int exponent, int bit_min, int bit_max, int verbosity);

// Finds the first line of `file_name` that is valid and within the limits; reports every
// bad line before it (verbosity >= 1); a byte-order mark at the start is skipped, and a
// FIFO, folder or device counts as a file that cannot be opened. `key` (optional, ASSIGNMENT_BUFFER_SIZE chars)
// receives the assignment key. Returns assignment_status::found, assignment_status::cannot_open (after
// printing "Can't open workfile ...") or assignment_status::none_valid. Never changes the file.
[[nodiscard]] assignment_status get_next_assignment(const char* file_name, unsigned int* exponent, int* bit_min,
                                                    int* bit_max, char* key, int verbosity);
