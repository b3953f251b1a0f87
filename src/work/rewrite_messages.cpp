// The ERROR lines for the results of the assignment file rewrite.
#include "output/console.h"
#include "work/rewrite.h"

void print_rewrite_error(const char* file_name, rewrite_result code) {
  switch (code) {
    case rewrite_result::ok:
    case rewrite_result::stopped: break;
    // Also the outcome of a read error part way through the file, or of a failed reopening between
    // the two passes.
    case rewrite_result::cannot_open:
      console_log_printf("ERROR: clear_assignment() / modify_assignment(): can't open \"%s\"\n", file_name);
      break;
    // Covers failed writes too, not just creation. The message repeats REWRITE_TEMP_NAME as
    // literal text, so the two have to change together.
    case rewrite_result::cannot_create_temp:
      console_log_printf("ERROR: clear_assignment() / modify_assignment(): can't open \"__worktodo__.tmp\"\n");
      break;
    case rewrite_result::not_found:
      console_log_printf("ERROR: clear_assignment() / modify_assignment(): assignment not found in \"%s\"\n",
                         file_name);
      break;
    case rewrite_result::cannot_rename:
      console_log_printf("ERROR: clear_assignment() / modify_assignment(): can't rename workfiles\n");
      break;
    case rewrite_result::cannot_lock:
      console_log_printf("ERROR: clear_assignment() / modify_assignment(): can't lock \"%s\"\n", file_name);
      break;
    // Reached only by a number outside the enumerators, such as 1 or 2, which is then printed as
    // it is.
    default:
      console_log_printf("ERROR: clear_assignment() / modify_assignment(): Unknown error (%d)\n",
                         static_cast<int>(code));
      break;
  }
}
