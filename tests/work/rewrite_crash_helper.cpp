// Test helper: raises the lower bit level of the first assignment of a file one level at a
// time, each step a full rewrite, until it reaches the given level; a test kills it midway.
// Usage: rewrite_crash_helper <assignment file> <last bit_min>. Exit 0 when done.
#include <cstdlib>

#include "work/assignment.h"
#include "work/rewrite.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const char* file_name = argv[1];
  int last_bit_min = atoi(argv[2]);
  for (;;) {
    unsigned int exponent = 0;
    int bit_min = 0, bit_max = 0;
    if (get_next_assignment(file_name, &exponent, &bit_min, &bit_max, nullptr, 0) != assignment_status::found) return 3;
    if (bit_min >= last_bit_min) return 0;
    if (modify_assignment_file(file_name, exponent, bit_min, bit_max, bit_min + 1) != rewrite_result::ok) return 4;
  }
}
