/*
 * Holds JSON as a tree of Value nodes, reads it with a recursive-descent Parser and prints it with
 * Writer, following the number spellings, escapes and error texts of Go's encoding/json. Parse
 * keeps object members in source order, duplicates included; lookups and WriteValue then let the
 * last duplicate win, so the two must stay in step. Large objects gain a hash index over member
 * positions, made on the first set or operator[] and brought up to date as members are added.
 * Decoder remembers the first type mismatch, which the caller collects with status after decoding.
 */
#include "base/json.h"
#include "base/json_float32.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <functional>

#include "base/strings.h"

namespace base::json {

// ---- Value ------------------------------------------------------------------

// Open addressing over member positions: a slot holds a position + 1 (0 is
// empty) and the key is read from the member itself, so the table holds no
// copy of any key. At most half full; doubling rebuilds it from the members.
// 32-bit slots: an object of 2^32 members would not fit in memory anyway.
struct Value::KeyIndex {
  std::vector<uint32_t> slots;
  // Positions stay good when the member list reallocates, unlike pointers, but not when members
  // are erased or reordered. Comparing covered with the object's size is how find and catchUp
  // notice that members came or went.
  size_t covered = 0;  // members [0, covered) are in the table
  size_t keys = 0;     // distinct keys among them

  static size_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

  // The slot holding key, or the empty slot where it would go.
  size_t probe(const Object& o, std::string_view key) const {
    // The size is a power of two, 64 doubled as needed, so the mask picks a slot. The table must
    // keep an empty slot, which the half-full limit in add ensures, or a search for an absent key
    // would never end.
    size_t mask = slots.size() - 1;
    for (size_t i = hash(key) & mask;; i = (i + 1) & mask)
      if (slots[i] == 0 || o[slots[i] - 1].first == key) return i;
  }
  const Value* lookup(const Object& o, std::string_view key) const {
    if (slots.empty()) return nullptr;
    size_t i = probe(o, key);
    return slots[i] ? &o[slots[i] - 1].second : nullptr;
  }
  void add(const Object& o, size_t pos) {
    // With 32 keys in 64 slots, 33 * 2 = 66 exceeds 64, so the table is rebuilt with 128 slots.
    // Members before pos go in again in their order, which keeps the last duplicate the winner.
    if ((keys + 1) * 2 > slots.size()) {
      std::vector<uint32_t>(std::max<size_t>(64, slots.size() * 2)).swap(slots);
      keys = 0;
      for (size_t p = 0; p < pos; ++p) place(o, p);
    }
    place(o, pos);
  }
  void place(const Object& o, size_t pos) {
    size_t i = probe(o, o[pos].first);
    if (slots[i] == 0) ++keys;
    slots[i] = static_cast<uint32_t>(pos + 1);  // a later duplicate takes the slot: the last one wins
  }
  // Members appended since (through a reference kept from object()) are
  // added; fewer members than covered means some were removed: start over.
  void catchUp(const Object& o) {
    if (o.size() < covered) {
      slots.clear();
      keys = 0;
      covered = 0;
    }
    for (; covered < o.size(); ++covered) add(o, covered);
  }
};

void Value::DropKeyIndex::operator()(KeyIndex* p) const { delete p; }

Value::Value(const Value& o) : v_(o.v_), index_(o.index_ ? new KeyIndex(*o.index_) : nullptr) {}
Value::Value(Value&&) noexcept = default;
// o may live inside this value (v = v.array()[0]): take it out whole first.
Value& Value::operator=(const Value& o) {
  if (this != &o) *this = Value(o);
  return *this;
}
Value& Value::operator=(Value&& o) noexcept {
  if (this == &o) return *this;
  Value taken(std::move(o));
  v_ = std::move(taken.v_);
  index_ = std::move(taken.index_);
  return *this;
}
Value::~Value() = default;

// The text keeps each digit even where the double has to round, as it may beyond 2^53.
Value::Value(int64_t i) : v_(Number{static_cast<double>(i), std::to_string(i)}) {}
// A NaN or infinity keeps its double but gets the text "null", as FormatFloat gives for both.
Value::Value(double d) : v_(Number{d, FormatFloat(d)}) {}

Value Value::MakeArray(Array a) {
  Value v;
  v.v_ = std::move(a);
  return v;
}
Value Value::MakeObject(Object o) {
  Value v;
  v.v_ = std::move(o);
  return v;
}
namespace {

// The power of ten of the first significant digit of a JSON number that
// from_chars found out of range: at or above 0 it is too large for a double,
// below 0 too close to zero. Saturates for absurd exponents.
int64_t decimalMagnitude(std::string_view text) {
  size_t i = text.starts_with('-') ? 1 : 0;
  int64_t lead = 0;  // digits before the point, from the first significant one
  int64_t zeros = 0;  // zeros after the point before the first significant one
  bool seen = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (text[i] != '0') seen = true;
    if (seen) ++lead;
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      // Zeros count only until the first significant digit: 0.0035 has two, so its magnitude is
      // -3.
      if (!seen && text[i] == '0') ++zeros;
      else seen = true;
    }
  }
  int64_t exp = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    // The cap stops an exponent of many digits from overflowing; only the sign of the final sum
    // matters to the caller.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) exp = std::min<int64_t>(exp * 10 + (text[i] - '0'), 1 << 30);
    if (negative) exp = -exp;
  }
  // For 123e400 lead is 3, giving 2 + 400 = 402; for 0.001e-400 zeros is 2, giving -3 - 400 =
  // -403.
  return (lead > 0 ? lead - 1 : -(zeros + 1)) + exp;
}

}  // namespace

