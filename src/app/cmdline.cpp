// Command-line parsing: each argument is compared in full against a table of options,
// each row naming how many arguments follow and the handler that uses them; an
// unknown argument does not stop the run but is named in a warning, so a mistyped
// option is not dropped silently. Messages go through the console-and-log printer,
// which reaches the console only because the log is not open yet.
#include "app/cmdline.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/cuda.h"
#include "core/run_modes.h"
#include "core/version.h"
#include "diag/diag.h"
#include "kernels/host_arithmetic.h"
#include "kernels/kernel_lanes.h"
#include "output/console.h"
#include "proof/verify_proof.h"
#include "work/assignment.h"

namespace {

void print_usage(const char* program) {
  printf("Usage: %s [options]\n", program);
  printf("  -h, --help             display this help and exit\n");
  printf("  --version              display the version and build of this binary and exit\n");
  printf("  -d <device number>     specify the device number used by this program\n");
  printf("  -tf <exp> <min> <max>  trial factor %s<exp> from 2^<min> to 2^<max> and exit\n", "M");
  printf("                         instead of parsing the worktodo file\n");
  printf("  -st                    run builtin selftest and exit\n");
  printf("  -st2                   same as -st but extended range for k_min/m_max\n");
  printf("  -v <number>            set verbosity (min = 0, default = 1, more = 2, max/debug = 3)\n");
  printf("  -nolog                 don't create/append stdout to zorfel.log\n");
  printf("  --verify-proof <file>  check every witness of a proof file (proof.json.txt) and exit\n");
  printf("\n");
  printf("options for debuging purposes\n");
  printf("  --timertest            run test of timer functions and exit\n");
  printf("  --sleeptest            run test of sleep functions and exit\n");
}

// --version: what a bug report needs to know about this binary.
void print_version() {
  printf("zorfel v%s\n", ZORFEL_VERSION);
  printf("  build                     %s\n", ZORFEL_BUILD_KIND);
#if defined(ZORFEL_CUDA_BUILD)
  printf("  CUDA architectures        %s\n", ZORFEL_CUDA_ARCHITECTURES_TEXT);
#else
  printf("  lane backend              Highway, %s\n", kernel_lane_target_name());
  printf("  host arithmetic           %s\n", host_arithmetic_description(host_arithmetic_of_auto()));
#endif
}

// The parts of one option's handling: its own arguments (as many as its row asks for)
// and the records it sets.
struct option_call {
  const char* program;  // argv[0], for the usage line
  char** arguments;
  run_settings* settings;
  cmdline_options* options;
};

// Parses `text` as a number within [min, max]; on failure names `what` for `option`.
bool parse_option_number(const char* text, long long min, long long max, const char* what, const char* option,
                         long long* value) {
  if (parse_number(text, min, max, value)) return true;
  console_log_printf("ERROR: can't parse %s for option \"%s\"\n", what, option);
  return false;
}

cmdline_result show_help(const option_call& call) {
  print_usage(call.program);
  return cmdline_result::end_success;
}

cmdline_result show_version(const option_call&) {
  print_version();
  return cmdline_result::end_success;
}

cmdline_result select_device(const option_call& call) {
  long long device = 0;
  if (!parse_option_number(call.arguments[0], INT_MIN, INT_MAX, "<device number>", "-d", &device))
    return cmdline_result::end_failure;
  call.options->device = static_cast<int>(device);
  return cmdline_result::go_on;
}

// All three numbers are read, in order, before the range is judged.
cmdline_result select_trial_factoring(const option_call& call) {
  long long exponent = 0, bit_min = 0, bit_max = 0;
  if (!parse_option_number(call.arguments[0], 0, UINT_MAX, "parameter <exp>", "-tf", &exponent) ||
      !parse_option_number(call.arguments[1], INT_MIN, INT_MAX, "parameter <min>", "-tf", &bit_min) ||
      !parse_option_number(call.arguments[2], INT_MIN, INT_MAX, "parameter <max>", "-tf", &bit_max))
    return cmdline_result::end_failure;
  if (!assignment_is_valid(static_cast<unsigned int>(exponent), static_cast<int>(bit_min), static_cast<int>(bit_max),
                           call.settings->verbosity))
    return cmdline_result::end_failure;
  call.options->tf_exponent = static_cast<unsigned int>(exponent);
  call.options->tf_bit_min = static_cast<int>(bit_min);
  call.options->tf_bit_max = static_cast<int>(bit_max);
  call.options->from_work_file = false;
  return cmdline_result::go_on;
}

cmdline_result select_selftest(const option_call& call, int variant) {
  call.settings->mode = MODE_SELFTEST_FULL;
  call.settings->selftest_variant = variant;
  return cmdline_result::go_on;
}
cmdline_result select_selftest_1(const option_call& call) { return select_selftest(call, 1); }
cmdline_result select_selftest_2(const option_call& call) { return select_selftest(call, 2); }

cmdline_result verify_proof(const option_call& call) {
  switch (verify_proof_file(call.arguments[0])) {
    case verify_proof_result::all_ok: return cmdline_result::end_success;
    case verify_proof_result::suspect_or_invalid: return cmdline_result::end_failure;
    case verify_proof_result::unreadable: return cmdline_result::end_unreadable_input;
  }
  return cmdline_result::end_unreadable_input;
}

cmdline_result timer_test(const option_call&) {
  run_timer_test();
  return cmdline_result::end_success;
}

cmdline_result sleep_test(const option_call&) {
  run_sleep_test();
  return cmdline_result::end_success;
}

cmdline_result switch_log_off(const option_call& call) {
  call.settings->log_file[0] = '\0';
  return cmdline_result::go_on;
}

// Levels outside 0..3 are brought back into it with a warning, not refused.
cmdline_result select_verbosity(const option_call& call) {
  long long level = 0;
  if (!parse_option_number(call.arguments[0], INT_MIN, INT_MAX, "verbosity level", "-v", &level))
    return cmdline_result::end_failure;
  if (level > 3) {
    console_log_printf("WARNING: maximum verbosity level is 3\n");
    level = 3;
  } else if (level < 0) {
    console_log_printf("WARNING: minumum verbosity level is 0\n");
    level = 0;
  }
  call.settings->verbosity = static_cast<int>(level);
  return cmdline_result::go_on;
}

// One option: its name in full, how many arguments follow it, the words of the error
// when fewer are left, and what it does. A handler returns go_on or how the program ends.
struct cmdline_option {
  const char* name;
  int argument_count;
  const char* missing_arguments;
  cmdline_result (*handle)(const option_call& call);
};

constexpr cmdline_option OPTIONS[] = {
    {"-h", 0, nullptr, show_help},
    {"--help", 0, nullptr, show_help},
    {"--version", 0, nullptr, show_version},
    {"-d", 1, "no device number specified", select_device},
    {"-tf", 3, "missing parameters", select_trial_factoring},
    {"-st", 0, nullptr, select_selftest_1},
    {"-st2", 0, nullptr, select_selftest_2},
    {"--verify-proof", 1, "no file specified", verify_proof},
    {"--timertest", 0, nullptr, timer_test},
    {"--sleeptest", 0, nullptr, sleep_test},
    {"-nolog", 0, nullptr, switch_log_off},
    {"-v", 1, "no verbosity level specified", select_verbosity},
};

const cmdline_option* find_option(const char* arg) {
  for (const cmdline_option& option : OPTIONS)
    if (strcmp(arg, option.name) == 0) return &option;
  return nullptr;
}

}  // namespace

