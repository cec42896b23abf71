// JSON that reads and writes the way Go's encoding/json does, because the
// front end, stored columns and logs all depend on those exact bytes.
//
// Writing: record fields in declared order, map keys sorted by bytes, per-field
// omit-when-empty, an empty list written as null unless the field says [] (the
// form of a nil versus an empty Go slice), floats in Go's shortest forms
// (100, 0.5, 1e-7, 1e+21), "<", ">", "&", U+2028 and U+2029 escaped, invalid
// UTF-8 written as U+FFFD. Writing never throws.
//
// Reading: into pre-filled values, so missing keys keep their defaults; keys
// matched exactly first, then case-insensitively; unknown keys ignored; a null
// leaves scalars and records unchanged and empties lists, maps and optionals;
// a type mismatch is reported (the first one) while the other fields still
// fill; nesting deeper than kMaxDepth is rejected.
//
// A record is described once, next to its definition:
//   JSON_RECORD(OpenGraph, JSON_FIELD(OpenGraph, Title, "Title"), ...)
// and both directions derive from that list.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/in_runs.h"

namespace base::json {

constexpr int kMaxDepth = 1000;

// A parsed JSON document. Objects keep their members in source order; the
// writer sorts them (as Go writes a map[string]any).
class Value {
 public:
  enum class Type { Null, Bool, Number, String, Array, Object };
  using Array = std::vector<Value>;
  using Member = std::pair<std::string, Value>;
  using Object = std::vector<Member>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(const Value& o);
  Value(Value&&) noexcept;
  Value& operator=(const Value& o);
  Value& operator=(Value&&) noexcept;
  ~Value();
  Value(bool b) : v_(b) {}
  Value(int i) : Value(static_cast<int64_t>(i)) {}
  Value(int64_t i);
  Value(double d);
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(const char* s) : v_(std::string(s)) {}
  static Value MakeArray(Array a = {});
  static Value MakeObject(Object o = {});
  static Value NumberFromText(std::string text);  // text must be a JSON number
  // True when a JSON number's text is too large for a double; value (when
  // given) receives the number, an infinity for one too large.
  static bool NumberOverflows(std::string_view text, double* value = nullptr);

  Type type() const { return static_cast<Type>(v_.index()); }
  bool isNull() const { return type() == Type::Null; }
  bool isBool() const { return type() == Type::Bool; }
  bool isNumber() const { return type() == Type::Number; }
  bool isString() const { return type() == Type::String; }
  bool isArray() const { return type() == Type::Array; }
  bool isObject() const { return type() == Type::Object; }

  bool asBool() const { return isBool() && std::get<bool>(v_); }
  double asDouble() const { return isNumber() ? std::get<Number>(v_).d : 0; }
  // The number's source text ("1e3", "42"), or Go's form when built from a double.
  const std::string& numberText() const;
  const std::string& asString() const;  // empty unless a string
  const Array& array() const;
  const Object& object() const;
  Array& array();    // converts a null into an empty array first
  Object& object();  // converts a null into an empty object first

  // Object access: the last member with this exact key, or nullptr.
  const Value* find(std::string_view key) const;
  // Replaces the last member with the key, or appends a member; the value
  // becomes an object if null. Amortised constant time: past a few members
  // an object keeps a table from key to position (see KeyIndex), so building
  // an object of n members costs O(n), not O(n^2).
  Value& set(std::string key, Value v);
  Value& operator[](std::string_view key);  // appends null when missing
  void push_back(Value v) { array().push_back(std::move(v)); }
  size_t size() const;

  bool operator==(const Value& o) const;

