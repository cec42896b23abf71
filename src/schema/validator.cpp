/*
 * Turns a parsed JSON-LD value into a bounded list of findings, checked against a schema.org
 * vocabulary or, when none could be loaded, by a few structural checks. CurrentValidationBasis
 * settles which of the two applies, and ValidateAgainst then runs ValidateBasic or a Walker. The
 * Walker takes an item through its context, graph and types, then searches its members and comes
 * back to item() for each object with an "@type". The checks share one Findings object, which
 * counts against a bound per top-level item and one per input. BeginItem and EndItem must bracket
 * each top-level item, and Take comes last because it moves the list out.
 */
#include "schema/validator.h"

#include <fmt/format.h>

#include <type_traits>

#include "base/log.h"
#include "base/strings.h"
#include "schema/checks.h"

namespace schema {

namespace {

// Member and "@graph" steps count toward this, list steps do not. An item at depth 10 is still
// checked itself, but nothing below it is.
constexpr int kMaxItemDepth = 10;
// Also bounds the recursion through "@context" values and through lists of top-level items.
constexpr int kMaxListNesting = base::json::kMaxDepth;

constexpr std::string_view kSchemaRoot = "https://schema.org";

// Lives for one validation call. It holds references only, so the vocabulary and the findings must
// outlive it.
struct Walker {
  const Vocabulary& voc;
  bool google;
  Findings& out;

  // message: the text, or a function that makes it, called only for a
  // finding that is kept.
  template <class M>
  void error(std::string_view type, std::string_view field, M&& message) {
    // The empty severity stands for an error; ToVerificationIssues fills in the word.
    add(type, field, std::forward<M>(message), "");
  }
  template <class M>
  void warning(std::string_view type, std::string_view field, M&& message) {
    add(type, field, std::forward<M>(message), kSeverityWarning);
  }
  template <class M>
  void add(std::string_view type, std::string_view field, M&& message, const char* severity) {
    // The type and field views are copied only inside this function, so a finding that is not
    // admitted costs no string building.
    out.emplace([&] {
      std::string text;
      if constexpr (std::is_invocable_v<M&>)
        text = message();
      else
        text = std::forward<M>(message);
      return SchemaError{std::string(type), std::string(field), std::move(text), severity};
    });
  }

