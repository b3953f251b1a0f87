// The short sleep of the pipelines and the sleep test: whole milliseconds only.
#include "core/sleep.h"

#include <chrono>
#include <thread>

unsigned long my_usleep_msec(unsigned long usec) { return usec / 1000; }

void my_usleep(unsigned long usec) {
  unsigned long msec = my_usleep_msec(usec);
  if (msec > 0) std::this_thread::sleep_for(std::chrono::milliseconds(msec));
}