 private:
  struct Number {
    double d = 0;
    std::string text;
    bool operator==(const Number& o) const { return d == o.d; }
  };
  // Key -> position of the last member with that key, for objects past
  // kIndexFrom members. Built by set and operator[], kept up to date by
  // them, dropped when object() hands the members out for change (and
  // caught up when members were appended through a reference held since).
  struct KeyIndex;
  struct DropKeyIndex {
    void operator()(KeyIndex* p) const;  // out of line: KeyIndex is complete only there
  };
  static constexpr size_t kIndexFrom = 16;
  Value* findIndexed(std::string_view key);
  std::variant<std::monostate, bool, Number, std::string, Array, Object> v_;
  std::unique_ptr<KeyIndex, DropKeyIndex> index_;
};

// Parses one JSON document (white space around it allowed).
Result<Value> Parse(std::string_view text);
bool Valid(std::string_view text);

// Streaming writer that emits Go's bytes.
class Writer {
 public:
  void Null() { sep(); out_ += "null"; }
  void Bool(bool b) { sep(); out_ += b ? "true" : "false"; }
  void Int(int64_t i);
  void Uint(uint64_t u);
  void Double(double d);
  void String(std::string_view s);
  void Number(std::string_view text) { sep(); out_ += text; }
  // A value given as its JSON text, written as it is.
  void Raw(std::string_view text) { sep(); out_ += text; }
  void BeginObject();
  void Key(std::string_view k);
  void EndObject();
  void BeginArray();
  void EndArray();
  void WriteValue(const Value& v);

