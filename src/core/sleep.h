// The short sleep of the CPU-sieve pipeline while its tables wait for a free stream
// (AllowSleep=1), which the sleep test of the command line measures.
#pragma once

// Sleeps for usec / 1000 whole milliseconds (so less than 1000 microseconds is no sleep).
void my_usleep(unsigned long usec);

// Milliseconds that my_usleep(usec) sleeps.
unsigned long my_usleep_msec(unsigned long usec);
