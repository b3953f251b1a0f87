// The kill points: a plain function pointer, so a build of the binary can install its
// handler from a static initializer without weak symbols.
#include "core/kill_point.h"

namespace {

kill_point_handler installed_handler = nullptr;

}  // namespace

void set_kill_point_handler(kill_point_handler handler) { installed_handler = handler; }

void kill_point(const char* name) {
  if (installed_handler != nullptr) installed_handler(name);
}
