// Program entry: the run-state record, start-up, the assignment loop and shutdown.
#include "main/mystuff.h"

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  static mystuff_t mystuff;
  mystuff_init(&mystuff);
  return 0;
}
