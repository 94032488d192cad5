// A keyring in memory for the tests, installed for the life of the object
// in place of the desktop's Secret Service.
#pragma once

#include <map>
#include <string>

#include "platform/secret_store.h"

namespace engine_test {

class FakeKeyring : public SecretBackend {
 public:
  explicit FakeKeyring(bool available) : available(available) { SetSecretBackendForTesting(this); }
  ~FakeKeyring() override { SetSecretBackendForTesting(nullptr); }
  FakeKeyring(const FakeKeyring&) = delete;
  FakeKeyring& operator=(const FakeKeyring&) = delete;

  bool Available() override { return available; }
  int Store(const std::string& key, const std::string&, const std::string& secret) override {
    if (!available) return -1;
    secrets[key] = secret;
    return 0;
  }
  int Lookup(const std::string& key, std::string& secret) override {
    if (!available) return -1;
    auto it = secrets.find(key);
    if (it == secrets.end()) return 1;
    secret = it->second;
    return 0;
  }
  int Clear(const std::string& key) override {
    if (!available) return -1;
    secrets.erase(key);
    return 0;
  }

  bool available;
  std::map<std::string, std::string> secrets;
};

}  // namespace engine_test
