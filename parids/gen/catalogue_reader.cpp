/*
 * Turns catalogue text into a checked Catalogue in two passes. read_catalogue cuts the text into
 * lines, and each line is split into columns plus a quoted text, then parsed either as a
 * function-block type or as a ParID entry. A line that fails a check yields one message and is not
 * stored, while reading goes on so that later lines are checked too. The cross-checks between
 * entries run in finish, and only when no line was refused, because they rely on a complete set of
 * entries. All passes share one Reader, which appends to the caller's Catalogue and collects the
 * messages.
 */
#include "catalogue_reader.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <set>

namespace parid::gen {
namespace {

constexpr unsigned kMaxType = 17;
constexpr unsigned kDriveTableEnd = 1800;       // drive ParID table: 0..1799
// A function-block ParID is type x 512 + parameter x 8 + instance, so type 6 starts at 6 x 512 =
// 3072. The type sits from bit 9 up, the parameter in bits 3 to 8 and the instance in bits 0 to 2.
constexpr unsigned kFctBlkFirst = 3072;          // type 6, parameter 0, instance 0
constexpr unsigned kFctBlkLastType = 29;
constexpr unsigned kKpdFirst = 64200;
constexpr unsigned kKpdLast = 64250;
// The table writer emits four member slots per group, so a longer list would lose members there.
constexpr unsigned kMaxGroupMembers = 4;
constexpr unsigned kMaxFixedLength = 63;         // six bits of the attribute word
constexpr unsigned kMaxFctBlkParameters = 64;    // six parameter bits of the ParID

// The index of a letter is also its bit number in Entry::flags, so this order must stay in step
// with the Flag enum in the header.
constexpr std::string_view kFlagLetters = "rwocpahx";

// Holds the state of one read. Call line for the lines in file order, then finish once at most,
// and only if no message has come up. It keeps a view of the path and a reference to the
// catalogue, so both must outlive it.
class Reader {
 public:
  Reader(std::string_view path, Catalogue& out) : path_(path), out_(out) {}

  void line(int number, std::string_view text);
  void finish();
  // Moves the messages out, so a later call returns only what was added since. read_catalogue uses
  // this to collect the two passes separately.
  std::vector<std::string> take_messages() { return std::move(messages_); }

 private:
  void error(int line, const std::string& message) {
    messages_.push_back(std::string(path_) + ":" + std::to_string(line) + ": " + message);
  }
  void parid_line(int line, const std::vector<std::string_view>& cols, std::string_view text);
  void fctblk_type_line(int line, const std::vector<std::string_view>& cols, std::string_view text);
  // Splits `s` into blank-separated columns up to the first '"'; the quoted
  // rest goes to `text`. Returns false when the quotes are malformed.
  bool split(int line, std::string_view s, std::vector<std::string_view>& cols, std::string_view& text);

  std::string_view path_;
  Catalogue& out_;
  std::vector<std::string> messages_;
  // Filled only after an entry has passed every check, so a refused line does not reserve its
  // number or name and cause a misleading duplicate message later.
  std::map<unsigned, int> numbers_;  // ParID -> line
  std::map<std::string, int, std::less<>> names_;
};

// Accepts plain decimal digits that fill the whole string and do not exceed max; a sign, blank or
// trailing letter fails. Leading zeros are accepted, so "007" gives 7. On failure value keeps its
// old content.
bool parse_uint(std::string_view s, unsigned max, unsigned& value) {
  if (s.empty() || s.size() > 10) return false;
  unsigned v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end test refuses partly numeric input: "12x" converts to 12 but stops before the x. The ec
  // test covers input without digits and numbers too large for unsigned.
  if (ec != std::errc() || end != s.data() + s.size() || v > max) return false;
  value = v;
  return true;
}

bool is_snake_name(std::string_view s) {
  if (s.empty() || s.front() < 'a' || s.front() > 'z' || s.back() == '_') return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'; });
}

// Names become C++ identifiers (parid::id::<name>).
bool is_keyword(std::string_view s) {
  static constexpr std::string_view kKeywords[] = {
      "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch",
      "char", "class", "compl", "concept", "const", "consteval", "constexpr", "constinit", "continue", "decltype",
      "default", "delete", "do", "double", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
      "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not", "not_eq",
      "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register", "requires", "return",
      "short", "signed", "sizeof", "static", "struct", "switch", "template", "this", "throw", "true", "try",
      "typedef", "typeid", "typename", "union", "unsigned", "using", "virtual", "void", "volatile", "while", "xor",
      "xor_eq"};
  // A linear search, so the list need not be kept sorted.
  return std::find(std::begin(kKeywords), std::end(kKeywords), s) != std::end(kKeywords);
}

bool is_owner(std::string_view s) {
  if (s.empty() || s.front() < 'a' || s.front() > 'z' || s.back() == '/') return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '/';
  });
}

