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
    // Valid UTF-8 of every length passes; bytes outside a well-formed sequence become \u00XX.
    {"\xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf", "\xe2\x82\xac \xf0\x9f\x98\x80 \xf4\x8f\xbf\xbf"},
    {"caf\xe9", "caf\\u00e9"},  // Latin-1
    {"\xff\xfe", "\\u00ff\\u00fe"},
    {"\xc3", "\\u00c3"},                                   // cut off at the end
    {"\xc3(", "\\u00c3("},                                 // lead byte without its continuation
    {"\x80x", "\\u0080x"},                                 // lone continuation byte
    {"\xc0\xaf", "\\u00c0\\u00af"},                        // overlong "/"
    {"\xed\xa0\x80", "\\u00ed\\u00a0\\u0080"},             // surrogate U+D800
    {"\xf4\x90\x80\x80", "\\u00f4\\u0090\\u0080\\u0080"},  // above U+10FFFF
    {"\xe2\x82", "\\u00e2\\u0082"},                        // three-byte sequence cut short
};

TEST(JsonEscape, EscapesWhatJsonRequiresAndNothingElse) {
  for (const escape_case& c : ESCAPE_CASES) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json_escape(c.text), c.escaped);
  }
}

}  // namespace
