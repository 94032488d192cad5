// List-Unsubscribe: the one-step unsubscribe of the large mailbox providers,
// answered by this program's own refusal flow.
//
// Every mail of a send run can carry
//
//   List-Unsubscribe: <mailto:SENDER?subject=%3CREFUSE%3E%20TOKEN&body=...>
//
// (RFC 2369; the URI per RFC 6068). The mail the provider or the reader's
// program sends from it arrives in our own mailbox with the refusal tag in
// its subject and in the first line of its body, so the receive run queues
// it like any other refusal request. With a URL template configured, an
// https URL is added and "List-Unsubscribe-Post: List-Unsubscribe=One-Click"
// (RFC 8058) tells the provider it may POST to that URL.
//
// The token names the customer: "<customer ID>-<16 hex digits>", the digits
// the first 64 bits of HMAC-SHA256 under the environment's own key over the
// ID and the customer's address. A stranger who can guess IDs cannot make a
// token for another customer; a token stops working when the customer's
// address changes. The key lives in KestrelT.ini of the environment
// (EnvironmentIni::LoadUnsubscribeKey), never in a mail or a list.
//
// Pure functions but for AddListUnsubscribe (which writes into a MailSend)
// and ResolveUnsubscribeToken (which reads one customer); thread-safe.
#pragma once

#include <string>
#include <vector>

class CDatabaseEdit;
class MailSend;

// What a send run needs; fixed once per run.
struct ListUnsubscribeSettings {
  bool enabled = false;
  // Empty, or an https URL with the placeholders {TOKEN} (the token) and
  // {EMAIL} (the customer's address, percent-encoded).
  std::string url_template;
  // The environment's key (raw bytes); empty: no token, the refusal then
  // falls back to the sender address of the request.
  std::string key;
};

// Longest URL template accepted.
constexpr size_t kMaxUnsubscribeUrlBytes = 400;

// The token of customer `customer_id` with `address` under `key`; empty
// when the key is empty or the ID negative.
std::string UnsubscribeToken(const std::string& key, int customer_id, const std::string& address);

// Every token-shaped word of `text` ("<digits>-<16 hex digits>" standing
// alone), in order; nothing is verified here.
std::vector<std::string> FindUnsubscribeTokens(const std::string& text);

// The customer ID of a token-shaped text; -1 when it is none.
int UnsubscribeTokenCustomer(const std::string& token);

// True when `token` is the token of its customer ID with `address` under
// `key` (compared in constant time).
bool VerifyUnsubscribeToken(const std::string& key, const std::string& token, const std::string& address);

// The customer named by the first valid token found in `texts` (a subject,
// a body, ...): 0 with *customer_id and *address set; 1 when no text holds
// a valid token (unknown customer, tampered digits, changed address, empty
// key). Deleted customers count: undeleted later, they must stay refused.
int ResolveUnsubscribeToken(const std::vector<std::string>& texts, const std::string& key,
                            CDatabaseEdit& db, int* customer_id, std::string* address);

// Percent-encoding of RFC 6068 for a header value of a mailto URI: every
// byte but the unreserved characters and "!$'()*,;:@" becomes %XX.
std::string MailtoEncodeValue(const std::string& text);

// Checks a URL template: empty is fine; otherwise it must be ASCII, start
// with "https://" and a host, hold {TOKEN} or {EMAIL}, no other "{...}",
// no control character, space or angle bracket, and at most
// kMaxUnsubscribeUrlBytes bytes. 0 fine; -1 with *why (Shift-JIS, for the
// user).
int CheckUnsubscribeUrlTemplate(const std::string& url_template, std::string* why);

// The header lines for one customer, each complete with its folding (CR LF
// SP inside) but without the final CR LF: List-Unsubscribe, and with a URL
// List-Unsubscribe-Post. Each URI stays whole inside its angle brackets;
// when the field is longer than 78 characters it is folded after the comma
// between the URIs. 0; -1 (nothing to add) when the setting is off, the
// sender is no plain ASCII address or a URI would not fit a line (998).
int BuildListUnsubscribeHeaders(const std::string& sender, int customer_id, const std::string& address,
                                const ListUnsubscribeSettings& settings, std::vector<std::string>* lines);

// The send run's hook: adds the header lines of BuildListUnsubscribeHeaders
// to the message in `smtp` (nothing when it gives -1).
void AddListUnsubscribe(MailSend& smtp, int customer_id, const std::string& address, const std::string& sender,
                        const ListUnsubscribeSettings& settings);
