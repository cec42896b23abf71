/*
 * Checks single JSON-LD items against the rules for their type and appends what is amiss to a
 * shared Findings list, as errors or as warnings. The type checks look up members by name and
 * mostly test presence, going further for dates, addresses, authors and list elements. Objects
 * nested in properties go through validateNestedObjects, which applies an expected type to a few
 * known properties and asks the rest only for an @type. Array findings carry the element's
 * zero-based index in their field, so a reader can trace them back to the input.
 */
#include "schema/checks.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_map>

#include "base/json.h"
#include "base/strings.h"
#include "urls/url.h"

namespace schema {

namespace {

// Bounds the recursion of authorFindings: lists at nesting 0 up to one below this are opened, and
// a list found deeper is passed over without a finding.
constexpr int kMaxListNesting = base::json::kMaxDepth;

void add(Findings& out, std::string type, std::string field, std::string message, bool warning = false) {
  out.push_back(SchemaError{std::move(type), std::move(field), std::move(message), warning ? kSeverityWarning : ""});
}
void warn(Findings& out, std::string type, std::string field, std::string message) {
  add(out, std::move(type), std::move(field), std::move(message), true);
}

// Takes null so that the result of find can be passed straight in. Text of blanks alone counts as
// non-empty, since nothing is trimmed.
bool nonEmptyText(const Value* v) { return v && v->isString() && !v->asString().empty(); }

// A field of exactly n decimal digits at pos.
bool digits(std::string_view s, size_t pos, size_t n, int* out) {
  if (pos + n > s.size()) return false;
  std::string_view f = s.substr(pos, n);
  // from_chars alone would accept a minus sign and would stop without error at the first
  // non-digit, so "-1" or "1x" would pass as a two-digit field.
  if (!std::all_of(f.begin(), f.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  return std::from_chars(f.data(), f.data() + f.size(), *out).ec == std::errc();
}

// Looks at the first ten characters only and ignores what follows, so the caller must settle the
// length, as isAcceptedDate does on both of its routes.
bool validDate(std::string_view s) {
  int y, m, d;
  // The length test comes first because the fixed positions after it are indexed directly; y, m
  // and d are all set once the whole condition has come out false.
  if (s.size() < 10 || !digits(s, 0, 4, &y) || s[4] != '-' || !digits(s, 5, 2, &m) || s[7] != '-' ||
      !digits(s, 8, 2, &d))
    return false;
  static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Must precede the table lookup, where m - 1 is the index.
  if (m < 1 || m > 12 || d < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  // For 2024-02-29 the year is leap, so the limit is 28 + 1 = 29 and the day passes; 1900 divides
  // by 100 but not by 400, so its February stays at 28.
  return d <= days[m - 1] + (m == 2 && leap ? 1 : 0);
}

void authorFindings(const Value& author, const std::string& label, Findings& out, int nesting) {
  if (author.isObject()) {
    const Value* t = author.find("@type");
    // Presence is enough here: a name that is null or empty raises no finding.
    if (t && t->isString() && t->asString() == "Person" && !author.find("name"))
      add(out, "Article", "author.name", label + ": Author Person should have 'name' property");
  } else if (author.isArray() && nesting < kMaxListNesting) {
    const auto& list = author.array();
    for (size_t i = 0; i < list.size(); ++i) {
      // Findings of an element are gathered apart, because their fields must gain this list's
      // index before they join the caller's.
      Findings inner;
      authorFindings(list[i], label, inner, nesting + 1);
      for (auto& f : inner) {
        std::string_view rest = f.Field;
        // Each level swaps the leading "author" for its own indexed form, so indices build up from
        // the inside out. For a nameless Person at position 0 of a list that is itself element 1,
        // "author.name" becomes "author[0].name" and then "author[1][0].name".
        if (base::HasPrefix(rest, "author")) rest.remove_prefix(6);
        f.Field = fmt::format("author[{}]{}", i, rest);
        out.push_back(std::move(f));
      }
    }
  }
}

std::string requiresTypeMessage(const std::string& label, std::string_view field) {
  return fmt::format(
      "{}: The property '{}' contains an object that requires a @type property (e.g. ImageObject, Person, "
      "Organization).",
      label, field);
}

void missingTypeWarning(const std::string& label, const std::string& field, std::string_view expected,
                        Findings& out) {
  // An empty expected type means that any type will do, so the message asks for an @type without
  // naming one.
  if (expected.empty())
    warn(out, "Unknown", field, requiresTypeMessage(label, field));
  else
    warn(out, "Unknown", field,
         fmt::format("{}: The property '{}' contains an object that requires @type '{}'.", label, field, expected));
}

void wrongTypeWarning(const std::string& label, const std::string& field, std::string_view expected,
                      const std::string& found, Findings& out) {
  warn(out, "Unknown", field,
       fmt::format("{}: The property '{}' should have @type '{}' but found '{}'.", label, field, expected, found));
}

}  // namespace

// One pass with a map from name to its latest index, so large objects avoid a lookup through all
// members for each name. The keys are views into obj, which must outlive the call.
std::vector<bool> shadowedMembers(const Value& obj) {
  const auto& members = obj.object();
  std::vector<bool> shadowed(members.size(), false);
  std::unordered_map<std::string_view, size_t> last;
  last.reserve(members.size());
  for (size_t i = 0; i < members.size(); ++i) {
    auto [it, inserted] = last.emplace(members[i].first, i);
    if (!inserted) {
      // The earlier holder of the name is marked and the current one takes its place. For members
      // a, b, a the result is true, false, false; a third a would mark the second in turn.
      shadowed[it->second] = true;
      it->second = i;
    }
  }
  return shadowed;
}

bool isAcceptedDate(std::string_view s) {
  if (s.size() == 10) return validDate(s);
  // RFC 3339 date-time: date "T" hh:mm:ss[.fraction] ("Z" | ±hh:mm)
  int h, mi, se;
  // Twenty is the shortest form: 19 characters up to the seconds and a closing Z. A lower-case t
  // or a space between date and time is refused.
  if (s.size() < 20 || !validDate(s.substr(0, 10)) || s[10] != 'T' || !digits(s, 11, 2, &h) || s[13] != ':' ||
      !digits(s, 14, 2, &mi) || s[16] != ':' || !digits(s, 17, 2, &se))
    return false;
  // A leap second written as 60 is refused too.
  if (h > 23 || mi > 59 || se > 59) return false;
  // Index of the first character after the seconds, where a fraction or the zone begins.
  size_t i = 19;
  if (i < s.size() && s[i] == '.') {
    size_t start = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    // A dot needs at least one digit after it; there is no upper limit on their number.
    if (i == start) return false;
  }
  if (i < s.size() && s[i] == 'Z') return i + 1 == s.size();
  int oh, om;
  // The exact length is tested first and guards the indexing after it. In
  // 2024-05-01T10:00:00+02:00 the sign is at 19 and the length is 25 = 19 + 6; an input that ends
  // without a zone fails here.
  return i + 6 == s.size() && (s[i] == '+' || s[i] == '-') && digits(s, i + 1, 2, &oh) && s[i + 3] == ':' &&
         digits(s, i + 4, 2, &om) && oh < 24 && om < 60;
}

void validateArticle(const Value& item, const std::string& label, Findings& out) {
  // A missing headline and one that is empty or not a string are both errors, with different
  // messages.
  const Value* headline = item.find("headline");
  if (!headline)
    add(out, "Article", "headline",
        label + ": Article schema missing required 'headline' property (required for Google rich results)");
  else if (!nonEmptyText(headline))
    add(out, "Article", "headline", label + ": Article 'headline' must be a non-empty string");
  if (!item.find("image")) warn(out, "Article", "image", label + ": Article should have 'image' for Google rich results");
  const Value* date = item.find("datePublished");
  // A date that is present but empty or not a string gets no finding from either date test; the
  // second one covers absence alone.
  if (nonEmptyText(date) && !isAcceptedDate(date->asString()))
    warn(out, "Article", "datePublished", label + ": 'datePublished' should be in ISO 8601 or RFC3339 format");
  if (!date)
    warn(out, "Article", "datePublished", label + ": Article should have 'datePublished' for Google rich results");
  if (const Value* author = item.find("author"))
    validateAuthor(*author, label, out);
  else
    warn(out, "Article", "author", label + ": Article should have 'author' for Google rich results");
}

void validateAuthor(const Value& author, const std::string& label, Findings& out) {
  authorFindings(author, label, out, 0);
}

// Absence of the name is a warning, while a name that is present but empty or not a string is an
// error.
void validateOrganization(const Value& item, const std::string& label, Findings& out) {
  const Value* name = item.find("name");
  if (!name)
    warn(out, "Organization", "name", label + ": Organization schema should have 'name' property");
  else if (!nonEmptyText(name))
    add(out, "Organization", "name", label + ": Organization 'name' must be a non-empty string");
}

void validateWebPage(const Value& item, const std::string& label, Findings& out) {
  // An absent url or one that is not a string is accepted. validateCommonProperties tests the same
  // member under its own type, so an item that goes through both gets two findings for one bad
  // address.
  const Value* url = item.find("url");
  if (url && url->isString() && !isValidURL(url->asString()))
    add(out, "WebPage", "url", label + ": 'url' must be a valid URL");
}

void validateBreadcrumbList(const Value& item, const std::string& label, bool googleMode, Findings& out) {
  const Value* list = item.find("itemListElement");
  if (!list) return;
  if (!list->isArray()) {
    add(out, "BreadcrumbList", "itemListElement", label + ": 'itemListElement' must be an array");
    return;
  }
  const auto& elems = list->array();
  for (size_t i = 0; i < elems.size(); ++i) {
    // Elements that are not objects are passed over, and any value of 'item' will do, as only its
    // presence is tested.
    if (!elems[i].isObject() || elems[i].find("item")) continue;
    // With three elements that all lack 'item', this mode reports 0 and 1; without it 2 is
    // reported as well.
    if (googleMode && i + 1 == elems.size()) continue;  // the current page may stand without a link
    add(out, "BreadcrumbList", fmt::format("itemListElement[{}].item", i),
        fmt::format("{}: BreadcrumbList item {} missing 'item' property", label, i));
  }
}

void validatePerson(const Value& item, const std::string& label, Findings& out) {
  if (!item.find("name")) warn(out, "Person", "name", label + ": Person schema should have 'name' property");
}

void validateProduct(const Value& item, const std::string& label, Findings& out) {
  if (!item.find("name"))
    add(out, "Product", "name",
        label + ": Product schema should have 'name' property (required for Google Product rich results)");
  if (!item.find("image"))
    warn(out, "Product", "image", label + ": Product should have 'image' for Google Product rich results");
  // Either member is enough; the finding is filed under 'offers' when both are absent.
  if (!item.find("offers") && !item.find("aggregateOffer"))
    warn(out, "Product", "offers",
         label + ": Product should have 'offers' or 'aggregateOffer' for Google Product rich results");
}

void validateFAQPage(const Value& item, const std::string& label, Findings& out) {
  const Value* main = item.find("mainEntity");
  if (!main) {
    add(out, "FAQPage", "mainEntity", label + ": FAQPage must have a 'mainEntity' array of Question/Answer objects");
    return;
  }
  // A lone Question object not wrapped in an array ends here too. An empty array passes without
  // findings.
  if (!main->isArray()) {
    add(out, "FAQPage", "mainEntity", label + ": FAQPage 'mainEntity' must be an array");
    return;
  }
  const auto& elems = main->array();
  for (size_t i = 0; i < elems.size(); ++i) {
    const Value& q = elems[i];
    if (!q.isObject()) {
      add(out, "FAQPage", fmt::format("mainEntity[{}]", i),
          fmt::format("{}: FAQPage mainEntity[{}] must be an object (Question with acceptedAnswer)", label, i));
      // The member checks below need an object, so a bad element gets this one finding and the
      // loop moves on to the next.
      continue;
    }
    if (!q.find("name"))
      add(out, "FAQPage", fmt::format("mainEntity[{}].name", i),
          fmt::format("{}: FAQPage item {} should have 'name' (question text)", label, i));
    // The name and the answer are judged independently, so one question can yield two findings. An
    // answer that is not an object, such as plain text, counts as present and is not looked into.
    const Value* answer = q.find("acceptedAnswer");
    if (!answer)
      add(out, "FAQPage", fmt::format("mainEntity[{}].acceptedAnswer", i),
          fmt::format("{}: FAQPage item {} must have 'acceptedAnswer' (Answer with 'text')", label, i));
    else if (answer->isObject() && !answer->find("text"))
      add(out, "FAQPage", fmt::format("mainEntity[{}].acceptedAnswer.text", i),
          fmt::format("{}: FAQPage item {} acceptedAnswer should have 'text'", label, i));
  }
}

void validateLocalBusiness(const Value& item, const std::string& label, Findings& out) {
  if (!item.find("name"))
    warn(out, "LocalBusiness", "name", label + ": LocalBusiness schema should have 'name' property");
}

void validateCommonProperties(const Value& item, const std::string& label, Findings& out) {
  // Objects under these names, alone or inside an array, are skipped here; validateNestedObjects
  // deals with them.
  for (std::string_view prop : {"url", "sameAs", "image"}) {
    const Value* v = item.find(prop);
    if (!v) continue;
    if (v->isString()) {
      if (!isValidURL(v->asString()))
        add(out, "Common", std::string(prop), fmt::format("{}: '{}' must be a valid URL", label, prop));
    } else if (v->isArray()) {
      const auto& list = v->array();
      for (size_t j = 0; j < list.size(); ++j)
        if (list[j].isString() && !isValidURL(list[j].asString()))
          add(out, "Common", fmt::format("{}[{}]", prop, j),
              fmt::format("{}: '{}[{}]' must be a valid URL", label, prop, j));
    }
  }
}

// Tells whether an object may go without an @type: it is empty, or holds nothing but plain
// reference and caption members. {"@id", "url"} qualifies, while a single other member, as in
// {"url", "license"}, disqualifies it. An object that has an @type is never lenient, so callers go
// on to check that type.
bool isLenientNestedObject(const Value& obj) {
  if (!obj.isObject()) return false;
  if (obj.object().empty()) return true;
  if (obj.find("@type")) return false;
  static constexpr std::array<std::string_view, 10> allowed = {"@id",    "url",  "contentUrl", "name",   "width",
                                                               "height", "caption", "logo",   "sameAs", "alternateName"};
  for (const auto& [k, v] : obj.object())
    if (std::find(allowed.begin(), allowed.end(), k) == allowed.end()) return false;
  return true;
}

// Handles a single object or the objects directly inside an array; other values, and lists within
// that array, give no finding. Field names carry the index only in the array case.
void validateNestedObjectProperty(const Value& value, const std::string& prop, std::string_view expected,
                                  const std::string& label, Findings& out) {
  if (value.isObject()) {
    if (isLenientNestedObject(value)) return;
    const Value* t = value.find("@type");
    if (!t) {
      missingTypeWarning(label, prop, expected, out);
    } else if (!t->isString()) {
      add(out, "Unknown", prop,
          fmt::format("{}: The property '{}' has an object with @type that must be a string.", label, prop));
    } else if (!expected.empty()) {
      std::string found = NormalizeSchemaType(t->asString());
      // Both sides are normalized before comparing, so different spellings of one type agree; the
      // message shows the normalized form of what was found.
      if (found != NormalizeSchemaType(expected)) wrongTypeWarning(label, prop, expected, found, out);
    }
    return;
  }
  if (!value.isArray()) return;
  const auto& list = value.array();
  for (size_t j = 0; j < list.size(); ++j) {
    const Value& e = list[j];
    if (!e.isObject() || isLenientNestedObject(e)) continue;
    std::string field = fmt::format("{}[{}]", prop, j);
    const Value* t = e.find("@type");
    if (!t) {
      missingTypeWarning(label, field, expected, out);
    } else if (t->isString() && !expected.empty()) {
      std::string found = NormalizeSchemaType(t->asString());
      if (found != NormalizeSchemaType(expected)) wrongTypeWarning(label, field, expected, found, out);
    }
  }
}

// Runs in two passes: the three properties with their own rules in a fixed order, then the
// remaining members in member order. It looks one level down and does not descend into the nested
// objects' own properties.
void validateNestedObjects(const Value& item, const std::string& label, Findings& out) {
  // The names are std::string because the callee takes a const std::string&. Author has no
  // expected type, so whichever type it states is accepted.
  static const std::array<std::pair<std::string, std::string_view>, 3> expected = {
      {{"image", "ImageObject"}, {"logo", "ImageObject"}, {"author", ""}}};
  for (const auto& [prop, type] : expected)
    if (const Value* v = item.find(prop)) validateNestedObjectProperty(*v, prop, type, label, out);
  forEachMember(item, [&](const std::string& name, const Value& v) {
    // Names starting with @ are JSON-LD keywords, not properties, and the other three were handled
    // above and would be reported twice.
    if (base::HasPrefix(name, "@") || name == "image" || name == "logo" || name == "author") return;
    if (v.isObject()) {
      if (!v.find("@type") && !isLenientNestedObject(v)) warn(out, "Unknown", name, requiresTypeMessage(label, name));
    } else if (v.isArray()) {
      const auto& list = v.array();
      for (size_t j = 0; j < list.size(); ++j)
        if (list[j].isObject() && !list[j].find("@type") && !isLenientNestedObject(list[j])) {
          std::string field = fmt::format("{}[{}]", name, j);
          warn(out, "Unknown", field, requiresTypeMessage(label, field));
        }
    }
  });
}

bool isValidURL(std::string_view s) { return urls::Parse(s).has_value(); }

}  // namespace schema
