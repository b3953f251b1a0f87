// The check of a proof file that anyone can run: every witness recomputed on the host,
// the prime witnesses counted against their expectation.
#pragma once

#include <string>

#include "proof/proof_line.h"

enum class proof_verdict { ok, suspect, invalid };

struct proof_check {
  proof_verdict verdict;
  long long prime_witnesses;
  double expected;  // E of the line's classes
  double z;
  std::string reason;  // why a line is invalid
};

// Checks one line's record: invalid when the witness bits are not the range's, a
// witness is not of the form 2kp + 1 with q = +-1 mod 8, lies outside [2^bitlo, 2^bithi),
// is out of order or does not verify; otherwise suspect when the prime witnesses fall
// more than five sigma short of E, else ok.
proof_check check_proof_record(const proof_record& record);

// Exit codes of `zorfel --verify-proof`.
enum class verify_proof_result { all_ok = 0, suspect_or_invalid = 1, unreadable = 2 };

// Checks every line of `file_name` and prints one line per proof line, with the
// exponent, range, prime witnesses found and expected, z and the verdict; a line that
// is no proof line, or a file that cannot be read or holds none, gets an ERROR line
// naming it (unreadable, which goes before suspect_or_invalid).
[[nodiscard]] verify_proof_result verify_proof_file(const char* file_name);