// from_chars reports the same out-of-range error for numbers too large and too close to zero, so
// decimalMagnitude tells them apart: "-1e400" gives minus infinity and true, "1e-400" gives 0 and
// false. value may be null when only the verdict is wanted.
bool Value::NumberOverflows(std::string_view text, double* value) {
  double d = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  bool over = ec == std::errc::result_out_of_range && decimalMagnitude(text) >= 0;
  // A number too close to zero reads as zero, as Go reads it.
  if (ec == std::errc::result_out_of_range) d = over ? (text.starts_with('-') ? -HUGE_VAL : HUGE_VAL) : 0;
  if (value) *value = d;
  return over;
}

Value Value::NumberFromText(std::string text) {
  Value v;
  double d = 0;
  NumberOverflows(text, &d);
  v.v_ = Number{d, std::move(text)};
  return v;
}

namespace {
const std::string kEmpty;
const Value::Array kEmptyArray;
const Value::Object kEmptyObject;
}  // namespace

const std::string& Value::numberText() const { return isNumber() ? std::get<Number>(v_).text : kEmpty; }
const std::string& Value::asString() const { return isString() ? std::get<std::string>(v_) : kEmpty; }
const Value::Array& Value::array() const { return isArray() ? std::get<Array>(v_) : kEmptyArray; }
const Value::Object& Value::object() const { return isObject() ? std::get<Object>(v_) : kEmptyObject; }
// On a non-const value this is not a plain read: anything but an array is replaced by an empty one
// and its old content is lost. The index goes too, since it describes object members.
Value::Array& Value::array() {
  if (!isArray()) {
    v_ = Array{};
    index_.reset();
  }
  return std::get<Array>(v_);
}
Value::Object& Value::object() {
  if (!isObject()) v_ = Object{};
  index_.reset();  // the caller may change the members in any way
  return std::get<Object>(v_);
}

const Value* Value::find(std::string_view key) const {
  if (!isObject()) return nullptr;
  const auto& o = std::get<Object>(v_);
  // find is const and does not repair the index. If members were added or removed since, the
  // backward scan answers instead, and it too meets the last duplicate first. A freshly parsed
  // object has no index, so it is scanned as well.
  if (index_ && index_->covered == o.size()) return index_->lookup(o, key);
  for (auto it = o.rbegin(); it != o.rend(); ++it)
    if (it->first == key) return &it->second;
  return nullptr;
}

