// The local mirror of the Google accounts connected at the vendor service.
//
// Google sign-in happens at the vendor service, which keeps the
// authorisation; the program only learns which Google e-mails the user's
// account has. Each listing mirrors them into integration_accounts (provider
// 'google'), so a property can name one by its local row id. No Google token
// is ever stored here: rows carry scopes 'saas' and token_json '{}'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/json.h"
#include "db/sql.h"

namespace integrations {

// Go's zero time in RFC 3339 form, for the times an account does not know.
inline constexpr const char* kZeroTime = "0001-01-01T00:00:00Z";

// One connected account; it travels under its field names. Scopes is always
// empty (null). CreatedAt is always the zero time; UpdatedAt is the stored
// time from before this listing touched the row, or the zero time for a row
// the listing inserted. Times are RFC 3339 texts in UTC.
struct Account {
  int64_t ID = 0;
  std::string Provider;
  std::string AccountEmail;
  std::vector<std::string> Scopes;
  std::string CreatedAt = kZeroTime;
  std::string UpdatedAt = kZeroTime;
};
JSON_RECORD(Account, JSON_FIELD(Account, ID, "ID"), JSON_FIELD(Account, Provider, "Provider"),
            JSON_FIELD(Account, AccountEmail, "AccountEmail"), JSON_FIELD(Account, Scopes, "Scopes"),
            JSON_FIELD(Account, CreatedAt, "CreatedAt"), JSON_FIELD(Account, UpdatedAt, "UpdatedAt"))

// One entry of the vendor's account list.
struct saasGoogleAccount {
  std::string Email;
};
JSON_RECORD(saasGoogleAccount, JSON_FIELD(saasGoogleAccount, Email, "email"))

// The vendor's accounts, mirrored first: each listed e-mail (trimmed, blanks
// skipped) found or inserted, every other google row deleted. In the
// vendor's order; an e-mail listed twice is returned twice. db null fails
// with "database not available".
base::Result<std::vector<Account>> ListGoogleAccounts(const base::Context& ctx, db::DBTX* db);

base::Result<Account> upsertGoogleAccount(const base::Context& ctx, db::DBTX* db, std::string_view email);
base::Status pruneStaleGoogleAccounts(const base::Context& ctx, db::DBTX* db, const std::vector<std::string>& keep);
base::Result<std::vector<saasGoogleAccount>> fetchGoogleAccountsFromSaaS(const base::Context& ctx,
                                                                         std::string_view serverURL,
                                                                         std::string_view token);

// The google row of id (ID, Provider, AccountEmail, UpdatedAt), or the
// database's error (base::ErrorKind::NoRow when there is none).
base::Result<Account> GetGoogleAccountByID(const base::Context& ctx, db::DBTX* db, int64_t id);

// Disconnects the account at the vendor service, then deletes its row. An
// unknown id sends nothing; a vendor failure keeps the row. Property
// connections naming it are left as they are.
base::Status RemoveGoogleAccount(const base::Context& ctx, db::DBTX* db, int64_t id);

}  // namespace integrations
