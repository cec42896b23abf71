/*
 * Keeps the google rows of the local integration_accounts table in step with the account list held
 * by a remote service. Listing fetches the remote list, inserts or touches a row for each
 * non-blank email, and then deletes the google rows that the list no longer names. Removal tells
 * the remote service first and deletes the local row afterwards. Lookup by id reads only the local
 * table.
 */
#include "integrations/google_accounts.h"

#include <fmt/format.h>

#include "base/strings.h"
#include "base/timeutil.h"
#include "relay/relay.h"

namespace integrations {

namespace {

constexpr std::string_view kProvider = "google";

// A NULL updated_at becomes kZeroTime, so callers need not handle a missing time.
std::string storedTime(const db::NullTime& t) { return t.Valid ? base::FormatRFC3339(t.Time) : kZeroTime; }

}  // namespace

base::Result<std::vector<saasGoogleAccount>> fetchGoogleAccountsFromSaaS(const base::Context& ctx,
                                                                         std::string_view serverURL,
                                                                         std::string_view token) {
  auto body = relay::DoAuthorizedJSON(ctx, serverURL, token, "GET", "/api/proxy/google-accounts");
  if (!body) return base::FailWrap("list google accounts", body.error());
  auto parsed = base::json::Parse(*body);
  if (!parsed) return base::FailWrap("decode google accounts", parsed.error());
  // Refuses null or an object before conversion. This matters because ListGoogleAccounts treats an
  // empty list as a reason to delete the google rows.
  if (!parsed->isArray())
    return base::Fail("decode google accounts: json: cannot unmarshal non-array into Go value of type "
                      "[]integrations.saasGoogleAccount");
  std::vector<saasGoogleAccount> out;
  TRY_WRAP("decode google accounts", base::json::FromValue(*parsed, out));
  return out;
}

base::Result<Account> upsertGoogleAccount(const base::Context& ctx, db::DBTX* db, std::string_view email) {
  Account acc;
  db::NullTime updated;
  auto found = db->QueryRowContext(ctx,
                                   "SELECT id, provider, account_email, updated_at FROM integration_accounts "
                                   "WHERE provider = 'google' AND account_email = ?",
                                   {email})
                   .Scan(acc.ID, acc.Provider, acc.AccountEmail, updated);
  // Only a missing row leads to an insert. Other read errors are returned below, so a failed query
  // is not mistaken for a new account.
  if (!found && found.error().is(base::ErrorKind::NoRow)) {
    // The row holds no credentials: token_json is an empty object and scopes is the fixed word
    // 'saas'.
    auto ins = db->ExecContext(ctx,
                               "INSERT INTO integration_accounts (provider, account_email, scopes, token_json, "
                               "created_at, updated_at) VALUES ('google', ?, 'saas', '{}', CURRENT_TIMESTAMP, "
                               "CURRENT_TIMESTAMP)",
                               {email});
    if (!ins) return base::Fail(ins.error());
    Account fresh;
    fresh.ID = ins->LastInsertId;
    fresh.Provider = std::string(kProvider);
    fresh.AccountEmail = std::string(email);
    return fresh;
  }
  if (!found) return base::Fail(found.error());
  // This is the time read before the update below, so the caller sees the previous sync and not
  // the current one.
  acc.UpdatedAt = storedTime(updated);
  auto touched = db->ExecContext(ctx, "UPDATE integration_accounts SET updated_at = CURRENT_TIMESTAMP WHERE id = ?",
                                 {acc.ID});
  if (!touched) return base::Fail(touched.error());
  return acc;
}

base::Status pruneStaleGoogleAccounts(const base::Context& ctx, db::DBTX* db, const std::vector<std::string>& keep) {
  // Needs its own statement because standard SQL does not allow an empty NOT IN list.
  if (keep.empty()) {
    TRY(db->ExecContext(ctx, "DELETE FROM integration_accounts WHERE provider = 'google'"));
    return {};
  }
  std::string sql = "DELETE FROM integration_accounts WHERE provider = 'google' AND account_email NOT IN (";
  std::vector<db::Arg> args;
  args.reserve(keep.size());
  for (size_t i = 0; i < keep.size(); ++i) {
    // Adds one placeholder per email, so three emails give "?, ?, ?". The values are bound
    // separately and need no quoting.
    sql += i ? ", ?" : "?";
    args.emplace_back(std::string_view(keep[i]));
  }
  sql += ")";
  TRY(db->ExecContext(ctx, sql, db::Args(args)));
  return {};
}

base::Result<std::vector<Account>> ListGoogleAccounts(const base::Context& ctx, db::DBTX* db) {
  if (!db) return base::Fail("database not available");
  std::string token = TRY(relay::AccountToken(ctx));
  auto listed = TRY(fetchGoogleAccountsFromSaaS(ctx, relay::ServerURL(), token));
  std::vector<Account> out;
  std::vector<std::string> seen;
  for (const auto& entry : listed) {
    std::string email(base::TrimSpace(entry.Email));
    // Blank emails are skipped and so protect no row; if the list holds nothing else, the pruning
    // below removes every google row.
    if (email.empty()) continue;
    seen.push_back(email);
    auto acc = upsertGoogleAccount(ctx, db, email);
    // Returns before pruning, so a failed sync deletes nothing. Accounts handled earlier in the
    // loop have already been written.
    if (!acc) return base::FailWrap(fmt::format("sync google account {}", base::json::Quote(email)), acc.error());
    out.push_back(std::move(*acc));
  }
  TRY(pruneStaleGoogleAccounts(ctx, db, seen));
  return out;
}

base::Result<Account> GetGoogleAccountByID(const base::Context& ctx, db::DBTX* db, int64_t id) {
  if (!db) return base::Fail("database not available");
  Account acc;
  db::NullTime updated;
  // The provider filter makes the id of another provider's account fail like an unknown id, which
  // also guards RemoveGoogleAccount.
  TRY(db->QueryRowContext(ctx,
                          "SELECT id, provider, account_email, updated_at FROM integration_accounts "
                          "WHERE id = ? AND provider = 'google'",
                          {id})
          .Scan(acc.ID, acc.Provider, acc.AccountEmail, updated));
  acc.UpdatedAt = storedTime(updated);
  return acc;
}

base::Status RemoveGoogleAccount(const base::Context& ctx, db::DBTX* db, int64_t id) {
  Account acc = TRY(GetGoogleAccountByID(ctx, db, id));
  std::string token = TRY(relay::AccountToken(ctx));
  base::json::Value body = base::json::Value::MakeObject();
  body.set("email", acc.AccountEmail);
  // The remote call goes first so that a failure leaves the local row in place for another try. In
  // the reverse order, the next listing would insert the account again.
  auto sent = relay::DoAuthorizedJSON(ctx, relay::ServerURL(), token, "DELETE", "/api/proxy/google-accounts",
                                      base::json::Write(body));
  if (!sent) return base::FailWrap("remove google account", sent.error());
  // If this fails after the remote removal, the next successful ListGoogleAccounts prunes the row,
  // provided the remote list no longer has the email.
  TRY(db->ExecContext(ctx, "DELETE FROM integration_accounts WHERE id = ?", {id}));
  return {};
}

}  // namespace integrations