// The last member with the key is the one find and the writer see, so it is
// the one set and operator[] replace.
Value* Value::findIndexed(std::string_view key) {
  // set and operator[] rely on this: after the call v_ holds an Object, so their std::get cannot
  // throw. Any other content is dropped.
  if (!isObject()) {
    v_ = Object{};
    index_.reset();
  }
  auto& o = std::get<Object>(v_);
  if (!index_ && o.size() < kIndexFrom) {
    for (auto it = o.rbegin(); it != o.rend(); ++it)
      if (it->first == key) return &it->second;
    return nullptr;
  }
  if (!index_) index_.reset(new KeyIndex);
  index_->catchUp(o);
  return const_cast<Value*>(index_->lookup(o, key));
}

// A replaced member keeps its place; a new one goes at the end and may move the others in memory,
// so references from earlier calls may not outlive it. Taking v by value lets the caller pass a
// copy of a part of this same object.
Value& Value::set(std::string key, Value v) {
  if (Value* hit = findIndexed(key)) return *hit = std::move(v);
  auto& o = std::get<Object>(v_);
  o.emplace_back(std::move(key), std::move(v));
  if (index_) index_->catchUp(o);
  return o.back().second;
}

// A missing key is added with a null value, so even a mere read through this operator can change
// the object.
Value& Value::operator[](std::string_view key) {
  if (Value* hit = findIndexed(key)) return *hit;
  auto& o = std::get<Object>(v_);
  o.emplace_back(std::string(key), Value());
  if (index_) index_->catchUp(o);
  return o.back().second;
}

size_t Value::size() const {
  if (isArray()) return std::get<Array>(v_).size();
  if (isObject()) return std::get<Object>(v_).size();
  return 0;
}

// The index is left out because it only mirrors the members. Members are compared in order, so
// {"a":1,"b":2} and {"b":2,"a":1} differ.
bool Value::operator==(const Value& o) const { return v_ == o.v_; }

// ---- parser -------------------------------------------------------------------

namespace {

// pos_ is the one cursor that the parse functions advance. Each returns true with pos_ just past
// what it read, or false with the message in err_, and callers pass a false straight up.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  Result<Value> run() {
    skipWS();
    Value v;
    if (!parseValue(v, 0)) return Fail(err_, ErrorKind::Invalid);
    skipWS();
    // Trailing text is reported before a range error: "1e999 x" complains about the x, not the
    // number.
    if (pos_ < s_.size()) return Fail(invalidChar("after top-level value"), ErrorKind::Invalid);
    if (!rangeErr_.empty()) return Fail(rangeErr_, ErrorKind::Invalid);
    return v;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
  std::string err_;
  std::string rangeErr_;

