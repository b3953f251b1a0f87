// The proof line: what the writer writes reads back as the same record, and the reader
// turns down every line that is not a proof, whatever its bytes.
#include <gtest/gtest.h>

#include <string>

#include "proof/proof_line.h"

namespace {

// A record with every field filled, so that a field lost on the way shows up. The user holds a
// quote and the computer a backslash, which JSON must escape.
proof_record sample_record() {
  proof_record r{};
  r.exponent = 66362159u;
  r.bit_lo = 64;
  r.bit_hi = 65;
  r.witness_bits = 21;
  r.classes = 960;
  // High word first: 2^64 + 1, 2^64 + 4 * 66362159 + 1 and 2^65 - 1. All lie from 2^64 up to below
  // 2^65, as bit_lo and bit_hi say, and none fits in 64 bits.
  r.witnesses = {uint128_make(1, 1), uint128_make(1, 265448637), uint128_make(1, ~uint64_t{0})};
  r.overflow = 3;
  r.kernel_name = "barrett76_mul32_gs";
  r.assignment_id = "0123456789ABCDEF0123456789ABCDEF";
  r.user = "al\"ice";
  r.computer = "box\\1";
  return r;
}

TEST(ProofLine, WrittenAsDocumented) {
  proof_record r = sample_record();
  // An empty assignment id or user leaves its key out of the line altogether, instead of writing
  // an empty string.
  r.assignment_id.clear();
  r.user.clear();
  r.witnesses.resize(1);
  // The witness 2^64 + 1 is written as a decimal string, since a reader that keeps JSON numbers as
  // doubles would round it to 2^64. The one backslash of the computer name is two in the line and
  // four in this literal.
  EXPECT_EQ(proof_line_text(r),
            "{\"exponent\":66362159, \"bitlo\":64, \"bithi\":65, \"witnessbits\":21, \"classes\":960, "
            "\"witnesses\":[\"18446744073709551617\"], \"overflow\":3, \"program\":{\"name\":\"zorfel\", "
            "\"version\":\"0.23-beta\", \"subversion\":\"barrett76_mul32_gs\"}, \"computer\":\"box\\\\1\"}");
}

TEST(ProofLine, ReadsBackWhatWasWritten) {
  const proof_record r = sample_record();
  proof_record back;
  std::string why;
  // Nothing below means anything if the line was refused, so the test stops here and shows the
  // reader's reason.
  ASSERT_EQ(parse_proof_line(proof_line_text(r), &back, &why), proof_parse_result::ok) << why;
  EXPECT_EQ(back.exponent, r.exponent);
  EXPECT_EQ(back.bit_lo, r.bit_lo);
  EXPECT_EQ(back.bit_hi, r.bit_hi);
  EXPECT_EQ(back.witness_bits, r.witness_bits);
  EXPECT_EQ(back.classes, r.classes);
  EXPECT_TRUE(back.witnesses == r.witnesses);
  EXPECT_EQ(back.overflow, r.overflow);
  EXPECT_EQ(back.kernel_name, r.kernel_name);
  EXPECT_EQ(back.assignment_id, r.assignment_id);
  EXPECT_EQ(back.user, r.user);
  EXPECT_EQ(back.computer, r.computer);
}

// One line to refuse and the answer expected for it. not_json goes to broken syntax and also to a
// well-formed list, as the top level must be an object; not_proof goes to an object whose fields
// are missing, of the wrong type or out of range.
struct bad_line {
  const char* name;
  std::string text;
  proof_parse_result expected;
};

TEST(ProofLine, TurnsDownWhatIsNoProof) {
  const std::string good = proof_line_text(sample_record());
  // A reader that calls itself for each bracket without a depth limit could run out of stack here,
  // so this must come back as an ordinary refusal.
  std::string deep(100000, '[');
  // The range cases sit just past the limit: 4294967296 is 2^32, one more than a 32-bit exponent
  // holds, and the long witness is 2^128, one more than 128 bits hold. The bad escape stands in an
  // exponent that is also of the wrong type, and the syntax error is the one reported.
  const bad_line cases[] = {
      {"empty", "", proof_parse_result::not_json},
      {"truncated", good.substr(0, good.size() / 2), proof_parse_result::not_json},
      {"one byte short", good.substr(0, good.size() - 1), proof_parse_result::not_json},
      {"trailing text", good + " x", proof_parse_result::not_json},
      {"nested without end", deep, proof_parse_result::not_json},
      {"a list", "[1, 2]", proof_parse_result::not_json},
      {"a result record",
       "{\"exponent\":66362159, \"worktype\":\"TF\", \"status\":\"NF\", \"bitlo\":64, \"bithi\":65, "
       "\"rangecomplete\":true, \"program\":{\"name\":\"zorfel\", \"version\":\"0.23-beta\", "
       "\"subversion\":\"barrett76_mul32_gs\"}, \"timestamp\":\"2027-01-02 12:00:00\"}",
       proof_parse_result::not_proof},
      {"witness as a number",
       "{\"exponent\":3, \"bitlo\":1, \"bithi\":2, \"witnessbits\":1, \"classes\":1, \"witnesses\":[7], "
       "\"overflow\":0}",
       proof_parse_result::not_proof},
      {"witness with a sign",
       "{\"exponent\":3, \"bitlo\":1, \"bithi\":2, \"witnessbits\":1, \"classes\":1, \"witnesses\":[\"-7\"], "
       "\"overflow\":0}",
       proof_parse_result::not_proof},
      {"witness beyond 128 bits",
       "{\"exponent\":3, \"bitlo\":1, \"bithi\":2, \"witnessbits\":1, \"classes\":1, "
       "\"witnesses\":[\"340282366920938463463374607431768211456\"], \"overflow\":0}",
       proof_parse_result::not_proof},
      {"negative exponent",
       "{\"exponent\":-3, \"bitlo\":1, \"bithi\":2, \"witnessbits\":1, \"classes\":1, \"witnesses\":[], "
       "\"overflow\":0}",
       proof_parse_result::not_proof},
      {"exponent too large",
       "{\"exponent\":4294967296, \"bitlo\":1, \"bithi\":2, \"witnessbits\":1, \"classes\":1, \"witnesses\":[], "
       "\"overflow\":0}",
       proof_parse_result::not_proof},
      {"no overflow", "{\"exponent\":3, \"bitlo\":1, \"bithi\":2, \"witnessbits\":1, \"classes\":1, \"witnesses\":[]}",
       proof_parse_result::not_proof},
      {"user not a string",
       "{\"exponent\":3, \"bitlo\":1, \"bithi\":2, \"witnessbits\":1, \"classes\":1, \"witnesses\":[], "
       "\"overflow\":0, \"user\":5}",
       proof_parse_result::not_proof},
      {"bad escape", "{\"exponent\":\"\\q\"}", proof_parse_result::not_json},
      {"control byte in a string", std::string("{\"aid\":\"a\x01\"}"), proof_parse_result::not_json},
  };
  for (const bad_line& c : cases) {
    proof_record r;
    // Fresh for each case, so a text found in it afterwards was put there by this very call: a
    // refusal must give its reason.
    std::string why;
    EXPECT_EQ(parse_proof_line(c.text, &r, &why), c.expected) << c.name;
    EXPECT_FALSE(why.empty()) << c.name;
  }
}

}  // namespace
