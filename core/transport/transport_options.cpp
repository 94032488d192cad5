/*
 * Reads and writes the transport settings kept in SystemOption and applies them to the SMTP and
 * POP clients. A password option holds either the password itself or a keyring reference: the
 * prefix, then a key built from the environment scope and option index. GetPasswordOption resolves
 * that reference through the secret store. Security modes and trusted-certificate lists are
 * checked here before any client setter runs. Each kind of failure has its own negative result,
 * and the failures found here also set a message on the client.
 */
#include "transport/transport_options.h"

#include <openssl/evp.h>

#include <cstdio>

#include "platform/secret_store.h"
#include "platform/tls.h"
#include "storage/system_option.h"
#include "transport/mail_pop.h"
#include "transport/mail_send.h"

const char kKeyringReferencePrefix[] = "keyring:lorwen/";

namespace {

// Option `index`, or false when the options cannot give it.
bool Option(SystemOption& options, int index, std::string& value) {
  value.clear();
  // Any nonzero result from the store counts as unavailable. value is cleared first, so the caller
  // never sees its earlier contents.
  return options.GetSODataFromMemoryPinPoint(index, value) == 0;
}

// "", "0", "1", "2" as 0, 0, 1, 2; -1 for anything else.
int SecurityValue(const std::string& text) {
  if (text.empty() || text == "0") return 0;
  if (text == "1") return 1;
  if (text == "2") return 2;
  return -1;
}

bool IsSeparator(char c) { return c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The keyring key of option `index` of the environment `scope`: a digest,
// since the keyring takes UTF-8 texts only and a folder name is Shift-JIS.
std::string KeyringKey(const std::string& scope, int index) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // Only the first 16 digest bytes are used, so the key is 32 hex digits, a slash and the index,
  // such as .../7 for index 7.
  EVP_Digest(scope.data(), scope.size(), digest, &length, EVP_sha256(), nullptr);
  std::string key;
  char hex[3];
  for (unsigned int i = 0; i < 16 && i < length; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    key += hex;
  }
  return key + "/" + std::to_string(index);
}

const size_t kPrefixLength = 15;  // of kKeyringReferencePrefix

// Ties kPrefixLength to the prefix text, so changing one without the other fails to compile.
static_assert(sizeof kKeyringReferencePrefix - 1 == kPrefixLength, "prefix length");

bool IsReference(const std::string& text) { return text.compare(0, kPrefixLength, kKeyringReferencePrefix) == 0; }

}  // namespace

bool PasswordsGoToKeyring() { return SecretStoreAvailable(); }

// Returns 0 with the plain text or the keyring secret. It returns -1 when the option cannot be
// read and -2 when the reference has no secret; on either failure password is unchanged.
int GetPasswordOption(SystemOption& options, int index, std::string& password) {
  std::string text;
  if (!Option(options, index, text)) return -1;
  if (!IsReference(text)) {
    password = text;
    return 0;
  }
  std::string secret;
  if (LookupSecret(text.substr(kPrefixLength), secret) != 0) return -2;
  password = secret;
  return 0;
}

// Returns 1 when the keyring took the password and the option now holds the reference. It returns
// 0 when the option holds the password itself or was emptied, -1 when the option cannot be read,
// and -2 when it cannot be written.
int SetPasswordOption(SystemOption& options, int index, const std::string& password, const std::string& scope) {
  std::string old;
  if (!Option(options, index, old)) return -1;
  std::string key = KeyringKey(scope, index);
  if (password.empty()) {
    if (IsReference(old)) ClearSecret(old.substr(kPrefixLength));
    return options.SetSODataToMemoryPinPoint(index, "") == 0 ? 0 : -2;
  }
  if (SecretStoreAvailable() &&
      StoreSecret(key, "Lorwen mail password " + std::to_string(index), password) == 0) {
    return options.SetSODataToMemoryPinPoint(index, kKeyringReferencePrefix + key) == 0 ? 1 : -2;
  }
  // With no secret store, or when storing fails, the password itself is written.
  return options.SetSODataToMemoryPinPoint(index, password) == 0 ? 0 : -2;
}