  static std::string quoteChar(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '\'') return "'\\''";
    if (c == '"') return "'\"'";
    // Bytes of multi-byte characters are shown one at a time, so the first byte of an é appears as
    // '\xc3'.
    if (u < 0x20 || u >= 0x7f) {
      char buf[16];
      snprintf(buf, sizeof buf, "'\\x%02x'", u);
      return buf;
    }
    return std::string("'") + c + "'";
  }

  std::string invalidChar(std::string_view context) {
    // Reads s_[pos_], so callers must have checked for the end of input and moved pos_ to the
    // offending character.
    return "invalid character " + quoteChar(s_[pos_]) + " " + std::string(context);
  }

  bool fail(std::string msg) {
    if (err_.empty()) err_ = std::move(msg);
    return false;
  }
  bool eof() { return fail("unexpected end of JSON input"); }

  void skipWS() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
      ++pos_;
  }

  bool parseValue(Value& out, int depth) {
    if (pos_ >= s_.size()) return eof();
    char c = s_[pos_];
    switch (c) {
      case '{':
        // The outermost container has depth 1. The count is what bounds the recursion, through the
        // kMaxDepth check at the start of parseObject and parseArray.
        return parseObject(out, depth + 1);
      case '[':
        return parseArray(out, depth + 1);
      case '"': {
        std::string str;
        if (!parseString(str)) return false;
        out = Value(std::move(str));
        return true;
      }
      case 't':
        return literal("true", out, Value(true));
      case 'f':
        return literal("false", out, Value(false));
      case 'n':
        return literal("null", out, Value());
      default:
        if (c == '-' || (c >= '0' && c <= '9')) return parseNumber(out);
        return fail(invalidChar("looking for beginning of value"));
    }
  }

  bool literal(std::string_view word, Value& out, Value v) {
    for (size_t i = 0; i < word.size(); ++i) {
      // Input cut short, as in "tru", is an end-of-input error, while "trux" names the x and the
      // expected 'e'. "truex" passes here and the caller rejects the x.
      if (pos_ + i >= s_.size()) return eof();
      if (s_[pos_ + i] != word[i]) {
        pos_ += i;
        return fail(invalidChar(std::string("in literal ") + std::string(word) + " (expecting " +
                                quoteChar(word[i]) + ")"));
      }
    }
    pos_ += word.size();
    out = std::move(v);
    return true;
  }

  bool parseNumber(Value& out) {
    size_t start = pos_;
    auto digit = [&] { return pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9'; };
    if (s_[pos_] == '-') ++pos_;
    if (pos_ >= s_.size()) return eof();
    // A leading zero must stand alone: for "012" the number ends after the 0 and the caller
    // reports the 1.
    if (s_[pos_] == '0') {
      ++pos_;
    } else if (digit()) {
      while (digit()) ++pos_;
    } else {
      return fail(invalidChar("in numeric literal"));
    }
    if (pos_ < s_.size() && s_[pos_] == '.') {
      ++pos_;
      if (pos_ >= s_.size()) return eof();
      if (!digit()) return fail(invalidChar("after decimal point in numeric literal"));
      while (digit()) ++pos_;
    }
    if (pos_ < s_.size() && (s_[pos_] == 'e' || s_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
      if (pos_ >= s_.size()) return eof();
      if (!digit()) return fail(invalidChar("in exponent of numeric literal"));
      while (digit()) ++pos_;
    }
    std::string_view text = s_.substr(start, pos_ - start);
    // Decoding goes on after a number no double holds, so a later syntax
    // error still wins; the range error is reported at the end.
    out = Value::NumberFromText(std::string(text));
    // Only a number too large for a double reads as an infinity.
    if (std::isinf(out.asDouble()) && rangeErr_.empty())
      rangeErr_ = "json: cannot unmarshal number " + std::string(text) + " into Go value of type float64";
    return true;
  }

  static int hexVal(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool hex4(size_t at, char32_t* out) {
    if (at + 4 > s_.size()) return false;
    char32_t r = 0;
    for (size_t i = at; i < at + 4; ++i) {
      int h = hexVal(s_[i]);
      if (h < 0) return false;
      r = r * 16 + h;
    }
    *out = r;
    return true;
  }

  bool parseString(std::string& out) {
    ++pos_;  // opening quote
    while (true) {
      if (pos_ >= s_.size()) return eof();
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return fail(invalidChar("in string literal"));
      if (c == '\\') {
        if (pos_ + 1 >= s_.size()) return eof();
        char e = s_[pos_ + 1];
        pos_ += 2;
        switch (e) {
          case '"': out.push_back('"'); break;
          case '\\': out.push_back('\\'); break;
          case '/': out.push_back('/'); break;
          case 'b': out.push_back('\b'); break;
          case 'f': out.push_back('\f'); break;
          case 'n': out.push_back('\n'); break;
          case 'r': out.push_back('\r'); break;
          case 't': out.push_back('\t'); break;
          case 'u': {
            char32_t r = 0;
            // hex4 does not say why it refused, so the four places are walked again: either the
            // input ends first or a character that is no hex digit is named.
            if (!hex4(pos_, &r)) {
              for (size_t i = pos_; i < pos_ + 4; ++i) {
                if (i >= s_.size()) return eof();
                if (hexVal(s_[i]) < 0) {
                  pos_ = i;
                  return fail(invalidChar("in \\u hexadecimal character escape"));
                }
              }
            }
            pos_ += 4;
            if (r >= 0xD800 && r < 0xDC00) {
              char32_t lo;
              if (pos_ + 1 < s_.size() && s_[pos_] == '\\' && s_[pos_ + 1] == 'u' && hex4(pos_ + 2, &lo) &&
                  lo >= 0xDC00 && lo < 0xE000) {
                r = 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00);
                pos_ += 6;
              } else {
                r = kRuneError;
              }
            } else if (r >= 0xDC00 && r < 0xE000) {
              r = kRuneError;
            }
            AppendRune(out, r);
            break;
          }
          default:
            pos_ -= 1;
            return fail(invalidChar("in string escape code"));
        }
        continue;
      }
      if (c < 0x80) {
        // A run of plain ASCII goes in at once.
        size_t end = pos_ + 1;
        while (end < s_.size()) {
          const unsigned char b = static_cast<unsigned char>(s_[end]);
          if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') break;
          ++end;
        }
        out.append(s_.data() + pos_, end - pos_);
        pos_ = end;
        continue;
      }
      size_t n;
      char32_t r = DecodeRune(s_, pos_, &n);
      // A length of 1 marks a bad byte, since a U+FFFD really present in the text takes three
      // bytes. Each bad byte becomes one U+FFFD.
      if (r == kRuneError && n == 1) {
        out.append("\xEF\xBF\xBD");
      } else {
        out.append(s_.substr(pos_, n));
      }
      pos_ += n;
    }
  }

  bool parseArray(Value& out, int depth) {
    if (depth > kMaxDepth) return fail("exceeded max depth");
    ++pos_;
    Value::Array arr;
    skipWS();
    if (pos_ >= s_.size()) return eof();
    if (s_[pos_] == ']') {
      ++pos_;
      out = Value::MakeArray(std::move(arr));
      return true;
    }
    while (true) {
      skipWS();
      // The element is parsed in place. After a comma parseValue must find a value, so "[1,]"
      // fails on the bracket.
      arr.emplace_back();
      if (!parseValue(arr.back(), depth)) return false;
      skipWS();
      if (pos_ >= s_.size()) return eof();
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == ']') {
        ++pos_;
        out = Value::MakeArray(std::move(arr));
        return true;
      }
      return fail(invalidChar("after array element"));
    }
  }

  bool parseObject(Value& out, int depth) {
    if (depth > kMaxDepth) return fail("exceeded max depth");
    ++pos_;
    Value::Object obj;
    skipWS();
    if (pos_ >= s_.size()) return eof();
    if (s_[pos_] == '}') {
      ++pos_;
      out = Value::MakeObject(std::move(obj));
      return true;
    }
    while (true) {
      skipWS();
      if (pos_ >= s_.size()) return eof();
      if (s_[pos_] != '"') return fail(invalidChar("looking for beginning of object key string"));
      std::string key;
      if (!parseString(key)) return false;
      skipWS();
      if (pos_ >= s_.size()) return eof();
      if (s_[pos_] != ':') return fail(invalidChar("after object key"));
      ++pos_;
      skipWS();
      obj.emplace_back(std::move(key), Value());
      if (!parseValue(obj.back().second, depth)) return false;
      skipWS();
      if (pos_ >= s_.size()) return eof();
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (s_[pos_] == '}') {
        ++pos_;
        out = Value::MakeObject(std::move(obj));
        return true;
      }
      return fail(invalidChar("after object key:value pair"));
    }
  }
};

}  // namespace

