// Writing and reading proof lines. The reader parses JSON in general (so that any line,
// from any file, is judged by its members) with a depth limit, and never trusts sizes.
#include "proof/proof_line.h"

#include <cstdio>
#include <utility>

#include "output/decimal.h"
#include "output/json_text.h"

namespace {

// A parsed JSON value; numbers and strings keep their text.
struct json_value {
  // The kind starts as null, so value() accepts the word null without setting it; a boolean
  // records its kind but not which word was read.
  enum class kind { null, boolean, number, string, array, object } type = kind::null;
  // Numbers stay unconverted because a double would round integers above 2^53; decimal_value()
  // turns the text into an exact integer later.
  std::string text;
  std::vector<json_value> items;
  std::vector<std::pair<std::string, json_value>> members;
};

// Bounds the recursion of value(), and so the stack a line can use. The root is at depth 0, so 33
// nested arrays are read and a 34th is refused.
constexpr int JSON_DEPTH_MAX = 32;

struct json_reader {
  // A reference, not a copy: the line must outlive the reader.
  const std::string& s;
  size_t at = 0;

  void skip_blanks() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\r' || s[at] == '\n')) at++;
  }
  // Skips blanks even when c does not follow; that is harmless, since blanks mean nothing between
  // tokens.
  bool take(char c) {
    skip_blanks();
    if (at < s.size() && s[at] == c) {
      at++;
      return true;
    }
    return false;
  }
  // Moves `at` only on a full match, so value() can try one word after another from the same
  // position. A line ending inside the word compares unequal.
  bool literal(const char* word) {
    size_t n = 0;
    while (word[n] != '\0') n++;
    if (s.compare(at, n, word) != 0) return false;
    at += n;
    return true;
  }
  // Decodes a quoted string into *out. Running off the end before the closing quote returns false,
  // which is how a line cut inside a string is noticed.
  bool string(std::string* out) {
    if (!take('"')) return false;
    out->clear();
    while (at < s.size()) {
      const char c = s[at++];
      if (c == '"') return true;
      // JSON wants control characters escaped. The cast matters where char is signed: UTF-8 bytes
      // from 0x80 up would be negative and be refused here.
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out->push_back(c);
        continue;
      }
      if (at >= s.size()) return false;
      const char e = s[at++];
      switch (e) {
        case '"':
        case '\\':
        case '/': out->push_back(e); break;
        case 'b': out->push_back('\b'); break;
        case 'f': out->push_back('\f'); break;
        case 'n': out->push_back('\n'); break;
        case 'r': out->push_back('\r'); break;
        case 't': out->push_back('\t'); break;
        case 'u': {
          // All four hex digits must be there before any is read, as the loop below does not check
          // the end.
          if (at + 4 > s.size()) return false;
          unsigned int code = 0;
          for (int i = 0; i < 4; i++) {
            const char h = s[at++];
            code <<= 4;
            if (h >= '0' && h <= '9')
              code |= static_cast<unsigned int>(h - '0');
            else if (h >= 'a' && h <= 'f')
              code |= static_cast<unsigned int>(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
              code |= static_cast<unsigned int>(h - 'A' + 10);
            else
              return false;
          }
          // Kept as UTF-8; a lone surrogate half stays as its three bytes.
          if (code < 0x80) {
            out->push_back(static_cast<char>(code));
          } else if (code < 0x800) {
            out->push_back(static_cast<char>(0xC0 | (code >> 6)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
          } else {
            out->push_back(static_cast<char>(0xE0 | (code >> 12)));
            out->push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            out->push_back(static_cast<char>(0x80 | (code & 0x3F)));
          }
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  // Collects the characters a number may have without checking their order, so "1.5" and "1e5"
  // both pass as JSON here; members that need an integer are checked by decimal_value(). A lone
  // "-" fails, since the leading sign is not counted.
  bool number(std::string* out) {
    const size_t start = at;
    if (at < s.size() && s[at] == '-') at++;
    size_t digits = 0;
    while (at < s.size() && ((s[at] >= '0' && s[at] <= '9') || s[at] == '.' || s[at] == 'e' || s[at] == 'E' ||
                             s[at] == '+' || s[at] == '-')) {
      at++;
      digits++;
    }
    if (digits == 0) return false;
    out->assign(s, start, at - start);
    return true;
  }
  // Chooses the kind by the first character and recurses for nested values. On false, *v may be
  // half filled, so the caller must drop it.
  bool value(json_value* v, int depth) {
    if (depth > JSON_DEPTH_MAX) return false;
    skip_blanks();
    if (at >= s.size()) return false;
    const char c = s[at];
    if (c == '{') {
      at++;
      v->type = json_value::kind::object;
      if (take('}')) return true;
      // After a comma another member must follow, so a trailing comma as in {"a":1,} fails when
      // string() meets the brace.
      do {
        std::pair<std::string, json_value> member;
        if (!string(&member.first) || !take(':') || !value(&member.second, depth + 1)) return false;
        v->members.push_back(std::move(member));
      } while (take(','));
      return take('}');
    }
    if (c == '[') {
      at++;
      v->type = json_value::kind::array;
      if (take(']')) return true;
      do {
        json_value item;
        if (!value(&item, depth + 1)) return false;
        v->items.push_back(std::move(item));
      } while (take(','));
      return take(']');
    }
    if (c == '"') {
      v->type = json_value::kind::string;
      return string(&v->text);
    }
    if (literal("true") || literal("false")) {
      v->type = json_value::kind::boolean;
      return true;
    }
    if (literal("null")) return true;
    // Whatever matched nothing above must be a number; a stray letter collects no digits and
    // fails.
    v->type = json_value::kind::number;
    return number(&v->text);
  }
};

// With a repeated name the first member wins. The pointer goes into `object` and is valid only as
// long as that value lives unchanged.
const json_value* member_of(const json_value& object, const char* name) {
  for (const auto& m : object.members)
    if (m.first == name) return &m.second;
  return nullptr;
}

// A whole non-negative decimal integer of at most `max` into *out.
bool decimal_value(const std::string& text, uint128 max, uint128* out) {
  // 2^128 - 1 has 39 digits, so longer text cannot fit. "0" is accepted but "007" is not, which
  // leaves each number a single spelling.
  if (text.size() > 39 || (text.size() > 1 && text[0] == '0')) return false;
  uint128 v = uint128_from(0);
  if (!uint128_from_decimal(text.data(), text.size(), &v) || v > max) return false;
  *out = v;
  return true;
}

// The member is required: its absence and a bad value both fail, with different texts in *why.
bool integer_member(const json_value& object, const char* name, uint128 max, uint128* out, std::string* why) {
  const json_value* v = member_of(object, name);
  if (v == nullptr) {
    *why = std::string("no \"") + name + "\"";
    return false;
  }
  if (v->type != json_value::kind::number || !decimal_value(v->text, max, out)) {
    *why = std::string("\"") + name + "\" is not a number in range";
    return false;
  }
  return true;
}

bool text_member(const json_value& object, const char* name, std::string* out, std::string* why) {
  const json_value* v = member_of(object, name);
  // An absent text is no error and leaves *out as it was, which is empty for the fresh record of
  // parse_proof_line().
  if (v == nullptr) return true;
  if (v->type != json_value::kind::string) {
    *why = std::string("\"") + name + "\" is not a string";
    return false;
  }
  *out = v->text;
  return true;
}

}  // namespace

std::string uint128_decimal(uint128 q) {
  char text[DECIMAL_TEXT_SIZE];
  uint128_to_decimal(q, text);
  return text;
}

std::string proof_line_text(const proof_record& r) {
  // The fixed text takes 62 characters, an unsigned int at most 10 and each of the four ints at
  // most 11, so 116 characters and the terminator fit.
  char head[160];
  snprintf(head, sizeof(head), "{\"exponent\":%u, \"bitlo\":%d, \"bithi\":%d, \"witnessbits\":%d, \"classes\":%d, ",
           r.exponent, r.bit_lo, r.bit_hi, r.witness_bits, r.classes);
  std::string line = head;
  line += "\"witnesses\":[";
  for (size_t i = 0; i < r.witnesses.size(); i++) {
    if (i > 0) line += ",";
    // Quoted because many JSON readers keep numbers as doubles, which would round a large witness;
    // parse_proof_line() accepts only the quoted form.
    line += "\"" + uint128_decimal(r.witnesses[i]) + "\"";
  }
  line += "], \"overflow\":" + std::to_string(r.overflow);
  line += ", \"program\":" + json_program_object(r.kernel_name.c_str());
  if (!r.assignment_id.empty()) line += ", \"aid\":\"" + json_escape(r.assignment_id.c_str()) + "\"";
  if (!r.user.empty()) line += ", \"user\":\"" + json_escape(r.user.c_str()) + "\"";
  if (!r.computer.empty()) line += ", \"computer\":\"" + json_escape(r.computer.c_str()) + "\"";
  line += "}";
  return line;
}

proof_parse_result parse_proof_line(const std::string& line, proof_record* record, std::string* why) {
  json_reader reader{line};
  json_value root;
  // Blanks after the value are allowed, such as the carriage return of a CRLF line, but anything
  // else left over makes the line not_json.
  if (!reader.value(&root, 0) || (reader.skip_blanks(), reader.at != line.size())) {
    *why = "not a complete JSON object";
    return proof_parse_result::not_json;
  }
  if (root.type != json_value::kind::object) {
    *why = "not a JSON object";
    return proof_parse_result::not_json;
  }
  // Filled locally and moved out at the very end, so a failed parse leaves *record untouched.
  proof_record r{};
  uint128 v = uint128_from(0);
  if (!integer_member(root, "exponent", uint128_from(0xFFFFFFFFu), &v, why)) return proof_parse_result::not_proof;
  r.exponent = static_cast<unsigned int>(v.lo);
  // These limits only make the casts to int lossless; whether the values suit a stage is for
  // check_proof_record(). A bithi of 150 is read here and judged invalid there.
  if (!integer_member(root, "bitlo", uint128_from(200), &v, why)) return proof_parse_result::not_proof;
  r.bit_lo = static_cast<int>(v.lo);
  if (!integer_member(root, "bithi", uint128_from(200), &v, why)) return proof_parse_result::not_proof;
  r.bit_hi = static_cast<int>(v.lo);
  if (!integer_member(root, "witnessbits", uint128_from(200), &v, why)) return proof_parse_result::not_proof;
  r.witness_bits = static_cast<int>(v.lo);
  if (!integer_member(root, "classes", uint128_from(100000), &v, why)) return proof_parse_result::not_proof;
  r.classes = static_cast<int>(v.lo);
  if (!integer_member(root, "overflow", uint128_from(0xFFFFFFFFFFFFFFFFull), &v, why))
    return proof_parse_result::not_proof;
  r.overflow = static_cast<unsigned long long>(v.lo);
  const json_value* witnesses = member_of(root, "witnesses");
  if (witnesses == nullptr || witnesses->type != json_value::kind::array) {
    *why = "no \"witnesses\" list";
    return proof_parse_result::not_proof;
  }
  // Order and range are not looked at here, only that each entry is a quoted decimal below 2^128.
  for (const json_value& w : witnesses->items) {
    uint128 q = uint128_from(0);
    if (w.type != json_value::kind::string || !decimal_value(w.text, uint128_make(~uint64_t{0}, ~uint64_t{0}), &q)) {
      *why = "a witness that is not a decimal number in quotes";
      return proof_parse_result::not_proof;
    }
    r.witnesses.push_back(q);
  }
  const json_value* program = member_of(root, "program");
  // The program is optional: when it is missing or not an object, the kernel name stays empty.
  // Only a subversion that is not a string rejects the line.
  if (program != nullptr && program->type == json_value::kind::object &&
      !text_member(*program, "subversion", &r.kernel_name, why))
    return proof_parse_result::not_proof;
  if (!text_member(root, "aid", &r.assignment_id, why) || !text_member(root, "user", &r.user, why) ||
      !text_member(root, "computer", &r.computer, why))
    return proof_parse_result::not_proof;
  *record = std::move(r);
  return proof_parse_result::ok;
}
