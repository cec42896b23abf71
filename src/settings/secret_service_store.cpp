// The SecretStore over the freedesktop Secret Service, through libsecret's
// synchronous calls (each runs its own main loop, so any thread may call).
#include <libsecret/secret.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "settings/secret_store.h"

namespace settings {

namespace {

// A function-local static is set up once and lives for the whole process, so the pointer may be
// handed to libsecret freely. The null name ends the attribute list. Under SECRET_SCHEMA_NONE the
// schema name takes part in matching, so renaming it would hide entries already saved.
const SecretSchema* schema() {
  static const SecretSchema s = {"app.quorvatel.Setting",
                                 SECRET_SCHEMA_NONE,
                                 {{"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"field", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}}};
  return &s;
}

template <class T>
struct GObjectUnref {
  void operator()(T* p) const { g_object_unref(p); }
};
template <class T>
using GRef = std::unique_ptr<T, GObjectUnref<T>>;

struct HashTableUnref {
  void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;

// Owns a GError* filled by a libsecret call.
struct GErrorHolder {
  GError* e = nullptr;
  ~GErrorHolder() {
    if (e) g_error_free(e);
  }
  GError** out() { return &e; }
  std::string text() const { return e && e->message ? e->message : "unknown error"; }
};

// A GCancellable that is cancelled when the context is.
class Cancellation {
 public:
  // The hook captures its own reference to the GCancellable and not this, so the object it cancels
  // lives as long as the hook does, even if the context ends while this object is being destroyed.
  explicit Cancellation(const base::Context& ctx)
      : ctx_(ctx), c_(g_cancellable_new(), [](GCancellable* c) { g_object_unref(c); }) {
    std::shared_ptr<GCancellable> c = c_;
    id_ = ctx_.OnDone([c] { g_cancellable_cancel(c.get()); });
  }
  // Unhooks at the end of the call; a context that outlives many store calls would otherwise
  // gather one hook for each.
  ~Cancellation() { ctx_.RemoveOnDone(id_); }
  Cancellation(const Cancellation&) = delete;
  Cancellation& operator=(const Cancellation&) = delete;
  GCancellable* get() const { return c_.get(); }

 private:
  base::Context ctx_;
  std::shared_ptr<GCancellable> c_;
  uint64_t id_ = 0;
};

// Builds the attribute set that both names and finds entries. With a field it describes one entry;
// with nullopt it carries only the key and so matches every field under it, which is how Load and
// RemoveAll reach a whole setting. The table owns its strings and frees them with g_free, and
// g_strndup supplies the terminator that a string_view lacks.
Attributes attributes(std::string_view key, std::optional<std::string_view> field) {
  GHashTable* t = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
  g_hash_table_insert(t, g_strdup("key"), g_strndup(key.data(), key.size()));
  if (field) g_hash_table_insert(t, g_strdup("field"), g_strndup(field->data(), field->size()));
  return Attributes(t);
}

// Whether a session bus can be reached at all. Without one, GDBus would try to
// autolaunch a bus of its own (and with it a keyring) that outlives us.
bool sessionBusConfigured() {
  const char* addr = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  // An empty variable counts as unset. The fallback looks for the socket file, so a runtime
  // directory of /run/user/1000 is tested as /run/user/1000/bus; the error_code overload turns a
  // failed lookup into false instead of an exception.
  if (addr && *addr) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  return runtime && *runtime && std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec);
}

// Each operation holds mu_ from connect to its last libsecret call, so the borrowed service
// pointer cannot be reset under it. The mutex is not recursive: Remove and RemoveAll leave the
// locking to clear, and connect expects its caller to hold the lock.
class SecretServiceStore : public SecretStore {
 public:
  base::Status Ready(const base::Context& ctx) override {
    std::lock_guard lock(mu_);
    TRY(connect(ctx));
    return base::Ok();
  }

  base::Result<SecretFields> Load(const base::Context& ctx, std::string_view key) override {
    std::lock_guard lock(mu_);
    SecretService* svc = TRY(connect(ctx));
    Cancellation cancel(ctx);
    GErrorHolder err;
    Attributes attrs = attributes(key, std::nullopt);
    // SECRET_SEARCH_ALL is needed because the search otherwise stops at one match, and a setting
    // may have several fields. SECRET_SEARCH_LOAD_SECRETS fetches the values along with the items.
    GList* items = secret_service_search_sync(svc, schema(), attrs.get(),
                                              static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                              cancel.get(), err.out());
    if (err.e) return fail(ctx, "read credentials", err);
    SecretFields out;
    for (GList* l = items; l; l = l->next) {
      auto* item = static_cast<SecretItem*>(l->data);
      Attributes a(secret_item_get_attributes(item));
      // The string belongs to the attribute table, so it is good only until a goes out of scope at
      // the end of this pass.
      auto* field = static_cast<const char*>(g_hash_table_lookup(a.get(), "field"));
      SecretValue* value = secret_item_get_secret(item);
      if (field && value) {
        gsize len = 0;
        const gchar* data = secret_value_get(value, &len);
        // Copies by length, so a secret containing a zero byte survives whole. If two items carry
        // the same field, the later one in the list wins.
        out[field] = std::string(data, len);
      }
      if (value) secret_value_unref(value);
    }
    g_list_free_full(items, g_object_unref);
    return out;
  }

  base::Status Save(const base::Context& ctx, std::string_view key, std::string_view field,
                    std::string_view secret) override {
    std::lock_guard lock(mu_);
    SecretService* svc = TRY(connect(ctx));
    Cancellation cancel(ctx);
    GErrorHolder err;
    Attributes attrs = attributes(key, field);
    // The label is only what a keyring manager shows to the user; lookups go by the attributes.
    std::string label = "Quorvatel " + std::string(key) + " " + std::string(field);
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    secret_service_store_sync(svc, schema(), attrs.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value,
                              cancel.get(), err.out());
    // Released before the error check so that both outcomes drop our reference.
    secret_value_unref(value);
    if (err.e) return fail(ctx, "save credential", err);
    return base::Ok();
  }

  base::Status Remove(const base::Context& ctx, std::string_view key, std::string_view field) override {
    return clear(ctx, attributes(key, field));
  }

  base::Status RemoveAll(const base::Context& ctx, std::string_view key) override {
    return clear(ctx, attributes(key, std::nullopt));
  }

 private:
  base::Status clear(const base::Context& ctx, Attributes attrs) {
    std::lock_guard lock(mu_);
    SecretService* svc = TRY(connect(ctx));
    Cancellation cancel(ctx);
    GErrorHolder err;
    // FALSE without an error only means nothing matched.
    secret_service_clear_sync(svc, schema(), attrs.get(), cancel.get(), err.out());
    if (err.e) return fail(ctx, "remove credential", err);
    return base::Ok();
  }

  // Turns a cancelled call into the context's own error, so a caller can tell why its context
  // ended; other failures get the "secret store: " prefix and the action that failed.
  static std::unexpected<base::Error> fail(const base::Context& ctx, std::string_view what, const GErrorHolder& err) {
    if (g_error_matches(err.e, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
      if (auto e = ctx.Err()) return base::Fail(*e);
      return base::Fail(base::Canceled());
    }
    return base::Fail("secret store: " + std::string(what) + ": " + err.text());
  }

  // The service, once its default collection is known to be unlocked. Asked
  // anew on every call: the user may lock the keyring at any time.
  base::Result<SecretService*> connect(const base::Context& ctx) {
    TRY(ctx.Check());
    if (!sessionBusConfigured()) return base::Fail("secret store unavailable: no desktop session bus");
    Cancellation cancel(ctx);
    if (!service_) {
      GErrorHolder err;
      SecretService* svc = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancel.get(), err.out());
      // On failure service_ stays null, so the next call tries to connect again.
      if (!svc) return base::Fail("secret store unavailable: " + err.text());
      service_.reset(svc);
    }
    GErrorHolder err;
    GRef<SecretCollection> coll(
        secret_collection_for_alias_sync(service_.get(), "default", SECRET_COLLECTION_NONE, cancel.get(), err.out()));
    if (err.e) {
      // The service may have gone away; connect afresh next time.
      service_.reset();
      return base::Fail("secret store unavailable: " + err.text());
    }
    // No error and no collection means that the "default" alias points at nothing, which is why
    // err has to be looked at first.
    if (!coll) return base::Fail("secret store unavailable: no default keyring");
    if (secret_collection_get_locked(coll.get())) return base::Fail("secret store unavailable: the keyring is locked");
    return service_.get();
  }

  std::mutex mu_;
  // Null until the first successful connect, and again after a failed collection lookup. Guarded
  // by mu_.
  GRef<SecretService> service_;
};

}  // namespace

// Construction does not touch the bus; the first operation connects.
std::shared_ptr<SecretStore> NewSecretServiceStore() { return std::make_shared<SecretServiceStore>(); }

}  // namespace settings