bool parse_number(const char* text, long long min, long long max, long long* value) {
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  errno = 0;
  long long v = strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno == ERANGE) return false;
  if (v < min || v > max) return false;
  *value = v;
  return true;
}

int cmdline_exit_code(cmdline_result result) {
  switch (result) {
    case cmdline_result::go_on:
    case cmdline_result::end_success: return 0;
    case cmdline_result::end_failure: return 1;
    case cmdline_result::end_unreadable_input: return 2;
  }
  return 1;
}

cmdline_result parse_command_line(int argc, char** argv, run_settings* settings, cmdline_options* options) {
  *options = cmdline_options{0, true, 0, 0, 0};
  for (int i = 1; i < argc; i++) {
    const cmdline_option* option = find_option(argv[i]);
    if (option == nullptr) {
      console_log_printf("WARNING: ignoring unknown option \"%s\"\n", argv[i]);
      continue;
    }
    if (argc - 1 - i < option->argument_count) {
      console_log_printf("ERROR: %s for option \"%s\"\n", option->missing_arguments, option->name);
      return cmdline_result::end_failure;
    }
    const cmdline_result result = option->handle(option_call{argv[0], argv + i + 1, settings, options});
    if (result != cmdline_result::go_on) return result;
    i += option->argument_count;
  }
  return cmdline_result::go_on;
}
