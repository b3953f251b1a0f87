// Factor lines and result records: console text, "results.txt" and "results.json.txt".
#include "output/results.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "output/console.h"
#include "output/json_text.h"

namespace {

void append_printf(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void append_printf(std::string* out, const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = vsnprintf(nullptr, 0, format, args);
  va_end(args);
  if (n > 0) {
    std::string text(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(&text[0], text.size(), format, again);
    out->append(text.c_str(), static_cast<size_t>(n));
  }
  va_end(again);
}

// "UID: user/computer, " when both identities are set, else empty.
std::string uid_prefix(const mystuff_t* m) {
  std::string prefix;
  if (m->v5_user_id[0] != '\0' && m->computer_id[0] != '\0')
    append_printf(&prefix, "UID: %s/%s, ", m->v5_user_id, m->computer_id);
  return prefix;
}

// Opens a results file for appending; warns on the console when that fails.
FILE* open_for_appending(const char* name) {
  FILE* file = fopen(name, "a");
  if (file == nullptr) printf("WARNING: can't open \"%s\" for appending\n", name);
  return file;
}

bool run_is_partial(const mystuff_t* m) { return m->mode == MODE_NORMAL && m->classes_done < CLASSES_PER_STAGE; }

}  // namespace

void report_factor(mystuff_t* mystuff, int index, const char* text) {
  if (text == nullptr) text = "";
  std::string prefix = uid_prefix(mystuff);
  FILE* results = nullptr;
  if (mystuff->mode == MODE_NORMAL) {
    results = open_for_appending(mystuff->results_file);
    if (results != nullptr && mystuff->time_stamp_in_results == 1 && index == 0) write_result_timestamp(results);
  }
  if (index < RESULT_SLOTS) {
    if (mystuff->mode != MODE_SELFTEST_SHORT) {
      if (mystuff->print_mode == 1 && index == 0) printf("\n");
      printf("%s%u has a factor: %s\n", "M", mystuff->exponent, text);
    }
    if (results != nullptr) {
      const char* star =
          (mystuff->stop_after_factor == 2 && mystuff->classes_done < CLASSES_PER_STAGE) ? "*" : "";
      fprintf(results, "%s%s%u has a factor: %s [TF:%d:%d%s:zorfel %s %s]\n", prefix.c_str(), "M",
              mystuff->exponent, text, mystuff->bit_min, mystuff->bit_max_current, star, ZORFEL_VERSION,
              mystuff->kernel_name);
    }
  } else {
    int not_shown = index - RESULT_SLOTS;
    if (mystuff->mode != MODE_SELFTEST_SHORT)
      printf("%s%u: %d additional factors not shown\n", "M", mystuff->exponent, not_shown);
    if (results != nullptr)
      fprintf(results, "%s%s%u: %d additional factors not shown\n", prefix.c_str(), "M", mystuff->exponent,
              not_shown);
  }
  if (results != nullptr) fclose(results);
}

void write_result_records(mystuff_t* mystuff, int factors) {
  std::string prefix = uid_prefix(mystuff);
  std::string aid, user, computer, factor_part;
  if (mystuff->assignment_id[0] != '\0')
    append_printf(&aid, ", \"aid\":\"%s\"", json_escape(mystuff->assignment_id).c_str());
  if (mystuff->v5_user_id[0] != '\0')
    append_printf(&user, ", \"user\":\"%s\"", json_escape(mystuff->v5_user_id).c_str());
  if (mystuff->computer_id[0] != '\0')
    append_printf(&computer, ", \"computer\":\"%s\"", json_escape(mystuff->computer_id).c_str());
  if (mystuff->factor_list[0] != '\0') append_printf(&factor_part, ", \"factors\":[%s]", mystuff->factor_list);

  FILE* results = nullptr;
  FILE* json = nullptr;
  if (mystuff->mode == MODE_NORMAL) {
    results = open_for_appending(mystuff->results_file);
    json = open_for_appending(mystuff->results_json_file);
    if (results != nullptr && mystuff->time_stamp_in_results == 1) write_result_timestamp(results);
  }

  bool partial = run_is_partial(mystuff);
  std::string inner;
  if (factors != 0)
    append_printf(&inner, "found %d factor%s for %s%u from 2^%2d to 2^%2d %s[zorfel %s %s]", factors,
                  factors > 1 ? "s" : "", "M", mystuff->exponent, mystuff->bit_min, mystuff->bit_max_current,
                  partial ? "(partially tested) " : "", ZORFEL_VERSION, mystuff->kernel_name);
  else
    append_printf(&inner, "no factor for %s%u from 2^%d to 2^%d [zorfel %s %s]", "M", mystuff->exponent,
                  mystuff->bit_min, mystuff->bit_max_current, ZORFEL_VERSION, mystuff->kernel_name);

  time_t now = time(nullptr);
  struct tm utc;
  gmtime_r(&now, &utc);
  char timestamp[32];
  json_time_text(&utc, timestamp);

  std::string line;
  append_printf(&line,
                "{\"exponent\":%u, \"worktype\":\"TF\", \"status\":\"%s\", \"bitlo\":%2d, \"bithi\":%2d, "
                "\"rangecomplete\":%s%s, \"program\":{\"name\":\"zorfel\", \"version\":\"%s\", "
                "\"subversion\":\"%s\"}, \"timestamp\":\"%s\"%s%s%s}",
                mystuff->exponent, factors > 0 ? "F" : "NF", mystuff->bit_min, mystuff->bit_max_current,
                partial ? "false" : "true", factor_part.c_str(), ZORFEL_VERSION, mystuff->kernel_name, timestamp,
                user.c_str(), computer.c_str(), aid.c_str());

  if (mystuff->mode != MODE_SELFTEST_SHORT) printf("%s\n", inner.c_str());
  if (results != nullptr) {
    fprintf(results, "%s%s\n", prefix.c_str(), inner.c_str());
    fclose(results);
  }
  if (json != nullptr) {
    fprintf(json, "%s\n", line.c_str());
    fclose(json);
  }
}

void print_discarded_factor(mystuff_t* mystuff, const char* factor_text, unsigned int exponent) {
  console_log_printf(mystuff, "ERROR: discarding incorrect factor %s reported by the GPU for M%u\n", factor_text,
                     exponent);
}
