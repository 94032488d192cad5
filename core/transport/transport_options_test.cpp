// Options 83-88 reaching the mail clients.
#include "transport/transport_options.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/file_system.h"
#include "platform/secret_store.h"
#include "platform/temp_dir_test_support.h"
#include "storage/directory.h"
#include "storage/env_manager.h"
#include "storage/system_option.h"
#include "transport/mail_pop.h"
#include "transport/mail_send.h"

namespace {

// Three forms of fingerprint input: A is already in the colon form, and B is 64 lowercase hex
// digits with no colons. BNormal is the same fingerprint as B in the upper-case colon form, which
// is the form TrustCertificate keeps in option 87.
const char kFingerprintA[] =
    "3A:1F:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD";
const char kFingerprintB[] = "b0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecf";
const char kFingerprintBNormal[] =
    "B0:B1:B2:B3:B4:B5:B6:B7:B8:B9:BA:BB:BC:BD:BE:BF:C0:C1:C2:C3:C4:C5:C6:C7:C8:C9:CA:CB:CC:CD:CE:CF";

class TransportOptions : public ::testing::Test {
 protected:
  // Each test gets an empty Shop.env and a fresh set of system options in its own temporary
  // folder, with options_ bound to that environment, so every option starts empty. SetEnvManager
  // reports success with 1, not 0.
  void SetUp() override {
    ASSERT_EQ(0, MakeDirectoryCompel((dir_ + "/Shop").c_str()));
    ASSERT_EQ(0, WriteFileAtomically((dir_ + "/Shop.env").c_str(), ""));
    ASSERT_EQ(0, env_.SetEnvVariable((dir_ + "/Shop.env").c_str()));
    ASSERT_EQ(0, env_.MakeSystemOptionRenew("Shop", (dir_ + "/").c_str()));
    ASSERT_EQ(1, options_.SetEnvManager(&env_));
  }

  // Values go only into memory. A failed ASSERT here ends only this helper, not the calling test.
  void Set(const std::map<int, std::string>& values) {
    for (const auto& v : values) ASSERT_EQ(0, options_.SetSODataToMemoryPinPoint(v.first, v.second));
  }