const char* kind_column(Kind k) {
  switch (k) {
    case Kind::drive: return "drv";
    case Kind::fctblk: return "fb";
    case Kind::kpd: return "kpd";
    case Kind::network: return "net";
  }
  return "?";
}

}  // namespace

// Zero is a real fixed length here and forces the length column to be 0, whereas -1 means that the
// caller has to check the length by other rules. An unknown type also gives -1, so parid_line
// checks the type range first.
int fixed_length(unsigned type) {
  switch (type) {
    case 0: return 0;
    case 1: case 2: case 5: return 1;
    case 3: case 6: return 2;
    case 4: case 7: case 8: return 4;
    case 9: return 5;
    case 10: case 11: case 12: return -1;
    case 13: case 14: return 4;
    case 15: case 16: return 0;
    case 17: return 8;
    default: return -1;
  }
}

// The columns and the text are views into s, so they stay valid only as long as the caller's
// buffer; whatever is kept must be copied into strings.
bool Reader::split(int line, std::string_view s, std::vector<std::string_view>& cols, std::string_view& text) {
  const auto quote = s.find('"');
  std::string_view head = quote == std::string_view::npos ? s : s.substr(0, quote);
  std::size_t i = 0;
  while (i < head.size()) {
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t')) ++i;
    std::size_t j = i;
    while (j < head.size() && head[j] != ' ' && head[j] != '\t') ++j;
    // The test skips the empty piece that blanks before the quote leave at the end of head;
    // without it the column count would be one too high.
    if (j > i) cols.push_back(head.substr(i, j - i));
    i = j;
  }
  if (quote == std::string_view::npos) {
    error(line, "the text is missing: it ends the line in double quotes");
    return false;
  }
  const auto close = s.find('"', quote + 1);
  if (close == std::string_view::npos) {
    error(line, "the text has no closing double quote");
    return false;
  }
  // Since the text ends at the second quote, a quote inside the text leaves a remainder here and
  // the line is refused. There is no way to escape one.
  auto rest = s.substr(close + 1);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) rest.remove_suffix(1);
  if (!rest.empty()) {
    error(line, "nothing may follow the closing double quote of the text");
    return false;
  }
  text = s.substr(quote + 1, close - quote - 1);
  for (char c : text) {
    // The cast compares byte values whether char is signed or not. Tabs are refused as well, and
    // so is the backslash, although it is printable.
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E || c == '\\') {
      error(line, "the text may hold printable ASCII characters only");
      return false;
    }
  }
  return true;
}

void Reader::line(int number, std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  std::size_t lead = 0;
  while (lead < s.size() && (s[lead] == ' ' || s[lead] == '\t')) ++lead;
  s.remove_prefix(lead);
  // A # starts a comment only as the first non-blank character; further along it is part of a
  // column or of the text. Skipped lines still count in the numbering, which read_catalogue keeps.
  if (s.empty() || s.front() == '#') return;
  std::vector<std::string_view> cols;
  std::string_view text;
  if (!split(number, s, cols, text)) return;
  // A line that has only a quoted text reaches parid_line with no columns and is refused there by
  // the column count.
  if (!cols.empty() && cols.front() == "fbtype") {
    fctblk_type_line(number, cols, text);
  } else {
    parid_line(number, cols, text);
  }
}

