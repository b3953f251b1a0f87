// Durations of the time report.
#pragma once

#include <cstdint>

// Writes t milliseconds as "[%llud ][%2lluh ][%2llum ]%2llu.%03llus": the day, hour and
// minute fields are shown when the stage estimate e is at least a day, an hour or a minute.
void format_duration(char* buffer, int capacity, uint64_t t, uint64_t e);