Result<Value> Parse(std::string_view text) { return Parser(text).run(); }

// Picks up to parts - 1 commas between members so that the pieces have about the same number of
// bytes. For {"a":1,"b":2,"c":3} and 2 parts, step is 18 / 2 = 9, the comma at 6 comes too early
// and the result is the one at 12. An empty result means no cut was made. This is no validity
// check: it follows only strings and brackets, and stops at the last cut it needs.
std::vector<size_t> ObjectMemberCuts(std::string_view text, size_t parts) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  size_t open = 0;
  while (open < text.size() && space(text[open])) ++open;
  size_t close = text.size();
  while (close > open && space(text[close - 1])) --close;
  if (parts < 2 || close - open < 2 || text[open] != '{' || text[close - 1] != '}') return {};
  --close;
  // Depth counts brackets outside strings; a comma at depth 0 inside the
  // object separates two of its members.
  std::vector<size_t> cuts;
  const size_t step = (close - open) / parts;
  size_t next = open + step;
  int depth = 0;
  bool inString = false;
  for (size_t i = open + 1; i < close; ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '{': case '[': ++depth; break;
      case '}': case ']':
        if (--depth < 0) return {};
        break;
      case ',':
        if (depth == 0 && i >= next) {
          cuts.push_back(i);
          if (cuts.size() + 1 == parts) return cuts;
          // Targets are counted from the start, not from the last cut, so one long member does not
          // push all later cuts back.
          next = open + step * (cuts.size() + 1);
        }
        break;
      default: break;
    }
  }
  if (inString || depth != 0) return {};
  return cuts;
}
// Parses the whole text and drops the tree, so it costs as much as Parse and also refuses a number
// too large for a double.
bool Valid(std::string_view text) { return Parse(text).has_value(); }

