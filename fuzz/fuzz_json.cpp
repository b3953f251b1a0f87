// Fuzz target of the JSON escaping and the JSON result record: the input (up to its
// first zero byte) is escaped, and its pieces become the user, computer and assignment
// key of a whole result record. Checks that the escaped text is valid content of a JSON
// string (no control character, no bare quote, only the escapes JSON allows) that decodes
// to the input byte for byte, and that every output is strict UTF-8 and the record one
// valid JSON object.
#include <algorithm>
#include <cstring>
#include <string>

#include "config/run_settings.h"
#include "fuzz_support.h"
#include "output/json_text.h"
#include "output/results.h"
#include "pipeline/stage.h"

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

// Strict UTF-8: well-formed sequences only (no overlong form, no surrogate, nothing above
// U+10FFFF).
bool is_strict_utf8(const std::string& text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned char b = p[i];
    size_t length = b < 0x80                   ? 1
                    : (b >= 0xC2 && b <= 0xDF) ? 2
                    : (b >= 0xE0 && b <= 0xEF) ? 3
                    : (b >= 0xF0 && b <= 0xF4) ? 4
                                               : 0;
    if (length == 0 || i + length > n) return false;
    for (size_t k = 1; k < length; k++)
      if ((p[i + k] & 0xC0) != 0x80) return false;
    if (b == 0xE0 && p[i + 1] < 0xA0) return false;
    if (b == 0xED && p[i + 1] > 0x9F) return false;
    if (b == 0xF0 && p[i + 1] < 0x90) return false;
    if (b == 0xF4 && p[i + 1] > 0x8F) return false;
    i += length;
  }
  return true;
}

// A small strict JSON parser (RFC 8259 grammar) that only says whether the text is valid.
struct json_checker {
  const std::string& t;
  size_t i = 0;
  int depth = 0;
  void blanks() {
    while (i < t.size() && (t[i] == ' ' || t[i] == '\t' || t[i] == '\n' || t[i] == '\r')) i++;
  }
  bool literal(const char* word) {
    size_t n = strlen(word);
    if (t.compare(i, n, word) != 0) return false;
    i += n;
    return true;
  }
  bool string() {
    if (i >= t.size() || t[i] != '"') return false;
    size_t start = ++i;
    while (i < t.size() && t[i] != '"') {
      if (t[i] == '\\') i++;
      i++;
    }
    if (i >= t.size()) return false;
    std::string decoded;
    bool ok = json_unescape(t.substr(start, i - start), &decoded);
    i++;
    return ok;
  }
  bool number() {
    size_t start = i;
    if (i < t.size() && t[i] == '-') i++;
    if (i >= t.size() || t[i] < '0' || t[i] > '9') return false;
    if (t[i] == '0') {
      i++;
    } else {
      while (i < t.size() && t[i] >= '0' && t[i] <= '9') i++;
    }
    return i > start;
  }
  bool value() {
    if (++depth > 16) return false;
    blanks();
    bool ok = false;
    if (i >= t.size()) {
      ok = false;
    } else if (t[i] == '{') {
      i++;
      blanks();
      if (i < t.size() && t[i] == '}') {
        i++;
        ok = true;
      } else {
        for (;;) {
          blanks();
          if (!string()) break;
          blanks();
          if (i >= t.size() || t[i++] != ':') break;
          if (!value()) break;
          blanks();
          if (i < t.size() && t[i] == ',') {
            i++;
            continue;
          }
          ok = i < t.size() && t[i++] == '}';
          break;
        }
      }
    } else if (t[i] == '[') {
      i++;
      blanks();
      if (i < t.size() && t[i] == ']') {
        i++;
        ok = true;
      } else {
        for (;;) {
          if (!value()) break;
          blanks();
          if (i < t.size() && t[i] == ',') {
            i++;
            continue;
          }
          ok = i < t.size() && t[i++] == ']';
          break;
        }
      }
    } else if (t[i] == '"') {
      ok = string();
    } else if (t[i] == 't') {
      ok = literal("true");
    } else if (t[i] == 'f') {
      ok = literal("false");
    } else if (t[i] == 'n') {
      ok = literal("null");
    } else {
      ok = number();
    }
    depth--;
    return ok;
  }
  bool whole_object() {
    blanks();
    if (i >= t.size() || t[i] != '{') return false;
    if (!value()) return false;
    blanks();
    return i == t.size();
  }
};

// Copies up to `capacity - 1` bytes of `text` from `*at` into `out`.
void take_text(const std::string& text, size_t* at, char* out, size_t capacity) {
  size_t n = std::min(capacity - 1, text.size() - std::min(*at, text.size()));
  memcpy(out, text.data() + std::min(*at, text.size()), n);
  out[n] = '\0';
  *at += n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));
  std::string escaped = json_escape(input.c_str());
  std::string decoded;
  fuzz_check(json_unescape(escaped, &decoded), "escaped text is not valid JSON string content");
  fuzz_check(decoded == input, "decoding the escaped text does not give the input back");
  fuzz_check(escaped.size() <= 6 * input.size(), "escaped text longer than six bytes per byte");
  fuzz_check(is_strict_utf8(escaped), "escaped text is not valid UTF-8");

  // The whole record, with the input as the user, computer and assignment key.
  static run_settings settings;
  static stage_record stage;
  settings = run_settings{};
  stage = stage_record{};
  stage.exponent = 66362159;
  stage.bit_min = 32;
  stage.bit_max_current = 33;
  stage.classes_done = 960;
  strcpy(stage.kernel_name, "barrett76_mul32_gs");
  size_t at = 0;
  take_text(input, &at, settings.v5_user_id, 50);
  take_text(input, &at, settings.computer_id, 50);
  take_text(input, &at, stage.assignment_id, sizeof(stage.assignment_id));
  const bool with_factor = !input.empty() && (input[0] & 1) != 0;
  strcpy(stage.factor_list, with_factor ? "\"6901664537\"" : "");
  std::string record = json_result_record(settings, view_of(stage), with_factor ? 1 : 0, "2026-01-31 12:00:00");
  fuzz_check(is_strict_utf8(record), "the result record is not valid UTF-8");
  json_checker checker{record};
  fuzz_check(checker.whole_object(), "the result record is not one valid JSON object");
  return 0;
}
