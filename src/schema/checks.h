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

using Findings = std::vector<SchemaError>;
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
