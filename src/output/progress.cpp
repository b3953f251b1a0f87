// Printing of the progress line and its header through the console-and-log printer.
#include "output/console.h"
#include "output/progress.h"

namespace {

// Lines between two headers in full print mode.
constexpr int PROGRESS_HEADER_INTERVAL = 20;

void print_piece(void* context, const char* piece) {
  console_log_printf(static_cast<mystuff_t*>(context), "%s", piece);
}

}  // namespace

void print_progress_line(mystuff_t* mystuff) {
  if (mystuff->mode == MODE_SELFTEST_SHORT) return;
  if (mystuff->header_countdown == 0) {
    console_log_printf(mystuff, "%s\n", mystuff->progress_header);
    mystuff->header_countdown = PROGRESS_HEADER_INTERVAL;
  }
  if (mystuff->print_mode == 0) mystuff->header_countdown--;
  format_progress_line(mystuff, nullptr, print_piece, mystuff);
}
