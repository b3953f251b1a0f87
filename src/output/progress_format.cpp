// Expansion of the progress template: placeholders, the time-left estimate, the line end.
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>

#include "core/sieve_geometry.h"
#include "core/compiler.h"
#include "output/progress.h"
#include "platform/platform.h"

namespace {

// Flushing threshold: a piece is handed on once it is longer than this.
constexpr size_t PROGRESS_PIECE_LIMIT = 200;
// Characters of the template that are looked at.
constexpr int PROGRESS_TEMPLATE_LIMIT = 250;
// Above this rate the %r field drops to one decimal (the float value of 999.99).
constexpr double RATE_ONE_DECIMAL_ABOVE = 999.989990234375;

void append_printf(std::string* out, const char* format, ...) ZORFEL_PRINTF_FORMAT(2, 3);

// Formats into a small stack buffer first. vsnprintf() returns the length the full text needs, so
// 128 or more means it was cut and has to be formatted again into a string of the right size. A
// negative result, a formatting error, appends nothing.
void append_printf(std::string* out, const char* format, ...) {
  char text[128];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf() uses up `args`, so the copy for a possible second pass has to be taken
  // before it.
  va_copy(again, args);
  int n = vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (n >= static_cast<int>(sizeof(text))) {
    // One character more than the text, for the terminating zero that vsnprintf() writes and
    // append() leaves out.
    std::string large(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(&large[0], large.size(), format, again);
    out->append(large.c_str(), static_cast<size_t>(n));
  } else if (n > 0) {
    out->append(text, static_cast<size_t>(n));
  }
  va_end(again);
}

// What one line is made of.
struct line_inputs {
  const run_settings& settings;
  const stage_view& stage;
  const class_stats& stats;
};

bool on_gpu_sieve_path(const line_inputs& m) { return m.stats.sieve == sieve_path::gpu; }

// Time left to the end of the run (%e).
void append_eta(std::string* out, const line_inputs& m) {
  // The estimate rests on the time of the class just finished, so it is given only in normal mode
  // and for classes longer than 250 ms. The substitute has the six characters of the usual result.
  if (m.settings.mode != MODE_NORMAL || m.stats.msec <= 250) {
    out->append("  n.a.");
    return;
  }
  int64_t left = static_cast<int64_t>(CLASSES_PER_STAGE) - m.stage.classes_done;
  // Clamped while still signed: a negative count cast to unsigned below would give an enormous
  // time.
  if (left < 0) left = 0;
  // Rounded to the nearest second: 10 classes left at 1234 ms each give (12340 + 500) / 1000 = 12
  // s, shown as " 0m12s".
  unsigned long long s = (static_cast<unsigned long long>(left) * m.stats.msec + 500) / 1000;
  // The two largest units are shown and the rest is cut off: 3599 s gives "59m59s", 3600 s "
  // 1h00m" and 90000 s " 1d01h".
  if (s < 3600)
    append_printf(out, "%2llum%02llus", s / 60, s % 60);
  else if (s < 86400)
    append_printf(out, "%2lluh%02llum", s / 3600, (s / 60) % 60);
  else
    append_printf(out, "%2llud%02lluh", s / 86400, (s / 3600) % 24);
}

// Candidates of the class (%n).
void append_candidates(std::string* out, const line_inputs& m) {
  bool millions;
  uint64_t candidates;
  if (on_gpu_sieve_path(m)) {
    int size = m.stats.candidates_per_unit;
    candidates = static_cast<uint64_t>(static_cast<int64_t>(m.stats.work_units) * size);
    // Compares by division instead of by the product. `size` is tested first, which keeps a zero
    // out of the divisor. Exactly 10^9 candidates, such as 1000000 units of 1000, still count as
    // millions here and print as 1000.00M, while the other branch switches to G at that value.
    millions = size <= 0 || m.stats.work_units <= 1000000000 / size;
  } else {
    // Widened before the multiplication so that the product is formed in 64 bits.
    candidates = static_cast<uint64_t>(static_cast<int64_t>(m.stats.work_units) * m.stats.candidates_per_unit);
    millions = candidates < 1000000000ULL;
  }
  if (millions)
    append_printf(out, "%6.2fM", static_cast<double>(candidates) * 1e-6);
  else
    append_printf(out, "%6.2fG", static_cast<double>(candidates) * 1e-9);
}

// Millions of candidates per second (%r).
void append_rate(std::string* out, const line_inputs& m) {
  int unit = m.stats.candidates_per_unit;
  // Candidates per millisecond times 0.001 are millions per second: 10^9 candidates in 2000 ms
  // give 10^9 * 0.001 / 2000 = 500.00.
  double rate = static_cast<double>(unit) * static_cast<double>(m.stats.work_units) *
                (0.001 / static_cast<double>(m.stats.msec));
  // Two decimals would round values just below 1000 up to the seven characters of "1000.00"; one
  // decimal gives "1000.0" and keeps the column at six.
  append_printf(out, rate > RATE_ONE_DECIMAL_ABOVE ? "%6.1f" : "%6.2f", rate);
}

// Class time in seconds (%t).
void append_class_time(std::string* out, const line_inputs& m) {
  double seconds = static_cast<double>(m.stats.msec) * 0.001;
  // Decimals are given up as the time grows, to hold the column near six characters: 99999 ms is
  // "99.999", 100000 ms is "100.00" and 1000000 ms is "1000.0".
  if (m.stats.msec < 100000)
    append_printf(out, "%6.3f", seconds);
  else if (m.stats.msec < 1000000)
    append_printf(out, "%6.2f", seconds);
  else if (m.stats.msec < 10000000)
    append_printf(out, "%6.1f", seconds);
  else
    append_printf(out, "%6.0f", seconds);
}

// %d and %T: the local time, taken at the first use unless given.
struct line_clock {
  const struct tm* given;
  struct tm taken;
  bool have_taken;
};

// Keeps the first reading for the rest of the line, so %d and %T in one template describe the same
// moment even across midnight.
const struct tm* clock_time(line_clock* clock) {
  if (clock->given != nullptr) return clock->given;
  if (!clock->have_taken) {
    time_t now = time(nullptr);
    // After a failed conversion the zeroed fields are used, and the flag below is set all the
    // same, so the clock is not asked again for this line.
    if (!platform_local_time(now, &clock->taken)) clock->taken = {};
    clock->have_taken = true;
  }
  return &clock->taken;
}

void append_time(std::string* out, line_clock* clock, const char* format) {
  char text[64];
  // strftime() returns 0 when the text does not fit, and then nothing is appended.
  size_t n = strftime(text, sizeof(text), format, clock_time(clock));
  out->append(text, n);
}

// Appends the expansion of "%" followed by `which`.
void append_placeholder(std::string* out, const line_inputs& m, char which, line_clock* clock) {
  switch (which) {
    case 'C': append_printf(out, "%4d", m.stats.class_number); break;
    case 'c': append_printf(out, "%3d", m.stage.classes_done); break;
    case 'p': append_printf(out, "%5.1f", static_cast<double>(m.stage.classes_done) * 100.0 / CLASSES_PER_STAGE); break;
    case 'g':
      if (m.settings.mode == MODE_NORMAL)
        append_printf(out, "%7.2f", 90000.0 / static_cast<double>(m.stats.msec) * m.stage.credit_ghzdays);
      else
        out->append("   n.a.");
      break;
    case 't': append_class_time(out, m); break;
    case 'e': append_eta(out, m); break;
    case 'n': append_candidates(out, m); break;
    case 'r': append_rate(out, m); break;
    // On the GPU sieve path the figure shown is one lower than the stored count.
    case 's': append_printf(out, "%7d", on_gpu_sieve_path(m) ? m.stats.sieve_primes - 1 : m.stats.sieve_primes); break;
    case 'w': out->append("(n.a.)"); break;
    case 'W':
      if (m.stats.wait_measured)
        append_printf(out, "%6.2f", static_cast<double>(m.stats.wait_percent));
      else
        out->append("  n.a.");
      break;
    case 'd': append_time(out, clock, "%b %d"); break;
    case 'T': append_time(out, clock, "%H:%M"); break;
    // The identity is an argument and not the format, so a percent sign in it is printed as it
    // stands.
    case 'U': append_printf(out, "%s", m.settings.v5_user_id); break;
    case 'H': append_printf(out, "%s", m.settings.computer_id); break;
    case 'M': append_printf(out, "%-10u", m.stage.exponent); break;
    case 'l': append_printf(out, "%2d", m.stage.bit_min); break;
    case 'u': append_printf(out, "%2d", m.stage.bit_max); break;
    case '%': out->push_back('%'); break;
    default:
      // An unknown placeholder is copied with its percent sign, so "%x" stays "%x" in the line.
      out->push_back('%');
      out->push_back(which);
      break;
  }
}

const char* line_end(const line_inputs& m) {
  // With print mode 1 the carriage return lets the next progress line overwrite this one. Outside
  // normal mode a line end is written in print mode 0 only.
  if (m.settings.mode == MODE_NORMAL) return m.settings.print_mode == 1 ? "\r" : "\n";
  return m.settings.print_mode == 0 ? "\n" : "";
}

}  // namespace

void format_progress_line(const run_settings& settings, const stage_view& stage, const class_stats& stats,
                          const struct tm* local_time, progress_piece_fn emit, void* context) {
  const line_inputs inputs{settings, stage, stats};
  line_clock clock{local_time, {}, false};
  std::string piece;
  const char* format = settings.progress_format;
  auto flush_if_long = [&]() {
    if (piece.size() > PROGRESS_PIECE_LIMIT) {
      emit(context, piece.c_str());
      piece.clear();
    }
  };
  // The limit counts template characters, not output, and both characters of a placeholder count.
  // Reading format[i + 1] stays inside the text because format[i] is not the terminating zero.
  for (int i = 0; i < PROGRESS_TEMPLATE_LIMIT && format[i] != '\0'; i++) {
    if (format[i] != '%') {
      piece.push_back(format[i]);
    } else if (format[i + 1] == '\0') {
      // A lone percent sign at the end of the template is literal.
      piece.push_back('%');
    } else {
      append_placeholder(&piece, inputs, format[i + 1], &clock);
      i++;
    }
    // Checked after each template step, so a placeholder's expansion is never split between two
    // pieces.
    flush_if_long();
  }
  piece.append(line_end(inputs));
  // The text can be empty here when the last step was just flushed, or the template is empty, and
  // the mode has no line end.
  if (!piece.empty()) emit(context, piece.c_str());
}