// ---- writer ---------------------------------------------------------------------

namespace {

// The bytes a quoted string cannot copy as they are: controls, '"', '\\',
// the HTML-sensitive '<', '>' and '&', and every byte of a multi-byte
// sequence (checked as UTF-8).
constexpr std::array<bool, 256> kNeedsCare = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  for (int c = 0x80; c < 0x100; ++c) t[c] = true;
  for (unsigned char c : {'"', '\\', '<', '>', '&'}) t[c] = true;
  return t;
}();

}  // namespace

void AppendQuoted(std::string& out, std::string_view s) {
  static const char* hex = "0123456789abcdef";
  // Most strings of a large answer (addresses, titles, keys) need no
  // escape at all: find the first byte that does before touching out, so
  // those go in as one copy.
  size_t i = 0;
  while (i < s.size() && !kNeedsCare[static_cast<unsigned char>(s[i])]) ++i;
  if (i == s.size()) {
    out.reserve(out.size() + s.size() + 2);
    out.push_back('"');
    out.append(s);
    out.push_back('"');
    return;
  }
  out.reserve(out.size() + s.size() + 8);
  out.push_back('"');
  // [start, i) is text passed over but not yet written. Each escape first flushes it and then
  // moves start past the escaped bytes.
  size_t start = 0;
  while (i < s.size()) {
    if (!kNeedsCare[static_cast<unsigned char>(s[i])]) {
      ++i;
      while (i < s.size() && !kNeedsCare[static_cast<unsigned char>(s[i])]) ++i;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.append(s.substr(start, i - start));
      switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default: {
          const char esc[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
          out.append(esc, sizeof esc);
        }
      }
      ++i;
      start = i;
      continue;
    }
    size_t n;
    char32_t r = DecodeRune(s, i, &n);
    if (r == kRuneError && n == 1) {
      out.append(s.substr(start, i - start));
      out.append("\\ufffd");
      i += 1;
      start = i;
      continue;
    }
    // JavaScript counts these two as line terminators, so they are escaped although JSON allows
    // them raw.
    if (r == 0x2028 || r == 0x2029) {
      out.append(s.substr(start, i - start));
      out.append(r == 0x2028 ? "\\u2028" : "\\u2029");
      i += n;
      start = i;
      continue;
    }
    i += n;
  }
  out.append(s.substr(start));
  out.push_back('"');
}

std::string Quote(std::string_view s) {
  std::string out;
  AppendQuoted(out, s);
  return out;
}

// Expects finished JSON, where characters beyond ASCII occur only inside strings, so an escape can
// stand in for them without changing the meaning.
std::string EscapeNonASCII(std::string_view json) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(json.size() + json.size() / 8);
  auto unit = [&](char16_t u) {
    const char esc[6] = {'\\', 'u', hex[u >> 12], hex[(u >> 8) & 0xF], hex[(u >> 4) & 0xF], hex[u & 0xF]};
    out.append(esc, sizeof esc);
  };
  size_t start = 0, i = 0;
  while (i < json.size()) {
    if (static_cast<unsigned char>(json[i]) < 0x80) {
      ++i;
      continue;
    }
    out.append(json.substr(start, i - start));
    size_t n;
    char32_t r = DecodeRune(json, i, &n);
    if (r > 0xFFFF) {
      // For U+1F600 the rest is 0xF600: the top ten bits give 0xD83D and the low ten 0xDE00.
      r -= 0x10000;
      unit(static_cast<char16_t>(0xD800 + (r >> 10)));
      unit(static_cast<char16_t>(0xDC00 + (r & 0x3FF)));
    } else {
      unit(static_cast<char16_t>(r));
    }
    i += n;
    start = i;
  }
  out.append(json.substr(start));
  return out;
}

