// What both systems' sources share: the names of the stop causes, as the stop message
// prints them.
#include "platform/platform.h"

const char* platform_stop_cause_name(stop_cause cause) {
  switch (cause) {
    case stop_cause::interrupt: return "SIGINT";
    case stop_cause::terminate: return "SIGTERM";
    case stop_cause::hang_up: return "SIGHUP";
    case stop_cause::console_break: return "CTRL_BREAK";
    case stop_cause::console_close: return "CTRL_CLOSE";
    case stop_cause::log_off: return "LOGOFF";
    case stop_cause::shut_down: return "SHUTDOWN";
  }
  return "?";
}
