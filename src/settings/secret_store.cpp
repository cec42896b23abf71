/*
 * Holds the process-wide store behind a mutex and implements the in-memory store. Callers get a
 * shared_ptr, so a store replaced while in use lives until they let go of it. The memory store's
 * operations pass through Ready first, which makes its switch and a cancelled context stop them
 * all alike.
 */
#include "settings/secret_store.h"

namespace settings {

namespace {
std::mutex gStoreMu;
std::shared_ptr<SecretStore> gStore;
}  // namespace

std::shared_ptr<SecretStore> CurrentSecretStore() {
  std::lock_guard lock(gStoreMu);
  // Created on first use. Setting a null store therefore brings the default back on the next call.
  if (!gStore) gStore = NewSecretServiceStore();
  return gStore;
}

void SetSecretStore(std::shared_ptr<SecretStore> store) {
  std::lock_guard lock(gStoreMu);
  gStore = std::move(store);
}

base::Status MemorySecretStore::Ready(const base::Context& ctx) {
  TRY(ctx.Check());
  std::lock_guard lock(mu_);
  if (!ready_) return base::Fail("secret store unavailable: the memory store is switched off");
  return base::Ok();
}

base::Result<SecretFields> MemorySecretStore::Load(const base::Context& ctx, std::string_view key) {
  // Ready takes and releases mu_ itself, so it must run before the lock below; the other way round
  // would deadlock.
  TRY(Ready(ctx));
  std::lock_guard lock(mu_);
  auto it = entries_.find(std::string(key));
  return it == entries_.end() ? SecretFields{} : it->second;
}

base::Status MemorySecretStore::Save(const base::Context& ctx, std::string_view key, std::string_view field,
                                     std::string_view secret) {
  TRY(Ready(ctx));
  std::lock_guard lock(mu_);
  entries_[std::string(key)][std::string(field)] = std::string(secret);
  return base::Ok();
}

base::Status MemorySecretStore::Remove(const base::Context& ctx, std::string_view key, std::string_view field) {
  TRY(Ready(ctx));
  std::lock_guard lock(mu_);
  auto it = entries_.find(std::string(key));
  if (it == entries_.end()) return base::Ok();
  it->second.erase(std::string(field));
  // Drops a key with its last field, so Entries shows no empty settings.
  if (it->second.empty()) entries_.erase(it);
  return base::Ok();
}

base::Status MemorySecretStore::RemoveAll(const base::Context& ctx, std::string_view key) {
  TRY(Ready(ctx));
  std::lock_guard lock(mu_);
  entries_.erase(std::string(key));
  return base::Ok();
}

void MemorySecretStore::SetReady(bool ready) {
  std::lock_guard lock(mu_);
  ready_ = ready;
}

std::map<std::string, SecretFields> MemorySecretStore::Entries() const {
  std::lock_guard lock(mu_);
  return entries_;
}

}  // namespace settings