void Reader::fctblk_type_line(int line, const std::vector<std::string_view>& cols, std::string_view text) {
  if (cols.size() != 4) {
    error(line, "an fbtype line has the columns: fbtype type name parameters \"text prefix\"");
    return;
  }
  FctBlkType t;
  t.line = line;
  // The upper bound is checked by parse_uint and the lower one here: 3072 / 512 = 6. The order
  // matters, as t.type is set only when parsing succeeds.
  if (!parse_uint(cols[1], kFctBlkLastType, t.type) || t.type < kFctBlkFirst / 512) {
    error(line, "function-block type '" + std::string(cols[1]) + "' is not one of 6..29");
    return;
  }
  // Unlike an entry name, this name may be a C++ keyword, since the table writer emits it only as
  // a quoted string.
  if (!is_snake_name(cols[2])) {
    error(line, "function-block type name '" + std::string(cols[2]) + "' is not lower_snake_case");
    return;
  }
  if (!parse_uint(cols[3], kMaxFctBlkParameters, t.parameters) || t.parameters == 0) {
    error(line, "parameter count '" + std::string(cols[3]) + "' is not one of 1..64");
    return;
  }
  // Types are limited to 6..29, so at most 24 are compared. A duplicate must be stopped here
  // because finish and the table writer key their maps by type, where a second one would replace
  // the first.
  for (const auto& other : out_.fctblk_types) {
    if (other.type == t.type) {
      error(line, "function-block type " + std::to_string(t.type) + " is declared twice (first on line " +
                      std::to_string(other.line) + ")");
      return;
    }
  }
  t.name = cols[2];
  t.prefix = text;
  out_.fctblk_types.push_back(std::move(t));
}