  // via: the member that holds a nested item ("" for top-level and graph items).
  void item(const Value& it, const std::string& label, bool top, int depth, const std::string& via = "");
  void types(const std::vector<std::string>& names, const Value& it, const std::string& label,
             const std::string& via);
  void properties(const std::vector<std::string>& names, const std::string& joined, const Value& it,
                  const std::string& label, const std::string& via);
  void families(const std::vector<std::string>& names, const Value& it, const std::string& label);
  void nestedTyped(const Value& it, const std::string& label, int depth);
  void nestedValue(const Value& v, const std::string& path, int depth, int lists, const std::string& via);
};

// Kept as two answers because each leads to its own warning in item(): a wrong shape, or a good
// shape that does not mention schema.org.
struct ContextStatus {
  bool references = false;
  bool goodShape = false;
};

// A substring test ignoring case, so the scheme, a trailing slash or a path makes no difference.
bool mentionsSchemaOrg(const std::string& s) { return base::Contains(base::ToLower(s), "schema.org"); }

// Looks at member values, not keys: {"@vocab": "schema.org"} counts, while a key of that name does
// not. Nesting past the bound counts as no mention.
bool schemaOrgInValue(const Value& v, int nesting = 0) {
  if (nesting > kMaxListNesting) return false;
  if (v.isString()) return mentionsSchemaOrg(v.asString());
  if (v.isArray()) {
    for (const auto& e : v.array())
      if (schemaOrgInValue(e, nesting + 1)) return true;
  } else if (v.isObject()) {
    for (const auto& [k, m] : v.object())
      if (schemaOrgInValue(m, nesting + 1)) return true;
  }
  return false;
}

// For a list, one element that mentions schema.org settles it at once, so [42, "schema.org"]
// passes although 42 has a bad shape. Without a mention, the shape is good if the list is empty or
// some element is well shaped: [42] is not, [42, "other"] is.
ContextStatus schemaContextStatus(const Value& v, int nesting = 0) {
  if (v.isString()) return {mentionsSchemaOrg(v.asString()), true};
  if (v.isObject()) return {schemaOrgInValue(v), true};
  if (v.isArray() && nesting <= kMaxListNesting) {
    bool good = v.array().empty();
    for (const auto& e : v.array()) {
      ContextStatus s = schemaContextStatus(e, nesting + 1);
      if (s.references) return {true, true};
      good = good || s.goodShape;
    }
    return {false, good};
  }
  return {false, false};
}

// One non-string element voids the whole list: ["Product", 5] gives no names, which item() reports
// as a malformed "@type". Names that are empty after normalising are dropped, so ["schema:",
// "Person"] gives just "Person".
std::vector<std::string> parseSchemaTypes(const Value& v) {
  std::vector<std::string> out;
  if (v.isString()) {
    std::string n = NormalizeSchemaType(v.asString());
    if (!n.empty()) out.push_back(std::move(n));
  } else if (v.isArray()) {
    for (const auto& e : v.array())
      if (!e.isString()) return {};
    for (const auto& e : v.array()) {
      std::string n = NormalizeSchemaType(e.asString());
      if (!n.empty()) out.push_back(std::move(n));
    }
  }
  return out;
}

// Matches names such as "query-input", which annotate an action's property and are not looked up
// as properties in google mode.
bool isActionIOAnnotation(std::string_view name) {
  return base::HasSuffix(name, "-input") || base::HasSuffix(name, "-output");
}

// Goes by the name alone, without asking the vocabulary: "SearchAction" counts in whatever letter
// case.
bool isActionLikeType(const std::vector<std::string>& names) {
  for (const auto& n : names) {
    std::string l = base::ToLower(n);
    if (l == "action" || base::HasSuffix(l, "action")) return true;
  }
  return false;
}

// "<label> (<key>: <value>)", cut: only the value's head and tail are
// copied, so a megabyte @id costs no more than a short one.
std::string withSuffix(std::string label, std::string_view key, const std::string& value) {
  label += " (";
  label += key;
  label += ": ";
  label += cutText(value, kMaxLabelBytes);
  label += ')';
  // The value was cut on its own, but the label and key around it can still push the whole over
  // the bound, hence a second cut.
  return cutLabel(std::move(label));
}

// The first of "@id", "url" and "name" that holds a string is used; one of another kind is passed
// over. The index remains in the label either way, so items with the same id stay distinguishable.
std::string topLabel(const Value& it, size_t i) {
  std::string label = "Item " + std::to_string(i);
  if (const Value* id = it.find("@id"); id && id->isString()) return withSuffix(label, "@id", id->asString());
  if (const Value* url = it.find("url"); url && url->isString()) return withSuffix(label, "url", url->asString());
  if (const Value* name = it.find("name"); name && name->isString()) return withSuffix(label, "name", name->asString());
  return label;
}

// The index is the position in the "@graph" list, with non-object members counted too. The parent
// label is part of the result, so even the form without a suffix has to be cut.
std::string graphLabel(const std::string& parent, const Value& it, size_t i) {
  std::string label = fmt::format("{}.graph[{}]", parent, i);
  if (const Value* id = it.find("@id"); id && id->isString()) return withSuffix(label, "@id", id->asString());
  if (const Value* name = it.find("name"); name && name->isString()) return withSuffix(label, "name", name->asString());
  return cutLabel(std::move(label));
}

// The name is cut before joining so that a huge key is not copied whole. Cutting the result as
// well keeps paths from growing with every level of nesting.
std::string memberPath(const std::string& label, const std::string& name) {
  return cutLabel(label + "." + cutText(name, kMaxLabelBytes));
}

// The top flag matters only for a missing "@context": nested and graph items may go without one,
// but one they do carry is still checked.
void Walker::item(const Value& it, const std::string& label, bool top, int depth, const std::string& via) {
  if (depth > kMaxItemDepth) return;
  if (const Value* ctx = it.find("@context")) {
    ContextStatus s = schemaContextStatus(*ctx);
    if (!s.goodShape)
      warning("Common", "@context", [&] { return label + ": @context should be a string, object, or array"; });
    else if (!s.references)
      warning("Common", "@context", [&] { return label + ": @context should reference schema.org"; });
  } else if (top) {
    error("Common", "@context",
          [&] { return fmt::format("{}: missing @context property (should be '{}')", label, kSchemaRoot); });
  }
  // Graph members are walked before the item's own type and get an empty via, so the Role
  // exception in properties() does not apply to them. A single object is treated as a graph with
  // one member, index 0.
  const Value* graph = it.find("@graph");
  if (graph && graph->isObject()) {
    item(*graph, graphLabel(label, *graph, 0), false, depth + 1);
  } else if (graph && graph->isArray()) {
    const auto& members = graph->array();
    for (size_t j = 0; j < members.size(); ++j)
      if (members[j].isObject()) item(members[j], graphLabel(label, members[j], j), false, depth + 1);
  }
  if (const Value* type = it.find("@type")) {
    std::vector<std::string> names = parseSchemaTypes(*type);
    // Without a usable type there is nothing to check members against, so the walk also stops here
    // for everything nested in this item.
    if (names.empty()) {
      error("Unknown", "", [&] { return label + ": @type must be a string or array of strings"; });
      return;
    }
    types(names, it, label, via);
    validateCommonProperties(it, label, out);
    validateNestedObjects(it, label, out);
    nestedTyped(it, label, depth);
    return;
  }
  // An object that only carries a "@graph" is a container and needs no type of its own.
  if (!graph) error("Unknown", "", [&] { return label + ": missing @type property"; });
}

void Walker::types(const std::vector<std::string>& names, const Value& it, const std::string& label,
                   const std::string& via) {
  std::string joined = base::Join(names, ", ");
  // An incomplete vocabulary is reported once for the whole input by validateWithVocabulary, in
  // place of a warning per type.
  if (!voc.incomplete())
    for (const auto& n : names)
      if (!voc.findType(n))
        warning(n, "", [&] { return fmt::format("{}: type '{}' not recognized (validation may be limited)", label, n); });
  properties(names, joined, it, label, via);
  families(names, it, label);
}

void Walker::properties(const std::vector<std::string>& names, const std::string& joined, const Value& it,
                        const std::string& label, const std::string& via) {
  // A Role qualifies the property that holds it and repeats that property
  // for the value it qualifies (schema.org's Role pattern).
  bool isRole = false;
  // An empty via means that no property holds this item. Example: under "member", an item of type
  // "OrganizationRole" may have a "member" of its own, because via is "member" and the type
  // descends from Role.
  if (!via.empty())
    for (const auto& n : names) isRole = isRole || voc.isOrSubclassOf(n, "Role");
  forEachMember(it, [&](const std::string& prop, const Value&) {
    if (prop == "@context" || prop == "@type" || prop == "@id" || prop == "@graph" || prop == "@value" ||
        prop == "@language")
      return;
    if (google && isActionIOAnnotation(prop) && isActionLikeType(names)) return;
    if (isRole && prop == via) return;
    const SchemaProperty* p = voc.findProperty(prop);
    bool valid = false;
    // Two cases allow the property on every type: the vocabulary has no domain links at all, or
    // this property lists no domains. A property the vocabulary does not know is an error in both
    // modes.
    if (p && (voc.incomplete() || p->DomainIncludes.empty())) {
      valid = true;
    } else if (p) {
      // One fitting type is enough: with types A and B, a property meant for B alone is accepted.
      // If none fits, a single finding names all the types joined.
      for (const auto& n : names)
        if (voc.matchesDomain(n, p->DomainIncludes)) {
          valid = true;
          break;
        }
    }
    if (!valid)
      error(joined, prop, [&] {
        return fmt::format(
            "{}: The property '{}' is not recognised by the schema (e.g. schema.org) for an object of type {}.",
            label, prop, joined);
      });
  });
}

// Count is not a family; it sizes the array that records which checks have run, so it must stay
// last.
void Walker::families(const std::vector<std::string>& names, const Value& it, const std::string& label) {
  enum Family { Person, Product, WebPage, Article, FAQPage, Organization, LocalBusiness, Breadcrumb, Count };
  bool ran[Count] = {};
  for (const auto& n : names) {
    Family f;
    // Names are compared exactly and superclasses are not consulted, so "Restaurant" does not run
    // the LocalBusiness checks.
    if (n == "Person") f = Person;
    else if (n == "Product") f = Product;
    else if (n == "WebPage" || n == "WebSite") f = WebPage;
    else if (n == "Article" || n == "BlogPosting" || n == "NewsArticle") f = Article;
    else if (n == "FAQPage") f = FAQPage;
    else if (n == "Organization") f = Organization;
    else if (n == "LocalBusiness") f = LocalBusiness;
    else if (n == "BreadcrumbList") f = Breadcrumb;
    else continue;
    // Several names share a family: ["Article", "NewsArticle"] would otherwise list each article
    // finding twice.
    if (ran[f]) continue;
    ran[f] = true;
    switch (f) {
      case Person: validatePerson(it, label, out); break;
      case Product: validateProduct(it, label, out); break;
      case WebPage: validateWebPage(it, label, out); break;
      case Article: validateArticle(it, label, out); break;
      case FAQPage: validateFAQPage(it, label, out); break;
      case Organization: validateOrganization(it, label, out); break;
      case LocalBusiness: validateLocalBusiness(it, label, out); break;
      case Breadcrumb: validateBreadcrumbList(it, label, google, out); break;
      case Count: break;
    }
  }
}

void Walker::nestedTyped(const Value& it, const std::string& label, int depth) {
  // Members would start at depth + 1, beyond the bound, so this saves building their paths.
  // Members starting with "@" are skipped below; item() has already walked "@graph", and a second
  // walk would repeat its findings.
  if (depth >= kMaxItemDepth) return;
  forEachMember(it, [&](const std::string& name, const Value& v) {
    if (!base::HasPrefix(name, "@")) nestedValue(v, memberPath(label, name), depth + 1, 0, name);
  });
}

// Typed objects are validated as items wherever they sit; list steps do not
// count toward the depth, but are bounded on their own so that a hostile
// nesting of lists cannot exhaust the stack.
void Walker::nestedValue(const Value& v, const std::string& path, int depth, int lists, const std::string& via) {
  if (depth > kMaxItemDepth) return;
  if (v.isObject()) {
    // The depth is passed on unchanged because the step into this member was already counted.
    // item() then continues with the object's own members.
    if (v.find("@type")) {
      item(v, path, false, depth, via);
      return;
    }
    // An untyped object gets no finding itself and is only searched for typed ones. Here the depth
    // grows, the list count carries on, and via becomes the innermost member name.
    forEachMember(v, [&](const std::string& name, const Value& m) {
      if (!base::HasPrefix(name, "@")) nestedValue(m, memberPath(path, name), depth + 1, lists, name);
    });
  } else if (v.isArray() && lists < kMaxListNesting) {
    // Elements keep the list's via, so a Role inside a list is still tied to the property holding
    // the list. The second element of "offers" gets the path "Item 0.offers[1]".
    const auto& list = v.array();
    for (size_t i = 0; i < list.size(); ++i)
      nestedValue(list[i], cutLabel(fmt::format("{}[{}]", path, i)), depth, lists + 1, via);
  }
}

void invalidStructure(Findings& out) {
  out.push_back(SchemaError{"Unknown", "", "Invalid JSON-LD structure: expected object or array", ""});
}

// The items of a top-level list. A page's blocks are a list, and a block may
// itself be a list of objects (valid JSON-LD): its objects are items of their
// own, not one malformed item.
void collectItems(const Value& list, std::vector<const Value*>& out, int nesting = 0) {
  // Flattening keeps the source order, and labels use the flattened index: in [[a, b], c] the item
  // c is "Item 2". A list nested beyond the bound is kept as an item and then reported as not
  // being an object.
  for (const auto& it : list.array()) {
    if (it.isArray() && nesting < kMaxListNesting)
      collectItems(it, out, nesting + 1);
    else
      out.push_back(&it);
  }
}

// The pointers refer into the list's own value, which must stay alive and unchanged while they are
// used.
std::vector<const Value*> topItems(const Value& list) {
  std::vector<const Value*> out;
  collectItems(list, out);
  return out;
}

std::vector<SchemaError> validateWithVocabulary(const Vocabulary& voc, const Value& value, bool google) {
  Findings out;
  if (!value.isObject() && !value.isArray()) {
    invalidStructure(out);
    return std::move(out).Take();
  }
  Walker w{voc, google, out};
  // Issued before any BeginItem, so it counts toward the input's bound but takes nothing from the
  // first item's share.
  if (voc.incomplete())
    w.warning("Common", "", "Schema.org vocabulary is incomplete; property-domain checks were skipped");
  auto top = [&](const Value& it, size_t i) {
    const std::string label = topLabel(it, i);
    // Everything nested in this item, graph members included, draws on the one share opened here.
    out.BeginItem();
    w.item(it, label, true, 0);
    out.EndItem(label);
  };
  if (value.isObject()) {
    top(value, 0);
    return std::move(out).Take();
  }
  const auto items = topItems(value);
  for (size_t i = 0; i < items.size(); ++i) {
    if (items[i]->isObject())
      top(*items[i], i);
    else
      w.error("Unknown", "", [&] { return fmt::format("Item {}: expected JSON object", i); });
  }
  return std::move(out).Take();
}

}  // namespace

// Keeps about three fifths from the head and two fifths from the tail. With max 10 and a 20-byte
// ASCII text, bytes 0 to 5 and 16 to 19 remain. The ellipsis adds three bytes on top, so a cut
// text can be slightly longer than max.
std::string cutText(std::string_view s, size_t max) {
  if (s.size() <= max) return std::string(s);
  const std::string_view head = base::CutBytes(s, max - max * 2 / 5);
  // The loop after this moves past UTF-8 continuation bytes (binary 10xxxxxx), so the tail does
  // not start in the middle of a character.
  size_t from = s.size() - max * 2 / 5;
  while (from < s.size() && (static_cast<unsigned char>(s[from]) & 0xC0) == 0x80) ++from;
  std::string out;
  out.reserve(head.size() + 3 + s.size() - from);
  out.append(head);
  out += "\xE2\x80\xA6";  // U+2026, an ellipsis
  out.append(s.substr(from));
  return out;
}

std::string cutLabel(std::string label) {
  return label.size() <= kMaxLabelBytes ? label : cutText(label, kMaxLabelBytes);
}

// Each refused finding goes into exactly one counter. The item's bound is tested first: with a
// bound of N, an item with N + 3 findings leaves itemLeft_ at 3. itemCount_ still grows once the
// list is full, so that split stays the same and EndItem can add both parts up.
bool Findings::admit() {
  if (inItem_ && itemCount_ >= kMaxFindingsPerItem) {
    ++itemLeft_;
    return false;
  }
  ++itemCount_;
  if (list_.size() >= kMaxFindingsPerInput) {
    ++inputLeft_;
    return false;
  }
  return true;
}

// Does not test the bounds; callers must have done so, through admit() or, in EndItem, by hand.
// The pairs hold pointers, so the cut changes e itself before it is stored.
void Findings::add(SchemaError e) {
  for (auto [text, max] : {std::pair{&e.Type, kMaxFindingFieldBytes}, std::pair{&e.Field, kMaxFindingFieldBytes},
                           std::pair{&e.Message, kMaxFindingMessageBytes}})
    if (text->size() > max) *text = cutText(*text, max);
  list_.push_back(std::move(e));
}

void Findings::push_back(SchemaError e) {
  if (admit()) add(std::move(e));
}

void Findings::BeginItem() {
  inItem_ = true;
  itemCount_ = itemLeft_ = 0;
}

// The closing finding comes on top of the item's own bound. If the list is full it is not added,
// and its count moves to inputLeft_ so that the final total stays right.
void Findings::EndItem(const std::string& label) {
  inItem_ = false;
  if (itemLeft_ == 0) return;
  // With the input's bound reached, what the closing finding stands for is
  // counted by the input's own.
  if (list_.size() >= kMaxFindingsPerInput)
    inputLeft_ += itemLeft_;
  else
    add(SchemaError{"Common", "", fmt::format("{}: {} more findings not listed", label, itemLeft_), kSeverityWarning});
  itemLeft_ = 0;
}

// The summary is pushed without admit(), so a full list ends up one longer than the input's bound.
// The && lets it be called only on an expiring object, hence std::move(out).Take().
std::vector<SchemaError> Findings::Take() && {
  if (inputLeft_ > 0)
    list_.push_back(
        SchemaError{"Common", "", fmt::format("{} more JSON-LD findings not listed", inputLeft_), kSeverityWarning});
  return std::move(list_);
}

// Letter case and surrounding blanks do not matter: " Google " turns the mode on.
bool ValidateOptions::googleMode() const { return base::EqualFold(base::TrimSpace(Mode), "google"); }

// Looks only at top-level items: it asks whether "@context" and "@type" are present, not what they
// hold, and does not descend into the graph. List entries that are not objects are passed over
// without a finding.
std::vector<SchemaError> ValidateBasic(const Value& value) {
  Findings out;
  if (!value.isObject() && !value.isArray()) {
    invalidStructure(out);
    return std::move(out).Take();
  }
  auto one = [&](const Value& it, size_t i) {
    const std::string label = "Item " + std::to_string(i);
    out.BeginItem();
    if (!it.find("@context"))
      out.emplace([&] { return SchemaError{"Common", "@context", label + ": missing @context property", ""}; });
    if (!it.find("@type") && !it.find("@graph"))
      out.emplace([&] { return SchemaError{"Unknown", "", label + ": missing @type property", ""}; });
    validateCommonProperties(it, label, out);
    out.EndItem(label);
  };
  if (value.isObject()) {
    one(value, 0);
  } else {
    const auto items = topItems(value);
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i]->isObject()) one(*items[i], i);
  }
  return std::move(out).Take();
}

