// Command-line parsing: each argument is compared in full against the options; an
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
  options->device = 0;
  options->from_work_file = true;
  options->tf_exponent = 0;
  options->tf_bit_min = 0;
  options->tf_bit_max = 0;
  long long v = 0;

  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
      print_usage(argv[0]);
      return cmdline_result::end_success;
    } else if (strcmp(arg, "--version") == 0) {
      print_version();
      return cmdline_result::end_success;
    } else if (strcmp(arg, "-d") == 0) {
      if (i + 1 >= argc) {
        console_log_printf("ERROR: no device number specified for option \"-d\"\n");
        return cmdline_result::end_failure;
      }
      if (!parse_number(argv[++i], INT_MIN, INT_MAX, &v)) {
        console_log_printf("ERROR: can't parse <device number> for option \"-d\"\n");
        return cmdline_result::end_failure;
      }
      options->device = static_cast<int>(v);
    } else if (strcmp(arg, "-tf") == 0) {
      if (i + 3 >= argc) {
        console_log_printf("ERROR: missing parameters for option \"-tf\"\n");
        return cmdline_result::end_failure;
      }
      long long exponent = 0, bit_min = 0, bit_max = 0;
      if (!parse_number(argv[i + 1], 0, UINT_MAX, &exponent)) {
        console_log_printf("ERROR: can't parse parameter <exp> for option \"-tf\"\n");
        return cmdline_result::end_failure;
      }
      if (!parse_number(argv[i + 2], INT_MIN, INT_MAX, &bit_min)) {
        console_log_printf("ERROR: can't parse parameter <min> for option \"-tf\"\n");
        return cmdline_result::end_failure;
      }
      if (!parse_number(argv[i + 3], INT_MIN, INT_MAX, &bit_max)) {
        console_log_printf("ERROR: can't parse parameter <max> for option \"-tf\"\n");
        return cmdline_result::end_failure;
      }
      i += 3;
      if (!assignment_is_valid(static_cast<unsigned int>(exponent), static_cast<int>(bit_min),
                               static_cast<int>(bit_max), settings->verbosity)) {
        return cmdline_result::end_failure;
      }
      options->tf_exponent = static_cast<unsigned int>(exponent);
      options->tf_bit_min = static_cast<int>(bit_min);
      options->tf_bit_max = static_cast<int>(bit_max);
      options->from_work_file = false;
    } else if (strcmp(arg, "-st") == 0) {
      settings->mode = MODE_SELFTEST_FULL;
      settings->selftest_variant = 1;
    } else if (strcmp(arg, "-st2") == 0) {
      settings->mode = MODE_SELFTEST_FULL;
      settings->selftest_variant = 2;
    } else if (strcmp(arg, "--verify-proof") == 0) {
      if (i + 1 >= argc) {
        console_log_printf("ERROR: no file specified for option \"--verify-proof\"\n");
        return cmdline_result::end_failure;
      }
      switch (verify_proof_file(argv[++i])) {
        case verify_proof_result::all_ok: return cmdline_result::end_success;
        case verify_proof_result::suspect_or_invalid: return cmdline_result::end_failure;
        case verify_proof_result::unreadable: return cmdline_result::end_unreadable_input;
      }
      return cmdline_result::end_unreadable_input;
    } else if (strcmp(arg, "--timertest") == 0) {
      run_timer_test();
      return cmdline_result::end_success;
    } else if (strcmp(arg, "--sleeptest") == 0) {
      run_sleep_test();
      return cmdline_result::end_success;
    } else if (strcmp(arg, "-nolog") == 0) {
      settings->log_file[0] = '\0';
    } else if (strcmp(arg, "-v") == 0) {
      if (i + 1 >= argc) {
        console_log_printf("ERROR: no verbosity level specified for option \"-v\"\n");
        return cmdline_result::end_failure;
      }
      if (!parse_number(argv[++i], INT_MIN, INT_MAX, &v)) {
        console_log_printf("ERROR: can't parse verbosity level for option \"-v\"\n");
        return cmdline_result::end_failure;
      }
      if (v > 3) {
        console_log_printf("WARNING: maximum verbosity level is 3\n");
        v = 3;
      } else if (v < 0) {
        console_log_printf("WARNING: minumum verbosity level is 0\n");
        v = 0;
      }
      settings->verbosity = static_cast<int>(v);
    } else {
      console_log_printf("WARNING: ignoring unknown option \"%s\"\n", arg);
    }
  }
  return cmdline_result::go_on;
}