namespace {

// Go's encoding/json float text for a double or a float: fixed notation
// between 1e-6 and 1e21, exponent form outside, the shortest digits that
// read back to the same value of that width.
template <class F>
std::string formatGoFloat(F d, F bigFixed) {
  if (std::isnan(d) || std::isinf(d)) return "null";  // Go refuses these; we never throw
  char buf[64];
  F a = std::fabs(d);
  bool sci = a != 0 && (a < F(1e-6) || a >= F(1e21));
  auto res = std::to_chars(buf, buf + sizeof buf, d, sci ? std::chars_format::scientific : std::chars_format::fixed);
  std::string s(buf, res.ptr);
  if (!sci && a >= bigFixed) {
    // Fixed notation spells out the value's exact integer
    // (12345678901234567168); Go writes the shortest digits that round-trip
    // and fills the rest with zeros (12345678901234567000).
    auto e = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sv(buf, e.ptr - buf);
    size_t ePos = sv.find('e');
    int exp = std::atoi(std::string(sv.substr(ePos + 1)).c_str());
    std::string digits;
    for (char c : sv.substr(0, ePos))
      if (c >= '0' && c <= '9') digits.push_back(c);
    // exp + 1 is the number of integer digits: 17 digits with exp 19 need 3 zeros. With more
    // digits than that the value has a fraction, and the fixed text stands.
    if (static_cast<size_t>(exp) + 1 >= digits.size()) {
      s = d < 0 ? "-" : "";
      s += digits;
      s.append(exp + 1 - digits.size(), '0');
    }
  }
  if (sci) {
    // Go writes e-07 as e-7.
    size_t n = s.size();
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') {
      s[n - 2] = s[n - 1];
      s.pop_back();
    }
  }
  return s;
}

}  // namespace

std::string FormatFloat(double d) { return formatGoFloat<double>(d, 1e16); }
// Formatting at float width keeps 0.1f as 0.1; widened to double first it would read
// 0.10000000149011612.
std::string FormatFloat32(float f) { return formatGoFloat<float>(f, 1e8f); }

void Writer::sep() {
  // first_ has one entry per open container, true until something is written in it. A value after
  // a key needs no comma, because Key already went through sep; at the top level first_ is empty
  // and nothing is written.
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_.push_back(',');
    first_.back() = false;
  }
}

// Numbers go straight from to_chars into the answer: a large answer holds
// millions of them, and a temporary string each was a measurable share.
void Writer::Int(int64_t i) {
  sep();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, i);
  out_.append(buf, res.ptr);
}
void Writer::Uint(uint64_t u) {
  sep();
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, u);
  out_.append(buf, res.ptr);
}
void Writer::Double(double d) {
  sep();
  // A whole number below 2^53 has one spelling in every form Go could pick
  // (its exact digits, fixed notation); negative zero keeps its sign ("-0").
  if (d == std::trunc(d) && std::fabs(d) < 9007199254740992.0 && !(d == 0 && std::signbit(d))) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, static_cast<int64_t>(d));
    out_.append(buf, res.ptr);
    return;
  }
  // Fractions, large values and -0 end up here, as do NaN and infinities, which come out as null.
  out_ += FormatFloat(d);
}
void Writer::String(std::string_view s) {
  sep();
  AppendQuoted(out_, s);
}
void Writer::BeginObject() {
  sep();
  out_.push_back('{');
  first_.push_back(true);
}
void Writer::Key(std::string_view k) {
  sep();
  AppendQuoted(out_, k);
  out_.push_back(':');
  afterKey_ = true;
}
void Writer::EndObject() {
  out_.push_back('}');
  // Drops this container's entry, so each End must match an open Begin; the parent's entry was
  // already updated when this one began.
  first_.pop_back();
}
void Writer::BeginArray() {
  sep();
  out_.push_back('[');
  first_.push_back(true);
}
void Writer::EndArray() {
  out_.push_back(']');
  first_.pop_back();
}

