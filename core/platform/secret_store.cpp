/*
 * Routes the secret-store functions to one backend: the test backend when one is set, else a
 * process-wide LibsecretBackend. That backend keeps secrets in the Secret Service through
 * libsecret, under one schema with a single string attribute, key. It checks once per object
 * whether a session bus and a service answer. Built without LORWEN_HAVE_LIBSECRET, every operation
 * reports unavailable or -1.
 */
#include "platform/secret_store.h"

#include <cstdlib>
#include <mutex>

#ifdef LORWEN_HAVE_LIBSECRET
#include <libsecret/secret.h>
#endif

namespace {

#ifdef LORWEN_HAVE_LIBSECRET
const SecretSchema* Schema() {
  // The schema is built once, on first use, in a function-local static so that its address stays
  // valid for every later call.
  static const SecretSchema* schema = [] {
    static SecretSchema s{};
    s.name = "jp.lorwen.Password";
    s.flags = SECRET_SCHEMA_NONE;
    s.attributes[0].name = "key";
    s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return &s;
  }();
  return schema;
}
#endif

class LibsecretBackend : public SecretBackend {
 public:
  bool Available() override {
#ifdef LORWEN_HAVE_LIBSECRET
    // The probe runs only once. A keyring that appears later is not seen, and one that goes away
    // later still counts as available.
    std::call_once(once_, [this] {
      // Without a session bus libsecret would try to start one: no keyring.
      const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
      if (bus == nullptr || bus[0] == '\0') return;
      GError* error = nullptr;
      SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
      if (service != nullptr) {
        available_ = true;
        g_object_unref(service);
      }
      if (error != nullptr) g_error_free(error);
    });
    return available_;
#else
    return false;
#endif
  }

  int Store(const std::string& key, const std::string& label, const std::string& secret) override {
#ifdef LORWEN_HAVE_LIBSECRET
    if (!Available()) return -1;
    GError* error = nullptr;
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "application/octet-stream");
    // The binary form stores the bytes as they are, without requiring UTF-8 text.
    gboolean ok = secret_password_store_binary_sync(Schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value, nullptr,
                                                    &error, "key", key.c_str(), nullptr);
    secret_value_unref(value);
    if (error != nullptr) g_error_free(error);
    return ok ? 0 : -1;
#else
    (void)key, (void)label, (void)secret;
    return -1;
#endif
  }

  int Lookup(const std::string& key, std::string& secret) override {
#ifdef LORWEN_HAVE_LIBSECRET
    if (!Available()) return -1;
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(Schema(), nullptr, &error, "key", key.c_str(), nullptr);
    // An error wins over a returned value; with no error, a null value means no such secret (1).
    int rc = error != nullptr ? -1 : value == nullptr ? 1 : 0;
    if (value != nullptr) {
      gsize length = 0;
      const gchar* bytes = secret_value_get(value, &length);
      secret.assign(bytes, length);
      secret_value_unref(value);
    }
    if (error != nullptr) g_error_free(error);
    return rc;
#else
    (void)key, (void)secret;
    return -1;
#endif
  }

  int Clear(const std::string& key) override {
#ifdef LORWEN_HAVE_LIBSECRET
    if (!Available()) return -1;
    GError* error = nullptr;
    // Clearing a key that holds no secret is not an error here: only a GError gives -1.
    secret_password_clear_sync(Schema(), nullptr, &error, "key", key.c_str(), nullptr);
    int rc = error != nullptr ? -1 : 0;
    if (error != nullptr) g_error_free(error);
    return rc;
#else
    (void)key;
    return -1;
#endif
  }

 private:
  std::once_flag once_;
  bool available_ = false;
};

std::mutex g_mutex;
SecretBackend* g_testing = nullptr;

// The lock covers only the choice of backend. The call on the returned reference runs unlocked, so
// a test backend must stay alive until it is replaced.
SecretBackend& Backend() {
  static LibsecretBackend real;
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_testing != nullptr ? *g_testing : real;
}

}  // namespace

bool SecretStoreAvailable() { return Backend().Available(); }

int StoreSecret(const std::string& key, const std::string& label, const std::string& secret) {
  return Backend().Store(key, label, secret);
}

int LookupSecret(const std::string& key, std::string& secret) { return Backend().Lookup(key, secret); }

int ClearSecret(const std::string& key) { return Backend().Clear(key); }

void SetSecretBackendForTesting(SecretBackend* backend) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_testing = backend;
}
