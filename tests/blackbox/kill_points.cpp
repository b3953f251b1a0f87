// The kill test's build of the binary: ZORFEL_KILL_AT="<point>:<n>" ends the process with
// SIGKILL at the n-th passage of the named kill point (core/kill_point.h), so a test can
// aim a kill at every gap between two writes. Windows has no SIGKILL: there the process
// ends at once with exit code 137, as abruptly (no flush, no handler, no destructor).
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/kill_point.h"

namespace {

std::string aimed_point;
long aimed_passage = 0;
long passages = 0;

#ifdef SIGKILL
void end_abruptly() { std::raise(SIGKILL); }
#else
void end_abruptly() { std::_Exit(137); }
#endif

void kill_when_aimed(const char* point) {
  if (aimed_point != point || ++passages != aimed_passage) return;
  end_abruptly();
}

// Reads the aim before main() runs.
struct aim_reader {
  aim_reader() {
    const char* aim = getenv("ZORFEL_KILL_AT");
    if (aim == nullptr) return;
    const char* colon = strrchr(aim, ':');
    if (colon == nullptr) return;
    aimed_point.assign(aim, static_cast<size_t>(colon - aim));
    aimed_passage = strtol(colon + 1, nullptr, 10);
    set_kill_point_handler(kill_when_aimed);
  }
} reader;

}  // namespace
