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
// The options file is written readable by its owner only, since options 5,
// 72 and 85 hold passwords.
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

// The fingerprints of option 87's text, each as "AB:CD:..."; false with
// `bad` set to the first entry that is not a SHA-256 fingerprint.
bool ParseTrustedCertificates(const std::string& text, std::vector<std::string>& out, std::string* bad = nullptr);
// Adds `fingerprint` (as a refusal message shows it) to option 87 in
// memory, unless it is there already; the caller writes the options. 0, or
// a negative value: -4 when it is not a fingerprint, else the failure of
// the options.
int TrustCertificate(SystemOption& options, const std::string& fingerprint);
