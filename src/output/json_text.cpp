// Escaping of texts from the settings and the assignment file for JSON strings.
#include "output/json_text.h"

#include <cstdio>

std::string json_escape(const char* text) {
  std::string out;
  for (const char* c = text; *c != '\0'; c++) {
    unsigned char byte = static_cast<unsigned char>(*c);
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