// A failed load is logged and not returned as an error: the null vocabulary tells ValidateAgainst
// to use the basic checks, and the fixed stamp marks findings made that way.
ValidationBasis CurrentValidationBasis(Registry& registry) {
  if (auto st = registry.LoadDefinitions(); !st) {
    base::Logf("Warning: Failed to load schema.org definitions: {}", st.error().message());
    return {nullptr, kBasicChecksStamp};
  }
  auto voc = registry.Snapshot();
  if (!voc) return {nullptr, kBasicChecksStamp};
  // Must be copied before the move below, which leaves voc null. Taking both from one snapshot
  // keeps the stamp true to the vocabulary even if another is installed meanwhile.
  std::string stamp = voc->fingerprint();
  return {std::move(voc), std::move(stamp)};
}

ValidationBasis CurrentValidationBasis() { return CurrentValidationBasis(GetRegistry()); }

// Does not touch the registry, so several values checked with one basis see the same vocabulary.
// The options have no effect on the basic checks.
std::vector<SchemaError> ValidateAgainst(const ValidationBasis& basis, const Value& value, const ValidateOptions& opts) {
  if (!basis.vocabulary) return ValidateBasic(value);
  return validateWithVocabulary(*basis.vocabulary, value, opts.googleMode());
}

// Settles a new basis on each call, which may wait for a load.
std::vector<SchemaError> ValidateWith(Registry& registry, const Value& value, const ValidateOptions& opts) {
  return ValidateAgainst(CurrentValidationBasis(registry), value, opts);
}

std::vector<SchemaError> Validate(const Value& value, const ValidateOptions& opts) {
  return ValidateWith(GetRegistry(), value, opts);
}

// Yields one issue per finding, in the same order.
std::vector<models::VerificationIssue> ToVerificationIssues(const std::vector<SchemaError>& errs) {
  std::vector<models::VerificationIssue> out;
  out.reserve(errs.size());
  for (const auto& e : errs)
    out.push_back(models::VerificationIssue{"jsonld", e.Field, e.Message,
                                            e.Severity.empty() ? std::string(models::kSeverityError) : e.Severity});
  return out;
}

}  // namespace schema
