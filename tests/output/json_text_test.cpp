// JSON string escaping of settings texts and assignment keys.
#include <gtest/gtest.h>

#include <string>

#include "output/json_text.h"

namespace {

struct escape_case {
  const char* text;
  const char* escaped;
};

const escape_case ESCAPE_CASES[] = {
    {"", ""},
    {"alice", "alice"},
    {"box-1_A.b c/d:e", "box-1_A.b c/d:e"},
    {"0123456789ABCDEF0123456789ABCDEF", "0123456789ABCDEF0123456789ABCDEF"},
    {"a\"b", "a\\\"b"},
    {"C:\\box", "C:\\\\box"},
    {"\"\\\"", "\\\"\\\\\\\""},
    {"tab\there", "tab\\there"},
    {"line\nfeed\rreturn", "line\\nfeed\\rreturn"},
    {"\b\f", "\\b\\f"},
    {"\x01\x1f", "\\u0001\\u001f"},
    {"del\x7f", "del\x7f"},
    {"caf\xc3\xa9", "caf\xc3\xa9"},
};

TEST(JsonEscape, EscapesWhatJsonRequiresAndNothingElse) {
  for (const escape_case& c : ESCAPE_CASES) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json_escape(c.text), c.escaped);
  }
}

}  // namespace