  std::string& str() { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void sep();
  std::string out_;
  std::vector<bool> first_;
  bool afterKey_ = false;
};

// Go's quoted form of s (HTML-safe escapes, invalid bytes as U+FFFD).
std::string Quote(std::string_view s);
void AppendQuoted(std::string& out, std::string_view s);
// The same JSON text with every character past ASCII written as its \u
// escape (a surrogate pair past U+FFFF) and any byte that is not UTF-8 as
// \ufffd; the same value to any reader. A reader that keeps text of one
// byte a character while it is ASCII (a script engine) reads such a text
// without widening it to two bytes a character. Only valid for JSON text:
// outside its strings it is ASCII already.
std::string EscapeNonASCII(std::string_view json);
// Go's float text (encoding/json rules).
std::string FormatFloat(double d);
// Go's compact form of a valid JSON text; invalid input comes back unchanged.
std::string Compact(std::string_view text);
// Writes a value as Go writes interface{} (object keys sorted).
std::string Write(const Value& v);

// ---- field descriptions -------------------------------------------------

enum FieldFlags : unsigned {
  OmitEmpty = 1,   // leave the key out when the value is empty
  EmptyList = 2,   // write an empty list as [] and an empty map as {} (not null)
};

template <class C, class M>
struct Field {
  std::string_view key;
  M C::*ptr;
  unsigned flags;
};

template <class C, class M>
constexpr Field<C, M> field(std::string_view key, M C::*ptr, unsigned flags = 0) {
  return {key, ptr, flags};
}

// A record's field list is a function template so that its tuple type is
// built only where the record is encoded or decoded: every file sees every
// header's records, and building all their tuples eagerly cost most of each
// file's compile time. The field pointers name the record through a
// dependent alias, which keeps the whole body unevaluated until then.
template <class T, class Deferred>
struct DeferredType {
  using type = T;
};
#define JSON_FIELD(Type, Member, Key, ...) \
  ::base::json::field(Key, &::base::json::DeferredType<Type, JsonDeferred_>::type::Member __VA_OPT__(, ) __VA_ARGS__)
#define JSON_RECORD(Type, ...)                                                         \
  template <class JsonDeferred_ = void>                                                \
  [[maybe_unused]] inline auto jsonFields(const Type*) { return std::make_tuple(__VA_ARGS__); } \
  [[maybe_unused]] inline constexpr std::string_view jsonTypeName(const Type*) { return #Type; }

template <class T>
concept Record = requires(const T* p) { jsonFields(p); };

// ---- decoding state -------------------------------------------------------

class Decoder {
 public:
  void typeError(const Value& v, std::string_view goType);
  void pushKey(std::string_view k) { path_.push_back(k); }
  void popKey() { path_.pop_back(); }
  void pushStruct(std::string_view name) { structs_.push_back(name); }
  void popStruct() { structs_.pop_back(); }
  Status status() const;

 private:
  std::optional<Error> first_;
  std::vector<std::string_view> path_;
  std::vector<std::string_view> structs_;
};

// ---- codecs -----------------------------------------------------------------
// Codec<T> has: write(Writer&, const T&, unsigned flags), read(const Value&, T&,
// Decoder&), empty(const T&), goName(). Specialise it for new leaf types.

template <class T, class Enable = void>
struct Codec;

template <>
struct Codec<std::string> {
  static void write(Writer& w, const std::string& s, unsigned) { w.String(s); }
  static void read(const Value& v, std::string& s, Decoder& d) {
    if (v.isNull()) return;
    if (!v.isString()) return d.typeError(v, "string");
    s = v.asString();
  }
  static bool empty(const std::string& s) { return s.empty(); }
  static std::string goName() { return "string"; }
};

template <>
struct Codec<bool> {
  static void write(Writer& w, bool b, unsigned) { w.Bool(b); }
  static void read(const Value& v, bool& b, Decoder& d) {
    if (v.isNull()) return;
    if (!v.isBool()) return d.typeError(v, "bool");
    b = v.asBool();
  }
  static bool empty(bool b) { return !b; }
  static std::string goName() { return "bool"; }
};

// Parses a JSON number text as an integer of the given range; false on a
// fraction, an exponent or overflow (Go's rule for integer fields).
bool ParseIntText(std::string_view text, int64_t lo, int64_t hi, int64_t* out);
bool ParseUintText(std::string_view text, uint64_t hi, uint64_t* out);

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
  static void write(Writer& w, T i, unsigned) {
    if constexpr (std::is_signed_v<T>)
      w.Int(static_cast<int64_t>(i));
    else
      w.Uint(static_cast<uint64_t>(i));
  }
  static void read(const Value& v, T& out, Decoder& d) {
    if (v.isNull()) return;
    if (!v.isNumber()) return d.typeError(v, goName());
    if constexpr (std::is_signed_v<T>) {
      int64_t x;
      if (!ParseIntText(v.numberText(), std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), &x))
        return d.typeError(v, goName());
      out = static_cast<T>(x);
    } else {
      uint64_t x;
      if (!ParseUintText(v.numberText(), std::numeric_limits<T>::max(), &x)) return d.typeError(v, goName());
      out = static_cast<T>(x);
    }
  }
  static bool empty(T i) { return i == 0; }
  static std::string goName() {
    std::string n = std::is_signed_v<T> ? "int" : "uint";
    if (sizeof(T) == 8) return n + "64";
    if (sizeof(T) == 4) return n + "32";
    if (sizeof(T) == 2) return n + "16";
    return n + "8";
  }
};

template <>
struct Codec<double> {
  static void write(Writer& w, double x, unsigned) { w.Double(x); }
  static void read(const Value& v, double& x, Decoder& d) {
    if (v.isNull()) return;
    if (!v.isNumber()) return d.typeError(v, "float64");
    x = v.asDouble();
  }
  static bool empty(double x) { return x == 0; }
  static std::string goName() { return "float64"; }
};

template <>
struct Codec<Value> {
  static void write(Writer& w, const Value& v, unsigned) { w.WriteValue(v); }
  static void read(const Value& v, Value& out, Decoder&) { out = v; }
  static bool empty(const Value& v) { return v.isNull(); }
  static std::string goName() { return "interface {}"; }
};

// A value already written as JSON text (a large answer encoded straight
// from its rows, so it is never held as records first). Writing copies the
// text as it is; reading keeps the value as this writer writes it (compact,
// object keys sorted).
struct RawMessage {
  std::string text;
};

template <>
struct Codec<RawMessage> {
  static void write(Writer& w, const RawMessage& m, unsigned) {
    if (m.text.empty()) return w.Null();
    w.Raw(m.text);
  }
  static void read(const Value& v, RawMessage& m, Decoder&) { m.text = Write(v); }
  static bool empty(const RawMessage& m) { return m.text.empty(); }
  static std::string goName() { return "json.RawMessage"; }
};

template <class T>
struct Codec<std::optional<T>> {
  static void write(Writer& w, const std::optional<T>& o, unsigned flags) {
    if (!o) return w.Null();
    Codec<T>::write(w, *o, flags);
  }
  static void read(const Value& v, std::optional<T>& o, Decoder& d) {
    if (v.isNull()) {
      o.reset();
      return;
    }
    if (!o) o.emplace();
    Codec<T>::read(v, *o, d);
  }
  static bool empty(const std::optional<T>& o) { return !o.has_value(); }
  static std::string goName() { return "*" + Codec<T>::goName(); }
};

// A list of records that are costly to write (a page with its findings) is
// written in runs side by side once it is long; a type opts in by setting
// this to true. Every item is written as on its own, so the text is the
// same either way.
template <class T>
inline constexpr bool kWriteListInRuns = false;
inline constexpr size_t kListItemsARun = 256;

template <class T>
struct Codec<std::vector<T>> {
  static void write(Writer& w, const std::vector<T>& list, unsigned flags) {
    if (list.empty() && !(flags & EmptyList)) return w.Null();
    w.BeginArray();
    if constexpr (kWriteListInRuns<T>) {
      if (RunsOf(list.size(), kListItemsARun) > 1) {
        // Each run is written as a list of its own and goes in without its
        // brackets: the items stay in their order, a comma between runs.
        std::vector<std::string> runs(RunsOf(list.size(), kListItemsARun));
        InNumberedRuns(list.size(), kListItemsARun, [&](size_t run, size_t from, size_t to) {
          Writer rw;
          rw.BeginArray();
          for (size_t i = from; i < to; ++i) Codec<T>::write(rw, list[i], 0);
          rw.EndArray();
          runs[run] = rw.take();
        });
        for (const std::string& run : runs)
          if (run.size() > 2) w.Raw(std::string_view(run).substr(1, run.size() - 2));
        return w.EndArray();
      }
    }
    for (const auto& x : list) Codec<T>::write(w, x, 0);
    w.EndArray();
  }
  static void read(const Value& v, std::vector<T>& list, Decoder& d) {
    if (v.isNull()) {
      list.clear();
      return;
    }
    if (!v.isArray()) return d.typeError(v, goName());
    list.clear();
    list.reserve(v.array().size());
    for (const auto& x : v.array()) {
      list.emplace_back();
      Codec<T>::read(x, list.back(), d);
    }
  }
  static bool empty(const std::vector<T>& list) { return list.empty(); }
  static std::string goName() { return "[]" + Codec<T>::goName(); }
};

template <class T>
struct Codec<std::map<std::string, T>> {
  static void write(Writer& w, const std::map<std::string, T>& m, unsigned flags) {
    if (m.empty() && !(flags & EmptyList)) return w.Null();
    w.BeginObject();  // std::map<std::string> iterates in byte order, as Go sorts
    for (const auto& [k, x] : m) {
      w.Key(k);
      Codec<T>::write(w, x, 0);
    }
    w.EndObject();
  }
  static void read(const Value& v, std::map<std::string, T>& m, Decoder& d) {
    if (v.isNull()) {
      m.clear();
      return;
    }
    if (!v.isObject()) return d.typeError(v, goName());
    // Objects this program wrote come in key order: each key then goes in at
    // the end without a search (a later duplicate still replaces).
    for (const auto& [k, x] : v.object()) {
      T item{};
      Codec<T>::read(x, item, d);
      m.insert_or_assign(m.end(), k, std::move(item));
    }
  }
  static bool empty(const std::map<std::string, T>& m) { return m.empty(); }
  static std::string goName() { return "map[string]" + Codec<T>::goName(); }
};

// Case-insensitive key match as Go's (exact matches are tried first).
bool KeyFold(std::string_view a, std::string_view b);

template <Record T>
struct Codec<T> {
  static void write(Writer& w, const T& rec, unsigned) {
    w.BeginObject();
    std::apply([&](const auto&... f) { (writeField(w, rec, f), ...); }, jsonFields(static_cast<const T*>(nullptr)));
    w.EndObject();
  }
  static void read(const Value& v, T& rec, Decoder& d) {
    if (v.isNull()) return;
    if (!v.isObject()) return d.typeError(v, goName());
    auto fields = jsonFields(static_cast<const T*>(nullptr));
    d.pushStruct(jsonTypeName(static_cast<const T*>(nullptr)));
    for (const auto& [k, x] : v.object()) {
      bool hit = false;
      std::apply([&](const auto&... f) { ((hit = hit || readField(x, k, false, rec, f, d)), ...); }, fields);
      if (!hit) std::apply([&](const auto&... f) { ((hit = hit || readField(x, k, true, rec, f, d)), ...); }, fields);
    }
    d.popStruct();
  }
  // Go never treats a struct as empty.
  static bool empty(const T&) { return false; }
  static std::string goName() { return std::string(jsonTypeName(static_cast<const T*>(nullptr))); }

