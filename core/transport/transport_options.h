// Connection settings of the environment applied to the mail clients.
//
// The send and receive runs call these right after making a client and before
// it connects, so that settings beyond server, port and account (connection
// security, authentication, trusted certificates) reach the clients in one
// place. Empty settings leave a client exactly as it was made.
#pragma once

class MailSend;
class MailPop;
class SystemOption;

// 0 when the settings were applied (or there were none); a negative value
// when they cannot be used, with the reason in the client's error.
int ApplySmtpOptions(MailSend& client, SystemOption& options);
int ApplyPopOptions(MailPop& client, SystemOption& options);