  // tmp_ must be declared before dir_, because dir_ is initialised from the temporary folder's
  // path.
  ScopedTempDir tmp_{"transport_options_test"};
  const std::string dir_ = tmp_.path();
  EnvManager env_;
  SystemOption options_;
};

// With no options set, both Apply calls succeed and leave each client's security, user and trusted
// list at their defaults.
TEST_F(TransportOptions, EmptySettingsLeaveTheClientsAsMade) {
  MailSend smtp;
  MailPop pop;
  EXPECT_EQ(0, ApplySmtpOptions(smtp, options_));
  EXPECT_EQ(0, ApplyPopOptions(pop, options_));
  EXPECT_EQ(MailSend::kSecurityNone, smtp.GetSecurity());
  EXPECT_EQ("", smtp.GetAuthUser());
  EXPECT_TRUE(smtp.GetTrustedFingerprints().empty());
  EXPECT_EQ(MailPop::kSecurityNone, pop.GetSecurity());
}

// One combination of settings and what each client makes of it.
struct OptionCase {
  // Name of the case; PrintTo and the test-name generator both use it.
  const char* name;
  std::map<int, std::string> values;
  int smtpResult;
  // smtpSecurity, mechanism and fingerprints are checked only when smtpResult is 0, and
  // smtpMessage only when it is not.
  int smtpSecurity;  // when applied
  const char* mechanism;
  size_t fingerprints;
  int popResult;
  int popSecurity;
  const char* smtpMessage;  // for a refusal
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class TransportOptionCases : public TransportOptions, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(TransportOptionCases, ReachTheClients) {
  const OptionCase& c = GetParam();
  Set(c.values);
  MailSend smtp;
  MailPop pop;
  EXPECT_EQ(c.smtpResult, ApplySmtpOptions(smtp, options_));
  EXPECT_EQ(c.popResult, ApplyPopOptions(pop, options_));
  if (c.smtpResult == 0) {
    EXPECT_EQ(c.smtpSecurity, smtp.GetSecurity());
    EXPECT_EQ(c.mechanism, smtp.GetAuthMechanism());
    EXPECT_EQ(c.fingerprints, smtp.GetTrustedFingerprints().size());
    auto user = c.values.find(kOptSmtpAuthUser);
    // The expected user is the option's text when the case sets one, else empty.
    EXPECT_EQ(user == c.values.end() ? "" : user->second, smtp.GetAuthUser());
  } else {
    EXPECT_EQ(2208, smtp.GetErrMsg().GetLastCode());
    EXPECT_STREQ(c.smtpMessage, smtp.GetErrMsg().GetLastMsg());
    // A refused setting must leave the client untouched, so the refusal has to come before
    // anything is applied.
    EXPECT_EQ(MailSend::kSecurityNone, smtp.GetSecurity()) << "nothing half-applied";
  }
  if (c.popResult == 0) {
    EXPECT_EQ(c.popSecurity, pop.GetSecurity());
  } else {
    // Only the error code is checked for POP3, not the message.
    EXPECT_EQ(16015, pop.GetErrMsg().GetLastCode());
  }
}

// Worked example: in the second case, option 87 mixes ",", "\r\n " and ";" and ends in ";", yet
// gives exactly 2 fingerprints, so empty entries are skipped. "login" comes back as "LOGIN". A bad
// security value gives -2 and a bad fingerprint gives -3, for both clients. An unknown mechanism
// gives -5 for SMTP only, and POP3 still applies.
const OptionCase kOptionCases[] = {
    {"SubmissionWithPassword",
     {{kOptSmtpSecurity, "1"}, {kOptSmtpAuthUser, "shop@example.jp"}, {kOptSmtpAuthPassword, "pw"}},
     0, MailSend::kSecurityStartTls, "", 0, 0, MailPop::kSecurityNone, ""},
    {"ImplicitTlsBothWithTrustedCertificates",
     {{kOptSmtpSecurity, "2"},
      {kOptPopSecurity, "2"},
      {kOptTrustedCertificates, std::string(kFingerprintA) + ",\r\n " + kFingerprintB + ";"}},
     0, MailSend::kSecurityTls, "", 2, 0, MailPop::kSecurityTls, ""},
    {"ZeroMeansNone", {{kOptSmtpSecurity, "0"}, {kOptPopSecurity, "1"}}, 0, MailSend::kSecurityNone, "", 0, 0,
     MailPop::kSecurityStls, ""},
    {"ChosenMechanism", {{kOptSmtpAuthUser, "u"}, {kOptSmtpAuthMechanism, "login"}}, 0, MailSend::kSecurityNone,
     "LOGIN", 0, 0, MailPop::kSecurityNone, ""},
    {"UnknownSecurity", {{kOptSmtpSecurity, "STARTTLS"}, {kOptPopSecurity, "3"}}, -2, 0, "", 0, -2, 0,
     "接続の設定が不正です\r\n[SMTPの暗号化：STARTTLS]"},
    {"DamagedFingerprint", {{kOptSmtpSecurity, "2"}, {kOptTrustedCertificates, "3A:1F:00"}}, -3, 0, "", 0, -3, 0,
     "接続の設定が不正です\r\n[信頼する証明書：3A:1F:00]"},
    {"UnknownMechanism", {{kOptSmtpAuthUser, "u"}, {kOptSmtpAuthMechanism, "NTLM"}}, -5, 0, "", 0, 0,
     MailPop::kSecurityNone, "接続の設定が不正です\r\n[NTLM]"},
};

// The generator names each instance after its case, e.g. ReachTheClients/ChosenMechanism.
INSTANTIATE_TEST_SUITE_P(Transport, TransportOptionCases, ::testing::ValuesIn(kOptionCases),
                         [](const ::testing::TestParamInfo<OptionCase>& info) {
                           return std::string(info.param.name);
                         });

// B and BNormal are one fingerprint, so the third call adds nothing but still returns 0. The
// rejected text leaves the option unchanged. The result is joined by "," in the order added, so a
// later Apply parses exactly 2 entries.
TEST_F(TransportOptions, TrustCertificateAddsEachFingerprintOnce) {
  EXPECT_EQ(0, TrustCertificate(options_, kFingerprintA));
  EXPECT_EQ(0, TrustCertificate(options_, kFingerprintB));
  EXPECT_EQ(0, TrustCertificate(options_, kFingerprintBNormal));
  EXPECT_EQ(-4, TrustCertificate(options_, "not a fingerprint"));
  std::string text;
  ASSERT_EQ(0, options_.GetSODataFromMemoryPinPoint(kOptTrustedCertificates, text));
  EXPECT_EQ(std::string(kFingerprintA) + "," + kFingerprintBNormal, text);
  MailSend smtp;
  EXPECT_EQ(0, ApplySmtpOptions(smtp, options_));
  EXPECT_EQ(2u, smtp.GetTrustedFingerprints().size());
}

// A keyring in memory.
class FakeKeyring : public SecretBackend {
 public:
  explicit FakeKeyring(bool available) : available_(available) {}
  bool Available() override { return available_; }
  // The middle argument is ignored; only the key and the secret are kept.
  int Store(const std::string& key, const std::string&, const std::string& secret) override {
    secrets[key] = secret;
    return 0;
  }
  // A missing key returns 1, not a negative value.
  int Lookup(const std::string& key, std::string& secret) override {
    auto it = secrets.find(key);
    if (it == secrets.end()) return 1;
    secret = it->second;
    return 0;
  }
  int Clear(const std::string& key) override {
    secrets.erase(key);
    return 0;
  }
  // Public so that tests can count and inspect the entries directly.
  std::map<std::string, std::string> secrets;

