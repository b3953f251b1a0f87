// The masking rules of the golden test. Each rule matches one whole line (a piece of text
// up to '\n' or '\r') and replaces only its capture groups: either by a fixed token, where
// the field's width varies with its value, or by '~' characters of the field's own width,
// where the layout of the line must stay as it is. Everything outside the groups (the
// messages, the fixed columns, factor lists, kernel names) stays and is compared.
#include "blackbox/golden/masking.h"

#include <regex>
#include <vector>

namespace golden {

namespace {

struct masked_group {
  int group;
  const char* token;  // nullptr: '~' over the field's width
};

struct mask_rule {
  const char* needle;  // a line without it is not tried (std::regex is slow)
  std::regex line;
  std::vector<masked_group> groups;
};

const std::vector<mask_rule>& mask_rules() {
  static const std::vector<mask_rule> rules = {
      // The progress line of the default ProgressFormat "%d %T  %p %e | %M %l-%u |   %g  %s  %W%%":
      // date, time, time left, GHz-days per day and wait percentage; percent done,
      // exponent, bit levels and sieve depth stay.
      {" | ",
       std::regex("([A-Z][a-z]{2} [ 0-9][0-9]) ([0-9]{2}:[0-9]{2})  [ 0-9]*[0-9]\\.[0-9] (.{6}) \\| [0-9]+ * "
                  "[ 0-9][0-9]-[ 0-9][0-9] \\|   (.{7})  [ 0-9]*[0-9]  (.{6})%"),
       {{1, nullptr}, {2, nullptr}, {3, nullptr}, {4, nullptr}, {5, nullptr}}},
      // The stage's duration and its estimate after a restart.
      {"time spent",
       std::regex("(?:tf\\(\\): total time spent: |tf\\(\\): time spent since restart:   |"
                  "      estimated total time spent: )(.+)"),
       {{1, "<duration>"}}},
      // The UTC time line of results.txt (TimeStampInResults=1).
      {"[",
       std::regex("\\[([A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4})\\]"),
       {{1, nullptr}}},
      // The timestamp member of a JSON record.
      {"\"timestamp\":",
       std::regex(".*\"timestamp\":\"([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2})\".*"),
       {{1, nullptr}}},
      // The host CPU's clock in the device report.
      {"clock rate (CUDA cores)", std::regex("  clock rate \\(CUDA cores\\)   ([0-9]+)MHz"), {{1, "<clock>"}}},
      // The self-test offset drawn from the time of day (shown with -v 2).
      {"random selftest offset", std::regex("  random selftest offset    ([0-9]+)"), {{1, "<random>"}}},
      // The instruction set the lane backend picked on this CPU (--version).
      {"lane backend", std::regex("  lane backend              Highway, (.+)"), {{1, "<instruction set>"}}},
      // The arithmetic the host device runs with HostArithmetic=auto, which the CPU decides
      // (device report, --version).
      {"host arithmetic", std::regex("  host arithmetic           (.+)"), {{1, "<host arithmetic>"}}},
      // A checkpoint line of the current form: the elapsed milliseconds and the checksum,
      // which covers them. The older form without the elapsed field has nothing volatile.
      {": ",
       std::regex("M[0-9]+ -?[0-9]+ -?[0-9]+ [0-9]+ [^\\s:]+: -?[0-9]+ -?[0-9]+ \\S+ ([0-9]+) ([0-9A-F]{8})"),
       {{1, "<elapsed ms>"}, {2, nullptr}}},
  };
  return rules;
}

std::string mask_piece(const std::string& piece) {
  for (const mask_rule& rule : mask_rules()) {
    if (piece.find(rule.needle) == std::string::npos) continue;
    std::smatch m;
    if (!std::regex_match(piece, m, rule.line)) continue;
    std::string out;
    size_t copied = 0;
    for (const masked_group& g : rule.groups) {
      const size_t start = static_cast<size_t>(m.position(g.group));
      const size_t length = static_cast<size_t>(m.length(g.group));
      out.append(piece, copied, start - copied);
      out += g.token != nullptr ? std::string(g.token) : std::string(length, '~');
      copied = start + length;
    }
    out.append(piece, copied, std::string::npos);
    return out;
  }
  return piece;
}

}  // namespace

std::string mask_volatile(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string::npos) end = text.size();
    out += mask_piece(text.substr(begin, end - begin));
    if (end < text.size()) out.push_back(text[end]);
    begin = end + 1;
  }
  return out;
}

}  // namespace golden