bool ParseTrustedCertificates(const std::string& text, std::vector<std::string>& out, std::string* bad) {
  out.clear();
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSeparator(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsSeparator(text[i])) ++i;
    if (i == start) break;
    std::string entry = text.substr(start, i - start);
    std::string fingerprint = NormalizeFingerprint(entry);
    if (fingerprint.empty()) {
      if (bad != nullptr) *bad = entry;
      // One bad entry rejects the whole list: out is emptied and bad names that entry.
      out.clear();
      return false;
    }
    out.push_back(fingerprint);
  }
  return true;
}

int ApplySmtpOptions(MailSend& client, SystemOption& options) {
  std::string security, user, password, trusted, mechanism;
  // Returns -1 when an option cannot be read and -6 when the keyring lacks the password. A bad
  // security value gives -2 and a bad fingerprint -3; -5 or -4 means the client refused the
  // account or the mode.
  if (!Option(options, kOptSmtpSecurity, security) || !Option(options, kOptSmtpAuthUser, user) ||
      !Option(options, kOptTrustedCertificates, trusted) || !Option(options, kOptSmtpAuthMechanism, mechanism)) {
    client.GetErrMsg().SetErr(2208, options.GetErrMsg().GetLastMsg());
    return -1;
  }
  int found = GetPasswordOption(options, kOptSmtpAuthPassword, password);
  if (found == -2) {
    client.GetErrMsg().SetErr(2208, "SMTPのパスワードがキーリングにありません");
    return -6;
  }
  if (found != 0) {
    client.GetErrMsg().SetErr(2208, options.GetErrMsg().GetLastMsg());
    return -1;
  }
  int mode = SecurityValue(security);
  if (mode < 0) {
    client.GetErrMsg().SetErr(2208, ("SMTPの暗号化：" + security).c_str());
    return -2;
  }
  std::vector<std::string> fingerprints;
  std::string bad;
  if (!ParseTrustedCertificates(trusted, fingerprints, &bad)) {
    client.GetErrMsg().SetErr(2208, ("信頼する証明書：" + bad).c_str());
    return -3;
  }
  // The account first: it is the setting that can still be refused.
  if (!client.SetAuthAccount(user.c_str(), password.c_str(), mechanism.c_str())) return -5;
  if (!client.SetSecurity(mode)) return -4;
  client.SetTrustedFingerprints(fingerprints);
  return 0;
}

int ApplyPopOptions(MailPop& client, SystemOption& options) {
  std::string security, trusted;
  // Same checks as for SMTP, without the account; -1 to -4 mean the same here.
  if (!Option(options, kOptPopSecurity, security) || !Option(options, kOptTrustedCertificates, trusted)) {
    client.GetErrMsg().SetErr(16015, options.GetErrMsg().GetLastMsg());
    return -1;
  }
  int mode = SecurityValue(security);
  if (mode < 0) {
    client.GetErrMsg().SetErr(16015, ("POPの暗号化：" + security).c_str());
    return -2;
  }
  std::vector<std::string> fingerprints;
  std::string bad;
  if (!ParseTrustedCertificates(trusted, fingerprints, &bad)) {
    client.GetErrMsg().SetErr(16015, ("信頼する証明書：" + bad).c_str());
    return -3;
  }
  if (!client.SetSecurity(mode)) return -4;
  client.SetTrustedFingerprints(fingerprints);
  return 0;
}

// Returns -4 for a fingerprint that does not normalize, the store's error when reading or writing
// fails, and 0 when the fingerprint is already listed.
int TrustCertificate(SystemOption& options, const std::string& fingerprint) {
  std::string normal = NormalizeFingerprint(fingerprint);
  if (normal.empty()) return -4;
  std::string text;
  int rc = options.GetSODataFromMemoryPinPoint(kOptTrustedCertificates, text);
  if (rc != 0) return rc;
  std::vector<std::string> listed;
  // A damaged list is replaced rather than kept: its entries trust nothing.
  if (!ParseTrustedCertificates(text, listed)) text.clear();
  if (FingerprintListed(listed, normal)) return 0;
  // An empty list takes the fingerprint alone; otherwise it is appended after a comma, and the
  // existing text is kept as written.
  text = listed.empty() ? normal : text + "," + normal;
  return options.SetSODataToMemoryPinPoint(kOptTrustedCertificates, text);
}