 private:
  bool available_;
};

class PasswordOptions : public TransportOptions {
 protected:
  // The fakes live on each test's stack, so the backend is reset before they go out of scope.
  void TearDown() override { SetSecretBackendForTesting(nullptr); }
  std::string Text(int index) {
    std::string text;
    EXPECT_EQ(0, options_.GetSODataFromMemoryPinPoint(index, text));
    return text;
  }
};

// The two options must get different references, and neither reference may contain the password
// text itself.
TEST_F(PasswordOptions, KeyringKeepsThePasswordAndTheOptionARefererence) {
  FakeKeyring keyring(true);
  SetSecretBackendForTesting(&keyring);
  EXPECT_TRUE(PasswordsGoToKeyring());
  EXPECT_EQ(1, SetPasswordOption(options_, kOptSmtpAuthPassword, "s3cret", dir_));
  EXPECT_EQ(1, SetPasswordOption(options_, kOptPopPassword, "pop-pw", dir_));
  std::string reference = Text(kOptSmtpAuthPassword);
  EXPECT_EQ(0u, reference.find(kKeyringReferencePrefix));
  EXPECT_EQ(std::string::npos, reference.find("s3cret"));
  EXPECT_NE(reference, Text(kOptPopPassword)) << "one entry per option";
  std::string password;
  EXPECT_EQ(0, GetPasswordOption(options_, kOptPopPassword, password));
  EXPECT_EQ("pop-pw", password);

  // Written and read back, the reference still leads to the password.
  ASSERT_EQ(0, options_.WriteSODataFromMemoryToFile());
  SystemOption again;
  ASSERT_EQ(1, again.SetEnvManager(&env_));
  ASSERT_EQ(0, again.SetSODataToMemoryPinPoint(kOptSmtpAuthUser, "shop"));
  ASSERT_EQ(0, again.SetSODataToMemoryPinPoint(kOptSmtpSecurity, "1"));
  MailSend smtp;
  EXPECT_EQ(0, ApplySmtpOptions(smtp, again));

  // An emptied password takes its keyring entry along.
  EXPECT_EQ(0, SetPasswordOption(options_, kOptSmtpAuthPassword, "", dir_));
  EXPECT_EQ("", Text(kOptSmtpAuthPassword));
  EXPECT_EQ(1u, keyring.secrets.size());
}

TEST_F(PasswordOptions, WithoutKeyringThePasswordStaysInTheOption) {
  FakeKeyring none(false);
  SetSecretBackendForTesting(&none);
  EXPECT_FALSE(PasswordsGoToKeyring());
  EXPECT_EQ(0, SetPasswordOption(options_, kOptDialUpPassword, "dial-pw", dir_));
  EXPECT_EQ("dial-pw", Text(kOptDialUpPassword));
  EXPECT_TRUE(none.secrets.empty());
}

TEST_F(PasswordOptions, ReferenceWithoutItsSecretIsAClearFailure) {
  FakeKeyring keyring(true);
  SetSecretBackendForTesting(&keyring);
  ASSERT_EQ(1, SetPasswordOption(options_, kOptSmtpAuthPassword, "s3cret", dir_));
  Set({{kOptSmtpAuthUser, "shop"}});
  // The same options where there is no keyring (a server, cron).
  FakeKeyring none(false);
  SetSecretBackendForTesting(&none);
  MailSend smtp;
  EXPECT_EQ(-6, ApplySmtpOptions(smtp, options_));
  EXPECT_EQ(2208, smtp.GetErrMsg().GetLastCode());
  EXPECT_STREQ("接続の設定が不正です\r\n[SMTPのパスワードがキーリングにありません]", smtp.GetErrMsg().GetLastMsg());
  std::string password;
  EXPECT_EQ(-2, GetPasswordOption(options_, kOptSmtpAuthPassword, password));
}

// Option text without the keyring prefix is returned as the password, unchanged.
TEST_F(PasswordOptions, StoredPlainPasswordsKeepWorking) {
  Set({{kOptPopPassword, "old-pw"}});
  std::string password;
  EXPECT_EQ(0, GetPasswordOption(options_, kOptPopPassword, password));
  EXPECT_EQ("old-pw", password);
}

}  // namespace
