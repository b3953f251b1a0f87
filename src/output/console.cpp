// The console-and-log printer: one formatted text, written to standard output and
// to the log file when that is open. Write errors are ignored.
#include "output/console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

FILE* log_stream = nullptr;

}  // namespace

void console_set_log_stream(FILE* stream) { log_stream = stream; }

FILE* console_log_stream() { return log_stream; }

void console_log_printf(const char* format, ...) {
  char small[1024];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = vsnprintf(small, sizeof(small), format, args);
  va_end(args);
  std::string large;
  const char* text = small;
  if (n >= static_cast<int>(sizeof(small))) {
    large.resize(static_cast<size_t>(n) + 1);
    vsnprintf(&large[0], large.size(), format, again);
    text = large.c_str();
  }
  va_end(again);
  if (n < 0) return;
  fwrite(text, 1, static_cast<size_t>(n), stdout);
  if (log_stream != nullptr) fwrite(text, 1, static_cast<size_t>(n), log_stream);
}