void Writer::WriteValue(const Value& v) {
  switch (v.type()) {
    case Value::Type::Null: return Null();
    case Value::Type::Bool: return Bool(v.asBool());
    // Written from the double, not the source text, so 1.0 comes out as 1 and 1e2 as 100.
    case Value::Type::Number: return Double(v.asDouble());
    case Value::Type::String: return String(v.asString());
    case Value::Type::Array:
      BeginArray();
      for (const auto& x : v.array()) WriteValue(x);
      return EndArray();
    case Value::Type::Object: {
      // As Go writes a map: keys sorted by bytes, the last duplicate wins.
      const auto& o = v.object();
      std::vector<size_t> idx(o.size());
      for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
      // Sorting positions leaves the members where they are. The sort must be stable so that equal
      // keys stay in source order and the loop below can keep the last of each group.
      std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return o[a].first < o[b].first; });
      BeginObject();
      for (size_t k = 0; k < idx.size(); ++k) {
        if (k + 1 < idx.size() && o[idx[k + 1]].first == o[idx[k]].first) continue;
        Key(o[idx[k]].first);
        WriteValue(o[idx[k]].second);
      }
      return EndObject();
    }
  }
}

std::string Write(const Value& v) {
  Writer w;
  w.WriteValue(v);
  return w.take();
}

std::string Compact(std::string_view text) {
  // Invalid text comes back unchanged. Once the text is known to be valid, tracking strings is
  // enough to tell which whitespace may go. Unlike Write, this keeps key order, duplicates and the
  // spelling of numbers.
  if (!Valid(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  bool inStr = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (inStr) {
      out.push_back(c);
      if (c == '\\' && i + 1 < text.size()) {
        // The escaped character is copied along, or an escaped quote would seem to end the string.
        out.push_back(text[++i]);
      } else if (c == '"') {
        inStr = false;
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    if (c == '"') inStr = true;
    out.push_back(c);
  }
  return out;
}

// ---- decoding helpers -------------------------------------------------------------

namespace {
const char* kindWord(const Value& v) {
  switch (v.type()) {
    case Value::Type::Null: return "null";
    case Value::Type::Bool: return "bool";
    case Value::Type::Number: return "number";
    case Value::Type::String: return "string";
    case Value::Type::Array: return "array";
    case Value::Type::Object: return "object";
  }
  return "value";
}
}  // namespace

void Decoder::typeError(const Value& v, std::string_view goType) {
  if (first_) return;
  std::string what = kindWord(v);
  bool numeric = HasPrefix(goType, "int") || HasPrefix(goType, "uint") || HasPrefix(goType, "float");
  if (v.isNumber() && numeric) what += " " + v.numberText();
  std::string msg = "json: cannot unmarshal " + what + " into Go ";
  // With struct T and path a, b, a string where an int was wanted reads "json: cannot unmarshal
  // string into Go struct field T.a.b of type int".
  if (!structs_.empty() && !path_.empty()) {
    msg += "struct field " + std::string(structs_.back()) + ".";
    for (size_t i = 0; i < path_.size(); ++i) {
      if (i) msg += ".";
      msg += path_[i];
    }
  } else {
    msg += "value";
  }
  msg += " of type " + std::string(goType);
  first_ = Error(std::move(msg), ErrorKind::Invalid);
}

Status Decoder::status() const {
  if (first_) return std::unexpected(*first_);
  return {};
}

bool ParseIntText(std::string_view text, int64_t lo, int64_t hi, int64_t* out) {
  int64_t x = 0;
  auto res = std::from_chars(text.data(), text.data() + text.size(), x);
  // The whole text must be used up, so "1.0", "1e3" and "+5" fail, as does an empty text or a
  // number outside int64. out is written only on success.
  if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
  if (x < lo || x > hi) return false;
  *out = x;
  return true;
}

bool ParseUintText(std::string_view text, uint64_t hi, uint64_t* out) {
  uint64_t x = 0;
  // from_chars accepts no minus sign for an unsigned type, so "-1" fails here too.
  auto res = std::from_chars(text.data(), text.data() + text.size(), x);
  if (res.ec != std::errc() || res.ptr != text.data() + text.size() || x > hi) return false;
  *out = x;
  return true;
}

bool KeyFold(std::string_view a, std::string_view b) { return EqualFold(a, b); }

}  // namespace base::json