// Checks the columns from left to right and then the rules that combine them, returning at the
// first failure. The entry is stored only at the very end, so out_ never receives a half-checked
// one.
void Reader::parid_line(int line, const std::vector<std::string_view>& cols, std::string_view text) {
  if (cols.size() != 8) {
    error(line, "a ParID line has the columns: number kind name type length attr members owner \"text\"");
    return;
  }
  Entry e;
  e.line = line;
  unsigned number = 0;
  if (!parse_uint(cols[0], 0xFFFF, number)) {
    error(line, "'" + std::string(cols[0]) + "' is not a ParID (a decimal number 0..65535)");
    return;
  }
  e.number = static_cast<std::uint16_t>(number);
  const std::string num = std::to_string(number);

  if (cols[1] == "drv") e.kind = Kind::drive;
  else if (cols[1] == "fb") e.kind = Kind::fctblk;
  else if (cols[1] == "kpd") e.kind = Kind::kpd;
  else if (cols[1] == "net") e.kind = Kind::network;
  else {
    error(line, "ParID " + num + ": unknown kind '" + std::string(cols[1]) + "' (drv, fb, kpd or net)");
    return;
  }

  // The name becomes a constant in the generated header, so a keyword such as "switch" would pass
  // the snake-case test but break the build.
  if (!is_snake_name(cols[2]) || is_keyword(cols[2])) {
    error(line, "ParID " + num + ": name '" + std::string(cols[2]) + "' is not a lower_snake_case identifier");
    return;
  }
  e.name = cols[2];

  unsigned type = 0;
  if (!parse_uint(cols[3], 0xFF, type) || type > kMaxType) {
    error(line, "ParID " + num + ": unknown data type '" + std::string(cols[3]) + "' (0..17)");
    return;
  }
  e.type = static_cast<std::uint8_t>(type);

  unsigned length = 0;
  // The limit of 255 keeps the later cast to the 8-bit length field lossless.
  if (!parse_uint(cols[4], 0xFF, length)) {
    error(line, "ParID " + num + ": length '" + std::string(cols[4]) + "' is not a number");
    return;
  }
  // For example, type 3 has a fixed length of 2, so a length column of 4 is refused. For type 12
  // any length passes here, because the members may stand on later lines; finish compares it with
  // their sum.
  const int fixed = fixed_length(type);
  if (fixed >= 0 && static_cast<unsigned>(fixed) != length) {
    error(line, "ParID " + num + ": bad length " + std::to_string(length) + " for data type " +
                    std::to_string(type) + " (its values are " + std::to_string(fixed) + " bytes)");
    return;
  }
  if ((type == 10 || type == 11) && (length == 0 || length > kMaxFixedLength)) {
    error(line, "ParID " + num + ": bad length " + std::to_string(length) + " for data type " +
                    std::to_string(type) + " (a fixed length of 1..63 bytes)");
    return;
  }
  e.length = static_cast<std::uint8_t>(length);

  const auto attr = cols[5];
  if (attr.size() != kFlagLetters.size()) {
    error(line, "ParID " + num + ": attr '" + std::string(attr) + "' must have the eight positions rwocpahx");
    return;
  }
  // For example, "rw-c----" sets bits 0, 1 and 3, which gives flags 1 + 2 + 8 = 11. A correct
  // letter in the wrong position is refused.
  for (std::size_t i = 0; i < attr.size(); ++i) {
    if (attr[i] == kFlagLetters[i]) {
      e.flags = static_cast<std::uint16_t>(e.flags | (1u << i));
    } else if (attr[i] != '-') {
      error(line, "ParID " + num + ": attr position " + std::to_string(i + 1) + " is '" +
                      std::string(1, kFlagLetters[i]) + "' or '-', not '" + std::string(1, attr[i]) + "'");
      return;
    }
  }

  if (cols[6] != "-") {
    std::string_view list = cols[6];
    while (!list.empty()) {
      const auto comma = list.find(',');
      // Without a comma, substr takes the whole remainder as the last item. Two commas in a row
      // give an empty item, which parse_uint refuses.
      const auto item = list.substr(0, comma);
      unsigned m = 0;
      if (!parse_uint(item, 0xFFFF, m)) {
        error(line, "ParID " + num + ": group member '" + std::string(item) + "' is not a ParID");
        return;
      }
      e.members.push_back(static_cast<std::uint16_t>(m));
      if (comma == std::string_view::npos) break;
      list.remove_prefix(comma + 1);
      // Needed because the loop would otherwise end quietly on a list such as "12,".
      if (list.empty()) {
        error(line, "ParID " + num + ": the member list ends with a comma");
        return;
      }
    }
  }
  if (type == 12 && e.members.empty()) {
    error(line, "ParID " + num + ": a group (data type 12) lists its members");
    return;
  }
  if (type != 12 && !e.members.empty()) {
    error(line, "ParID " + num + ": only a group (data type 12) has members");
    return;
  }
  if (e.members.size() > kMaxGroupMembers) {
    error(line, "ParID " + num + ": a group has at most four members");
    return;
  }

  if (!is_owner(cols[7])) {
    error(line, "ParID " + num + ": owner '" + std::string(cols[7]) + "' is not a code folder such as drive/motion");
    return;
  }
  e.owner = cols[7];
  if (text.empty()) {
    error(line, "ParID " + num + ": the text is empty");
    return;
  }
  e.text = text;

  // Where the number may lie for its kind.
  switch (e.kind) {
    case Kind::drive:
    // Drive and network entries share one number range, so a number used by one kind is a
    // duplicate for the other.
    case Kind::network:
      if (number >= kDriveTableEnd) {
        error(line, "ParID " + num + " is not below 1800: ParIDs from 1800 up are function-block parameters "
                                     "(kind fb) or drive-over-I/O parameters (kind kpd)");
        return;
      }
      break;
    case Kind::kpd:
      if (number < kKpdFirst || number > kKpdLast) {
        error(line, "ParID " + num + ": a drive-over-I/O ParID lies in 64200..64250");
        return;
      }
      break;
    case Kind::fctblk: {
      const unsigned fb_type = number >> 9;
      // With number 3080 the type is 3080 >> 9 = 6 and the low three bits are 0, so it passes;
      // 3081 would be instance 1 and is refused. Whether the type is declared is left to finish,
      // as its fbtype line may come later.
      if (number < kFctBlkFirst || fb_type > kFctBlkLastType || (number & 7u) != 0) {
        error(line, "ParID " + num + " is no function-block parameter of instance 0 (type 6..29 x 512 + parameter x 8)");
        return;
      }
      break;
    }
  }

  // Flag rules.
  if ((e.flags & kFlagPosPair) && type != 4) {
    error(line, "ParID " + num + ": a position pair (p) begins with its i32 whole part (data type 4)");
    return;
  }
  if ((e.flags & kFlagAxisRel) && (e.kind == Kind::fctblk || e.kind == Kind::network)) {
    error(line, "ParID " + num + ": only a drive or drive-over-I/O table row has a variable in the axis record (a)");
    return;
  }
  if ((e.flags & kFlagReadHandler) && !(e.flags & kFlagRead)) {
    error(line, "ParID " + num + ": a handler before the read (h) needs a readable ParID (r)");
    return;
  }
  if (e.kind == Kind::fctblk) {
    // Both bits must be set, hence the comparison with the full mask rather than a test for
    // non-zero. The w flag is not demanded here, while the other kinds need it before c.
    if ((e.flags & (kFlagWriteOn | kFlagCyclic)) != (kFlagWriteOn | kFlagCyclic)) {
      error(line, "ParID " + num + ": every function-block parameter is writable while on and cyclically (o, c)");
      return;
    }
  } else if ((e.flags & kFlagCyclic) && !(e.flags & kFlagWrite)) {
    error(line, "ParID " + num + ": a cyclically writable ParID (c) is writable (w)");
    return;
  }
  if (e.kind == Kind::kpd && type >= 9) {
    error(line, "ParID " + num + ": the drive-over-I/O table holds scalar values only (data types 0..8)");
    return;
  }

  if (auto it = numbers_.find(number); it != numbers_.end()) {
    error(line, "duplicate ParID " + num + " (first on line " + std::to_string(it->second) + ")");
    return;
  }
  // Names must be unique across all kinds, because they all become constants in the same generated
  // namespace.
  if (auto it = names_.find(e.name); it != names_.end()) {
    error(line, "duplicate name '" + e.name + "' (first on line " + std::to_string(it->second) + ")");
    return;
  }
  numbers_[number] = line;
  names_[e.name] = line;
  out_.entries.push_back(std::move(e));
}

