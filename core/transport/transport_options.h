// Connection settings of the environment applied to the mail clients.
//
// The send and receive runs call these right after making a client and before
// it connects, so that settings beyond server, port and account (connection
// security, authentication, trusted certificates) reach the clients in one
// place. Empty settings leave a client exactly as it was made.
//
// The settings live in the system options 83 to 88 (text values; all empty
// in a stored environment, which keeps the plain dialogues of before):
//
//   83  SMTP security: "" or "0" none; "1" STARTTLS (submission, usually
//       port 587); "2" TLS from the first byte (usually port 465).
//   84  SMTP authentication user; empty: no authentication.
//   85  SMTP authentication password.
//   86  POP3 security: "" or "0" none; "1" STLS (port 110); "2" TLS from the
//       first byte (usually port 995).
//   87  Trusted server certificates: SHA-256 fingerprints as the refusal
//       message shows them ("AB:CD:..."; case and colons do not matter),
//       separated by ",", ";", white space or line ends. A certificate
//       listed here is accepted even when it fails the check.
//   88  SMTP authentication mechanism: "" the best the server offers, or
//       "PLAIN", "LOGIN", "CRAM-MD5".
//
// Passwords (options 5, 72 and 85): where the desktop's keyring is
// available (platform/secret_store.h) SetPasswordOption keeps them there and
// the option holds a reference, "keyring:lorwen/" and a key; where it is not
// (cron, a server), the option holds the password, and the options file is
// written readable by its owner only. An option text without that prefix is
// a password, as in every environment stored before.
#pragma once

#include <string>
#include <vector>

class MailSend;
class MailPop;
class SystemOption;

enum TransportOption {
  kOptSmtpSecurity = 83,
  kOptSmtpAuthUser = 84,
  kOptSmtpAuthPassword = 85,
  kOptPopSecurity = 86,
  kOptTrustedCertificates = 87,
  kOptSmtpAuthMechanism = 88,
};

// 0 when the settings were applied (or there were none); a negative value
// when they cannot be used, with the reason in the client's error (2208 for
// SMTP, 16015 for POP3, naming the setting and its value).
int ApplySmtpOptions(MailSend& client, SystemOption& options);
int ApplyPopOptions(MailPop& client, SystemOption& options);

// Options that hold passwords.
enum PasswordOption { kOptPopPassword = 5, kOptDialUpPassword = 72 };

// What an option holding a keyring reference begins with.
extern const char kKeyringReferencePrefix[];

// Whether SetPasswordOption keeps passwords in the keyring here (for the
// settings window to say where they go).
bool PasswordsGoToKeyring();
// The password of option `index`: its text, or the secret its reference
// names. 0; -1 when the option cannot be read; -2 when the keyring has no
// such secret (it is not available here, or the entry was deleted).
int GetPasswordOption(SystemOption& options, int index, std::string& password);
// Sets option `index` (in memory; the caller writes the options) to hold
// `password`: in the keyring under a key made from `scope` (a text naming
// the environment, such as its data folder) and the index, the option
// holding the reference, when the keyring is available; else in the option
// itself. An empty password empties the option (and its keyring entry).
// 1 kept in the keyring, 0 in the option, negative when the options refuse.
int SetPasswordOption(SystemOption& options, int index, const std::string& password, const std::string& scope);

// The fingerprints of option 87's text, each as "AB:CD:..."; false with
// `bad` set to the first entry that is not a SHA-256 fingerprint.
bool ParseTrustedCertificates(const std::string& text, std::vector<std::string>& out, std::string* bad = nullptr);
// Adds `fingerprint` (as a refusal message shows it) to option 87 in
// memory, unless it is there already; the caller writes the options. 0, or
// a negative value: -4 when it is not a fingerprint, else the failure of
// the options.
int TrustCertificate(SystemOption& options, const std::string& fingerprint);
