// The JSON-LD validator: checks a page's structured data against the
// schema.org vocabulary and against what Google's rich results require, and
// returns the findings. It never fails; every problem of the input becomes a
// finding. When no vocabulary can be loaded it runs a basic set of checks.
//
// Input: the page's parsed JSON-LD, one object or a list of blocks.
// Modes: "google" (trimmed, any letter case) relaxes two rules: the last
// breadcrumb element may lack its item, and action types may carry "-input"
// and "-output" annotations. Every other text is the strict mode.
//
// Thread safety: keeps no state; any number of validations may run at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "models/result.h"
#include "schema/registry.h"

namespace schema {

// One finding. Severity is "warning", or empty for an error.
struct SchemaError {
  std::string Type;   // "Common", "Unknown", a type name, or type names joined by ", "
  std::string Field;  // the property path, empty for the item as a whole
  std::string Message;
  std::string Severity;
  bool operator==(const SchemaError&) const = default;
};
JSON_RECORD(SchemaError, JSON_FIELD(SchemaError, Type, "type"),
            JSON_FIELD(SchemaError, Field, "field", base::json::OmitEmpty),
            JSON_FIELD(SchemaError, Message, "message"),
            JSON_FIELD(SchemaError, Severity, "severity", base::json::OmitEmpty))

inline constexpr const char* kSeverityWarning = "warning";

struct ValidateOptions {
  std::string Mode;
  bool googleMode() const;
};

// What a validation checks against at one moment: the registry's installed
// vocabulary, or none when none can be loaded (the basic checks run), and a
// stamp naming it: the vocabulary's fingerprint, or "basic". Findings made
// under one stamp are the findings of every later validation under it.
struct ValidationBasis {
  std::shared_ptr<const Vocabulary> vocabulary;
  std::string stamp;
};
inline constexpr const char* kBasicChecksStamp = "basic";
// Loads the registry when needed (as Validate does).
ValidationBasis CurrentValidationBasis(Registry& registry);
ValidationBasis CurrentValidationBasis();  // the process's registry
std::vector<SchemaError> ValidateAgainst(const ValidationBasis& basis, const base::json::Value& value,
                                         const ValidateOptions& opts = {});

// Validates against the process's registry, loading it when needed.
std::vector<SchemaError> Validate(const base::json::Value& value, const ValidateOptions& opts = {});
// The same against a given registry.
std::vector<SchemaError> ValidateWith(Registry& registry, const base::json::Value& value,
                                      const ValidateOptions& opts = {});
// The checks that need no vocabulary.
std::vector<SchemaError> ValidateBasic(const base::json::Value& value);

// One "jsonld" issue per finding, in order; an empty severity becomes "error".
std::vector<models::VerificationIssue> ToVerificationIssues(const std::vector<SchemaError>& errs);

}  // namespace schema
