// Printing of the progress line and its header through the console-and-log printer.
#include "output/console.h"
#include "output/progress.h"

namespace {

// Lines between two headers in full print mode.
constexpr int PROGRESS_HEADER_INTERVAL = 20;

// Lines left before the next header; 0: the next line shows it.
int header_countdown = 0;

void print_piece(void*, const char* piece) { console_log_printf("%s", piece); }

}  // namespace

void reset_progress_header() { header_countdown = 0; }

void print_progress_line(const run_settings& settings, const stage_view& stage, const class_stats& stats) {
  if (settings.mode == MODE_SELFTEST_SHORT) return;
  if (header_countdown == 0) {
    console_log_printf("%s\n", settings.progress_header);
    header_countdown = PROGRESS_HEADER_INTERVAL;
  }
  if (settings.print_mode == 0) header_countdown--;
  format_progress_line(settings, stage, stats, nullptr, print_piece, nullptr);
}
