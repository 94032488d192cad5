// Passwords in the desktop's keyring (the Secret Service of freedesktop.org,
// through libsecret), so that they need not stand in the options file.
//
// Where there is no keyring (no session bus, as under cron or on a server,
// or no service answering on it) SecretStoreAvailable() is false and the
// callers keep passwords where they were. Each secret is found by one key
// text chosen by the caller; the secret is a byte string (Shift-JIS).
//
// Tests replace the keyring with SetSecretBackendForTesting.
#pragma once

#include <string>

class SecretBackend {
 public:
  virtual ~SecretBackend() = default;
  virtual bool Available() = 0;
  // 0 on success, -1 on failure.
  virtual int Store(const std::string& key, const std::string& label, const std::string& secret) = 0;
  // 0 found, 1 no such secret, -1 failure.
  virtual int Lookup(const std::string& key, std::string& secret) = 0;
  virtual int Clear(const std::string& key) = 0;
};

bool SecretStoreAvailable();
int StoreSecret(const std::string& key, const std::string& label, const std::string& secret);
int LookupSecret(const std::string& key, std::string& secret);
int ClearSecret(const std::string& key);

// Null: the real keyring again.
void SetSecretBackendForTesting(SecretBackend* backend);
