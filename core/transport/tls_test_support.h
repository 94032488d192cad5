// TestCertificates: a certificate authority and server certificates made at
// test time, for the TLS tests of the mail clients and for the test mail
// servers.
//
//   TestCertificates certs;
//   ASSERT_TRUE(certs.Make()) << certs.Error();
//   certs.CaFile();                                  // trust this authority
//   certs.CertFile(TestCertificates::kGood);         // with KeyFile(kGood)
//
// Kinds: kGood names 127.0.0.1, localhost and mail.example.test, signed by
// the test authority; kExpired the same names, but its validity ended a day
// ago; kWrongName signed by the authority for other.example.invalid only;
// kUnknownIssuer the good names, signed by a second authority nobody
// trusts. All keys are P-256. Files live in a fresh folder under /tmp,
// readable by every user (the mail servers' own users read them), removed
// by the destructor. Header-only.
#pragma once

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

class TestCertificates {
 public:
  enum Kind { kGood, kExpired, kWrongName, kUnknownIssuer, kKinds };

  TestCertificates() = default;
  ~TestCertificates() {
    if (!dir_.empty()) std::system(("rm -rf " + dir_).c_str());
  }
  TestCertificates(const TestCertificates&) = delete;
  TestCertificates& operator=(const TestCertificates&) = delete;

  bool Make() {
    char templ[] = "/tmp/lorwen-certs-XXXXXX";
    if (mkdtemp(templ) == nullptr) return Fail("cannot create a folder under /tmp");
    dir_ = templ;
    chmod(dir_.c_str(), 0755);
    EVP_PKEY* caKey = EVP_EC_gen("P-256");
    EVP_PKEY* otherKey = EVP_EC_gen("P-256");
    X509* ca = MakeCert(caKey, nullptr, caKey, "Lorwen Test CA", nullptr, 0, 3650, true);
    X509* other = MakeCert(otherKey, nullptr, otherKey, "Unknown Test CA", nullptr, 0, 3650, true);
    bool ok = ca != nullptr && other != nullptr && WriteCert(dir_ + "/ca.pem", ca);
    const char* goodNames = "IP:127.0.0.1,DNS:localhost,DNS:mail.example.test";
    struct {
      Kind kind;
      const char* names;
      long fromDays, days;
      X509* issuer;
      EVP_PKEY* issuerKey;
    } rows[] = {
        {kGood, goodNames, -1, 365, ca, caKey},
        {kExpired, goodNames, -30, 29, ca, caKey},
        {kWrongName, "DNS:other.example.invalid", -1, 365, ca, caKey},
        {kUnknownIssuer, goodNames, -1, 365, other, otherKey},
    };
    for (const auto& row : rows) {
      if (!ok) break;
      EVP_PKEY* key = EVP_EC_gen("P-256");
      X509* cert = MakeCert(key, row.issuer, row.issuerKey, "mail.example.test", row.names, row.fromDays,
                            row.days, false);
      ok = cert != nullptr && WriteCert(CertFile(row.kind), cert) && WriteKey(KeyFile(row.kind), key);
      if (cert != nullptr) X509_free(cert);
      EVP_PKEY_free(key);
    }
    if (ca != nullptr) X509_free(ca);
    if (other != nullptr) X509_free(other);
    EVP_PKEY_free(caKey);
    EVP_PKEY_free(otherKey);
    return ok || Fail("cannot make the test certificates");
  }

  std::string CaFile() const { return dir_ + "/ca.pem"; }
  std::string CertFile(Kind kind) const { return dir_ + "/" + Name(kind) + ".crt"; }
  std::string KeyFile(Kind kind) const { return dir_ + "/" + Name(kind) + ".key"; }
  const std::string& Error() const { return error_; }

  // The SHA-256 fingerprint of a certificate file as "AB:CD:...".
  static std::string Fingerprint(const std::string& certFile) {
    FILE* f = std::fopen(certFile.c_str(), "r");
    if (f == nullptr) return std::string();
    X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (cert == nullptr) return std::string();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(cert, EVP_sha256(), digest, &length);
    X509_free(cert);
    std::string out;
    char hex[4];
    for (unsigned int i = 0; i < length; ++i) {
      std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : ":%02X", digest[i]);
      out += hex;
    }
    return out;
  }

 private:
  static const char* Name(Kind kind) {
    static const char* const kNames[] = {"good", "expired", "wrongname", "unknownissuer"};
    return kNames[kind];
  }

  bool Fail(const std::string& why) {
    error_ = why;
    return false;
  }

  static X509* MakeCert(EVP_PKEY* key, X509* issuer, EVP_PKEY* issuerKey, const char* commonName,
                        const char* altNames, long fromDays, long days, bool isCa) {
    static long serial = 1;
    X509* cert = X509_new();
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++ + static_cast<long>(getpid()) * 100);
    X509_gmtime_adj(X509_getm_notBefore(cert), fromDays * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert), (fromDays + days) * 86400);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1,
                               -1, 0);
    X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer != nullptr ? issuer : cert, cert, nullptr, nullptr, 0);
    auto add = [&](int nid, const char* value) {
      X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
      if (ext == nullptr) return false;
      X509_add_ext(cert, ext, -1);
      X509_EXTENSION_free(ext);
      return true;
    };
    bool ok = add(NID_basic_constraints, isCa ? "critical,CA:TRUE" : "critical,CA:FALSE") &&
              add(NID_key_usage, isCa ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature") &&
              add(NID_subject_key_identifier, "hash");
    if (ok && !isCa) ok = add(NID_ext_key_usage, "serverAuth") && add(NID_subject_alt_name, altNames);
    if (!ok || X509_sign(cert, issuerKey, EVP_sha256()) == 0) {
      X509_free(cert);
      return nullptr;
    }
    return cert;
  }

  static bool WriteCert(const std::string& path, X509* cert) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    bool ok = PEM_write_X509(f, cert) == 1;
    return std::fclose(f) == 0 && ok;
  }

  static bool WriteKey(const std::string& path, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (f == nullptr) return false;
    bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    // The servers' own users read the key: test keys, nothing to protect.
    chmod(path.c_str(), 0644);
    return std::fclose(f) == 0 && ok;
  }

  std::string dir_;
  std::string error_;
};
