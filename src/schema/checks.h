// The per-item checks that the validator runs once it knows an item's types:
// what Google's rich results require of an Article, Organization, web page or
// site, BreadcrumbList, Person, Product, FAQPage and LocalBusiness; the URL
// checks every typed item gets; and the checks of objects nested in an item's
// properties. Each is a pure function of the item (a JSON object) and its
// label, and appends its findings in a fixed order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "schema/validator.h"

namespace schema {

// Bounds on what one validation writes. A page's JSON-LD can hold
// thousands of unknown properties on an item whose @id is 100 KB, or
// millions of empty items, and each finding repeats its item's label: left
// alone that is hundreds of megabytes for one page, made again each time the
// page is read back. So a label is cut to about kMaxLabelBytes, every text
// of a finding is cut, and the findings of a top-level item, and of the
// whole input, stop at a count, with one closing finding that says how many
// more there were.
inline constexpr size_t kMaxLabelBytes = 100;
inline constexpr size_t kMaxFindingFieldBytes = 100;     // Type and Field
inline constexpr size_t kMaxFindingMessageBytes = 400;
inline constexpr size_t kMaxFindingsPerItem = 100;
inline constexpr size_t kMaxFindingsPerInput = 1000;

// s when it is at most max bytes; else its head and tail (together about
// max bytes, cut between code points) around an ellipsis, so a path keeps
// its item and its last steps.
std::string cutText(std::string_view s, size_t max);
std::string cutLabel(std::string label);

// The findings of one validation, with the bounds above. Items are counted
// from BeginItem to EndItem; outside an item only the input's bound holds.
class Findings {
 public:
  void push_back(SchemaError e);
  // The same with the finding made by make(), which runs only when the
  // finding is kept: past the bounds a finding costs a count, not its text.
  template <class F>
  void emplace(F&& make) {
    if (admit()) add(make());
  }
  void BeginItem();
  // Adds the item's closing finding (under its label) when some were left out.
  void EndItem(const std::string& label);
  // The findings, with the input's closing finding when some were left out.
  std::vector<SchemaError> Take() &&;

  auto begin() { return list_.begin(); }
  auto end() { return list_.end(); }
  auto begin() const { return list_.begin(); }
  auto end() const { return list_.end(); }
  size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }
  operator const std::vector<SchemaError>&() const { return list_; }

 private:
  // Counts one finding; false when it is left out.
  bool admit();
  void add(SchemaError e);
  std::vector<SchemaError> list_;
  bool inItem_ = false;
  size_t itemCount_ = 0, itemLeft_ = 0, inputLeft_ = 0;
};
using base::json::Value;

void validateArticle(const Value& item, const std::string& label, Findings& out);
void validateAuthor(const Value& author, const std::string& label, Findings& out);
void validateOrganization(const Value& item, const std::string& label, Findings& out);
void validateWebPage(const Value& item, const std::string& label, Findings& out);
void validateBreadcrumbList(const Value& item, const std::string& label, bool googleMode, Findings& out);
void validatePerson(const Value& item, const std::string& label, Findings& out);
void validateProduct(const Value& item, const std::string& label, Findings& out);
void validateFAQPage(const Value& item, const std::string& label, Findings& out);
void validateLocalBusiness(const Value& item, const std::string& label, Findings& out);
void validateCommonProperties(const Value& item, const std::string& label, Findings& out);
void validateNestedObjects(const Value& item, const std::string& label, Findings& out);
void validateNestedObjectProperty(const Value& value, const std::string& prop, std::string_view expectedType,
                                  const std::string& label, Findings& out);
bool isLenientNestedObject(const Value& obj);

// A date-time in RFC 3339 form or a bare calendar date, fields in range.
bool isAcceptedDate(std::string_view s);
// Whether the address parser accepts the text (relative references and the
// empty text included).
bool isValidURL(std::string_view s);

// Calls fn(name, value) for each member of an object, in member order; of a
// name written twice only the last member counts, as in a decoded map.
// Marks, per member, whether a later member repeats its name.
std::vector<bool> shadowedMembers(const Value& obj);

template <class Fn>
void forEachMember(const Value& obj, Fn&& fn) {
  const auto& members = obj.object();
  if (members.size() <= 16) {
    for (const auto& [k, v] : members)
      if (obj.find(k) == &v) fn(k, v);
    return;
  }
  std::vector<bool> shadowed = shadowedMembers(obj);
  for (size_t i = 0; i < members.size(); ++i)
    if (!shadowed[i]) fn(members[i].first, members[i].second);
}

}  // namespace schema
