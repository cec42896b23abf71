// Where the settings store keeps credentials (form-login passwords, cookie
// headers, integration keys and tokens): the desktop's secret store, never the
// database. Entries are named by the setting's key and a field within it
// ("property_crawl_config:12" / "form_auth.password").
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace settings {

// field -> secret, for one setting key.
using SecretFields = std::map<std::string, std::string>;

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // Ok when entries can be read and written now. Fails with a text that
  // begins "secret store unavailable" when there is no secret service or
  // its default collection is locked (a locked collection answers lookups
  // with nothing, which must not be mistaken for "no credential").
  virtual base::Status Ready(const base::Context& ctx) = 0;

  // Every entry stored under key.
  virtual base::Result<SecretFields> Load(const base::Context& ctx, std::string_view key) = 0;
  // Creates or replaces one entry.
  virtual base::Status Save(const base::Context& ctx, std::string_view key, std::string_view field,
                            std::string_view secret) = 0;
  // Removes one entry; a missing entry is no error.
  virtual base::Status Remove(const base::Context& ctx, std::string_view key, std::string_view field) = 0;
  // Removes every entry under key.
  virtual base::Status RemoveAll(const base::Context& ctx, std::string_view key) = 0;
};

// The freedesktop Secret Service over libsecret (gnome-keyring, KWallet...).
// Each call talks to the service; nothing is cached.
std::shared_ptr<SecretStore> NewSecretServiceStore();

// A store in memory, for tests and for runs without a desktop session.
// SetReady(false) makes it behave like a locked or missing service.
class MemorySecretStore : public SecretStore {
 public:
  base::Status Ready(const base::Context& ctx) override;
  base::Result<SecretFields> Load(const base::Context& ctx, std::string_view key) override;
  base::Status Save(const base::Context& ctx, std::string_view key, std::string_view field,
                    std::string_view secret) override;
  base::Status Remove(const base::Context& ctx, std::string_view key, std::string_view field) override;
  base::Status RemoveAll(const base::Context& ctx, std::string_view key) override;

  void SetReady(bool ready);
  // Every entry, key -> field -> secret.
  std::map<std::string, SecretFields> Entries() const;

 private:
  mutable std::mutex mu_;
  bool ready_ = true;
  std::map<std::string, SecretFields> entries_;
};

// The process-wide store that the settings functions use. Until one is set
// it is the Secret Service store.
std::shared_ptr<SecretStore> CurrentSecretStore();
void SetSecretStore(std::shared_ptr<SecretStore> store);

}  // namespace settings
