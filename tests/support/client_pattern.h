// What an assignment client applies to a checkpoint line to show progress: every line
// zorfel writes must match it. Written here once, as the client states it; the groups are
// exponent, bit_min, bit_max, classes, version, last class, factor count, factors, elapsed
// milliseconds and checksum.
#pragma once

#include <regex>

inline const std::regex& client_checkpoint_pattern() {
  static const std::regex pattern(
      "^M(\\d+) (\\d+) (\\d+) (\\d+) ([^\\s:]+): (\\d+) (\\d+) (0|\"\\d+\"(?:,\"\\d+\")*|\\d+(?:,\\d+)*) (\\d+) "
      "([\\dA-F]{8})$");
  return pattern;
}
