// Escaping of texts from the settings and the assignment file for JSON strings.
#include "output/json_text.h"

#include <cstdio>

#include "core/version.h"

namespace {

// Length of the well-formed UTF-8 sequence at `p` (2 to 4 bytes: no overlong form, no
// surrogate, nothing above U+10FFFF), 0 when the bytes there do not form one.
int utf8_sequence_length(const unsigned char* p) {
  auto continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  unsigned char b0 = p[0];
  if (b0 >= 0xC2 && b0 <= 0xDF) return continuation(p[1]) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    unsigned char low = b0 == 0xE0 ? 0xA0 : 0x80, high = b0 == 0xED ? 0x9F : 0xBF;
    return p[1] >= low && p[1] <= high && continuation(p[2]) ? 3 : 0;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    unsigned char low = b0 == 0xF0 ? 0x90 : 0x80, high = b0 == 0xF4 ? 0x8F : 0xBF;
    return p[1] >= low && p[1] <= high && continuation(p[2]) && continuation(p[3]) ? 4 : 0;
  }
  return 0;
}

}  // namespace

std::string json_escape(const char* text) {
  std::string out;
  for (const char* c = text; *c != '\0'; c++) {
    unsigned char byte = static_cast<unsigned char>(*c);
    if (byte >= 0x80) {
      // Valid UTF-8 passes through; any other byte becomes \u00XX, so the line stays
      // valid UTF-8 (the terminating zero stops a sequence check early).
      int length = utf8_sequence_length(reinterpret_cast<const unsigned char*>(c));
      if (length > 0) {
        out.append(c, static_cast<size_t>(length));
        c += length - 1;
      } else {
        char code[8];
        snprintf(code, sizeof(code), "\\u%04x", byte);
        out.append(code);
      }
      continue;
    }
    switch (byte) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        if (byte < 0x20) {
          char code[8];
          snprintf(code, sizeof(code), "\\u%04x", byte);
          out.append(code);
        } else {
          out.push_back(static_cast<char>(byte));
        }
    }
  }
  return out;
}

std::string json_program_object(const char* kernel_name) {
  return std::string("{\"name\":\"zorfel\", \"version\":\"") + ZORFEL_VERSION + "\", \"subversion\":\"" +
         json_escape(kernel_name) + "\"}";
}
