// The parts of a run's output that differ from run to run or from machine to machine,
// hidden so that everything else can be compared byte for byte.
#pragma once

#include <string>

namespace golden {

// Returns `text` with every volatile field replaced; lines are split at '\n' and '\r' and
// each piece is matched as a whole against the rules of masking.cpp, so a line whose form
// changed keeps its volatile fields and shows up in the comparison.
std::string mask_volatile(const std::string& text);

}  // namespace golden
