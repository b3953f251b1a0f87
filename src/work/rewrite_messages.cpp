// The ERROR lines for the results of the assignment file rewrite.
#include "output/console.h"
#include "work/rewrite.h"

void print_rewrite_error(mystuff_t* mystuff, const char* file_name, int code) {
  switch (code) {
    case REWRITE_OK:
    case REWRITE_STOPPED:
      break;
    case REWRITE_CANNOT_OPEN:
      console_log_printf(mystuff, "ERROR: clear_assignment() / modify_assignment(): can't open \"%s\"\n", file_name);
      break;
    case REWRITE_CANNOT_CREATE_TEMP:
      console_log_printf(mystuff, "ERROR: clear_assignment() / modify_assignment(): can't open \"__worktodo__.tmp\"\n");
      break;
    case REWRITE_NOT_FOUND:
      console_log_printf(mystuff, "ERROR: clear_assignment() / modify_assignment(): assignment not found in \"%s\"\n",
                         file_name);
      break;
    case REWRITE_CANNOT_RENAME:
      console_log_printf(mystuff, "ERROR: clear_assignment() / modify_assignment(): can't rename workfiles\n");
      break;
    case REWRITE_CANNOT_LOCK:
      console_log_printf(mystuff, "ERROR: clear_assignment() / modify_assignment(): can't lock \"%s\"\n", file_name);
      break;
    default:
      console_log_printf(mystuff, "ERROR: clear_assignment() / modify_assignment(): Unknown error (%d)\n", code);
      break;
  }
}