 private:
  template <class F>
  static void writeField(Writer& w, const T& rec, const F& f) {
    const auto& m = rec.*(f.ptr);
    using M = std::remove_cvref_t<decltype(m)>;
    if ((f.flags & OmitEmpty) && Codec<M>::empty(m)) return;
    w.Key(f.key);
    Codec<M>::write(w, m, f.flags);
  }
  template <class F>
  static bool readField(const Value& x, std::string_view k, bool fold, T& rec, const F& f, Decoder& d) {
    if (fold ? !KeyFold(f.key, k) : f.key != k) return false;
    auto& m = rec.*(f.ptr);
    using M = std::remove_cvref_t<decltype(m)>;
    d.pushKey(f.key);
    Codec<M>::read(x, m, d);
    d.popKey();
    return true;
  }
};

// ---- entry points ---------------------------------------------------------

template <class T>
void Encode(Writer& w, const T& v, unsigned flags = 0) {
  Codec<T>::write(w, v, flags);
}

template <class T>
std::string Marshal(const T& v, unsigned flags = 0) {
  Writer w;
  Codec<T>::write(w, v, flags);
  return w.take();
}

template <class T>
Status FromValue(const Value& v, T& out) {
  Decoder d;
  Codec<T>::read(v, out, d);
  return d.status();
}

template <class T>
Status Unmarshal(std::string_view text, T& out) {
  auto v = Parse(text);
  if (!v) return std::unexpected(v.error());
  return FromValue(*v, out);
}

// Where a JSON object text may be cut into about `parts` runs of whole
// members: the offsets of top-level commas between members, in order. Empty
// when the text is not one object (white space around it aside) or has too
// few members to cut; the scan trusts nothing else about the text, which is
// parsed in full afterwards.
std::vector<size_t> ObjectMemberCuts(std::string_view text, size_t parts);

// Unmarshal of an object of many members into a map, its members decoded
// in runs side by side, each run as an object of its own, and the runs taken
// in order (a later repeat of a key still replaces). Anything a run cannot
// decode, a short text or a map not empty goes through Unmarshal of the
// whole, so the answer and any error are always Unmarshal's.
template <class T>
Status UnmarshalObjectInParts(std::string_view text, std::map<std::string, T>& m) {
  constexpr size_t kBytesAPart = 1 << 20;
  const std::vector<size_t> cuts =
      m.empty() && text.size() >= 2 * kBytesAPart ? ObjectMemberCuts(text, RunsOf(text.size(), kBytesAPart))
                                                  : std::vector<size_t>();
  if (cuts.empty()) return Unmarshal(text, m);
  const size_t open = text.find('{'), close = text.rfind('}');
  std::vector<std::map<std::string, T>> got(cuts.size() + 1);
  std::vector<char> ok(got.size(), 0);
  InNumberedRuns(got.size(), 1, [&](size_t, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      const size_t begin = i == 0 ? open + 1 : cuts[i - 1] + 1;
      const size_t end = i == cuts.size() ? close : cuts[i];
      std::string part;
      part.reserve(end - begin + 2);
      part.push_back('{');
      part.append(text.substr(begin, end - begin));
      part.push_back('}');
      ok[i] = Unmarshal(part, got[i]).has_value();
    }
  });
  if (std::find(ok.begin(), ok.end(), 0) != ok.end()) return Unmarshal(text, m);
  for (auto& part : got)
    for (auto& [k, v] : part) m.insert_or_assign(m.end(), k, std::move(v));
  return Status();
}

}  // namespace base::json
