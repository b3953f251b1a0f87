// Fuzz target of the JSON escaping: the input (up to its first zero byte) is
// escaped. Checks that the result is valid content of a JSON string (no control
// character, no bare quote, only the escapes JSON allows) and that decoding it
// gives back the input byte for byte.
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "output/json_text.h"

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes JSON string content; false when it is not valid.
bool json_unescape(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == '"') return false;
    if (c != '\\') {
      out->push_back(static_cast<char>(c));
      continue;
    }
    if (++i >= text.size()) return false;
    switch (text[i]) {
      case '"': out->push_back('"'); break;
      case '\\': out->push_back('\\'); break;
      case '/': out->push_back('/'); break;
      case 'b': out->push_back('\b'); break;
      case 'f': out->push_back('\f'); break;
      case 'n': out->push_back('\n'); break;
      case 'r': out->push_back('\r'); break;
      case 't': out->push_back('\t'); break;
      case 'u': {
        if (i + 4 >= text.size()) return false;
        unsigned value = 0;
        for (int k = 1; k <= 4; k++) {
          int h = hex_value(text[i + k]);
          if (h < 0) return false;
          value = value * 16 + static_cast<unsigned>(h);
        }
        // The input is bytes, so only escapes of single bytes can come back.
        if (value > 0xFF) return false;
        out->push_back(static_cast<char>(value));
        i += 4;
        break;
      }
      default: return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  std::string escaped = json_escape(input.c_str());
  std::string decoded;
  fuzz_check(json_unescape(escaped, &decoded), "escaped text is not valid JSON string content");
  fuzz_check(decoded == input, "decoding the escaped text does not give the input back");
  fuzz_check(escaped.size() <= 6 * input.size(), "escaped text longer than six bytes per byte");
  return 0;
}