// Sorts both lists and then checks what depends on several lines. It expects unique numbers, which
// parid_line ensures, and it reports every broken group or parameter rather than stopping at the
// first.
void Reader::finish() {
  std::sort(out_.entries.begin(), out_.entries.end(),
            [](const Entry& a, const Entry& b) { return a.number < b.number; });
  std::sort(out_.fctblk_types.begin(), out_.fctblk_types.end(),
            [](const FctBlkType& a, const FctBlkType& b) { return a.type < b.type; });
  std::map<unsigned, const Entry*> by_number;
  // The pointers refer to elements of out_.entries, so they may be taken only after the sort, and
  // the vector must not change while they are in use.
  for (const auto& e : out_.entries) by_number[e.number] = &e;

  // Groups: members exist, are no groups, lie in the same table, and add up.
  for (const auto& e : out_.entries) {
    if (e.type != 12) continue;
    unsigned sum = 0;
    // Cleared by a bad member, so that the length check below does not add a second message based
    // on an incomplete or meaningless sum.
    bool ok = true;
    for (auto m : e.members) {
      auto it = by_number.find(m);
      if (it == by_number.end()) {
        error(e.line, "ParID " + std::to_string(e.number) + ": group member " + std::to_string(m) + " does not exist");
        ok = false;
        continue;
      }
      const Entry& member = *it->second;
      if (member.type == 12) {
        error(e.line, "ParID " + std::to_string(e.number) + ": group member " + std::to_string(m) + " is a group itself");
        ok = false;
      } else if (member.kind != e.kind) {
        error(e.line, "ParID " + std::to_string(e.number) + ": group member " + std::to_string(m) + " is kind " +
                          kind_column(member.kind) + ", the group kind " + kind_column(e.kind));
        ok = false;
      }
      sum += member.length;
    }
    // A group with members of 4 and 2 bytes must state length 6.
    if (ok && sum != e.length) {
      error(e.line, "ParID " + std::to_string(e.number) + ": bad length " + std::to_string(e.length) +
                        " for the group (its members add up to " + std::to_string(sum) + " bytes)");
    }
  }
  // The manager's group table names members by their descriptor index, and
  // index 0 ends a group: the first ParID of the catalogue must be no member.
  if (!out_.entries.empty()) {
    // After the sort the front entry has the lowest number and gets index 0 in the table writer,
    // which uses entry positions as descriptor indexes.
    const auto first = out_.entries.front().number;
    for (const auto& e : out_.entries) {
      if (std::find(e.members.begin(), e.members.end(), first) != e.members.end()) {
        error(e.line, "ParID " + std::to_string(e.number) + ": member " + std::to_string(first) +
                          " is the first ParID of the catalogue and cannot be named by the manager's group table");
      }
    }
  }

  // Function-block parameters: declared type, parameter inside the type, and
  // every parameter of a declared type present.
  std::map<unsigned, const FctBlkType*> types;
  for (const auto& t : out_.fctblk_types) types[t.type] = &t;
  std::map<unsigned, std::set<unsigned>> present;
  for (const auto& e : out_.entries) {
    if (e.kind != Kind::fctblk) continue;
    const unsigned t = e.number >> 9;
    // For ParID 3080, 3080 >> 3 = 385 and 385 & 63 = 1, so it is parameter 1 of type 6.
    const unsigned p = (e.number >> 3) & 63u;
    auto it = types.find(t);
    if (it == types.end()) {
      error(e.line, "ParID " + std::to_string(e.number) + ": function-block type " + std::to_string(t) +
                        " is not declared by an fbtype line");
      continue;
    }
    if (p >= it->second->parameters) {
      error(e.line, "ParID " + std::to_string(e.number) + ": parameter " + std::to_string(p) + " is beyond the " +
                        std::to_string(it->second->parameters) + " parameters of type " + it->second->name);
      continue;
    }
    present[t].insert(p);
  }
  for (const auto& t : out_.fctblk_types) {
    for (unsigned p = 0; p < t.parameters; ++p) {
      // Indexing creates an empty set for a type without any entries, so its parameter 0 is
      // reported as absent.
      if (!present[t.type].count(p)) {
        error(t.line, "function-block type " + t.name + ": parameter " + std::to_string(p) + " (ParID " +
                          std::to_string(t.type * 512 + p * 8) + ") has no line");
        // Only the lowest absent parameter of a type is reported, which keeps a type without
        // entries from producing up to 64 messages.
        break;
      }
    }
  }
}

std::vector<std::string> read_catalogue(std::string_view path, std::string_view text, Catalogue& out) {
  // Drops whatever the caller's object held. If messages are returned, out may still contain the
  // accepted entries, and after a refused line these are in file order, so use it only when the
  // result is empty.
  out = Catalogue{};
  Reader reader(path, out);
  int number = 0;
  while (!text.empty()) {
    ++number;
    const auto nl = text.find('\n');
    reader.line(number, text.substr(0, nl));
    // Ends after a last line that has no newline. A text that does end in a newline leaves nothing
    // over, so no extra empty line is counted.
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  auto messages = reader.take_messages();
  if (messages.empty()) {
    reader.finish();
    messages = reader.take_messages();
  }
  return messages;
}

}  // namespace parid::gen
