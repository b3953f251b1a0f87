// The proof of a stage: one JSON line of "proof.json.txt" with the stage's witnesses,
//   {"exponent":p, "bitlo":a, "bithi":b, "witnessbits":t, "classes":c,
//    "witnesses":["q1","q2",...], "overflow":n, "program":{...}, "aid":"...",
//    "user":"...", "computer":"..."}
// (the witnesses decimal and ascending; aid, user and computer only when set), and its
// reader.
#pragma once

#include <string>
#include <vector>

#include "core/uint128.h"

struct proof_record {
  unsigned int exponent;
  int bit_lo;
  int bit_hi;
  int witness_bits;
  int classes;                                // classes of the 960 tested
  std::vector<uint128> witnesses;             // ascending, each in [2^bit_lo, 2^bit_hi)
  unsigned long long overflow;                // witnesses found but not kept
  std::string kernel_name;                    // the program object's subversion
  std::string assignment_id, user, computer;  // empty when not set
};

// The line, without its line feed; the texts are JSON-escaped.
std::string proof_line_text(const proof_record& record);

// Decimal text of q (no sign, no leading zeros).
std::string uint128_decimal(uint128 q);

enum class proof_parse_result { ok, not_json, not_proof };

// Reads one line into *record. not_json: the text is no complete JSON object (a
// truncated line); not_proof: a JSON object without the members of a proof, or with
// members of the wrong type. *why says what is wrong.
[[nodiscard]] proof_parse_result parse_proof_line(const std::string& line, proof_record* record, std::string* why);
