/*
 * Reads and writes the environment's KestrelT.ini through CIniManager. Every accessor calls Path()
 * again, so a data folder that disappears takes effect on the very next call. ReadInt and WriteInt
 * carry most keys; the column tables pair each key with its default width. ReadDigits and
 * ReadInRange check the stored text and write back the value they return. LoadUnsubscribeKey
 * decodes a stored hex key or makes one with OpenSSL's RAND_bytes. It stores that key only after
 * the file is restricted to its owner.
 */
#include "shell/environment_ini.h"

#include <cstdio>
#include <cstring>

#include <openssl/rand.h>

#include "platform/file_system.h"
#include "storage/directory.h"
#include "storage/env_manager.h"
#include "storage/ini_manager.h"

namespace {

// An INI key paired with the width used when the key is missing.
struct KeyWidth {
  const char* key;
  int width;
};

// MAINWINDOWINFO: normal layout, then the report layout's own columns.
const KeyWidth kMailColumns[] = {
    {"MAILIDW", 50},      {"TITLEW", 120},      {"ADDRESSW", 100},     {"MAILTYPEW", 60},
    {"STATEW", 60},       {"RESERVEDATEW", 120}, {"ENTRYDATEW", 120},  {"RENEWALDATEW", 120},
    {"SENTALLW", 60},     {"SENTERRORW", 60},   {"SENTOPENW", 60},     {"OPENRATEW", 60},
};
// RENEWALDATEW also appears in kMailColumns with 120. Each lookup searches one table only, so the
// two defaults never mix.
const KeyWidth kAddressListColumns[] = {{"EXTRACTIDW", 50}, {"EXTRACTNAMEW", 100}, {"RENEWALDATEW", 140}};
const KeyWidth kHistoryListColumns[] = {{"STATEW", 70}, {"RETRYNUM", 70}, {"OPENFLAG", 70}, {"LASTUPDATE", 140}};

// Linear strcmp search. It returns a pointer into the static table, or null for a null or unknown
// key.
template <size_t N>
const KeyWidth* FindKey(const KeyWidth (&table)[N], const char* key) {
  if (key == nullptr) return nullptr;
  for (const KeyWidth& k : table) {
    if (std::strcmp(k.key, key) == 0) return &k;
  }
  return nullptr;
}

// 16 bytes holds any int ("-2147483648" is 11 characters plus the NUL). The result serves both as
// a column key ("0" .. "55") and as a default width string.
std::string IndexKey(int index) {
  char key[16];
  std::snprintf(key, sizeof key, "%d", index);
  return key;
}

// Signs and blanks are rejected. With max_len 9 the largest accepted text is 999999999, which fits
// an int, so atoi cannot overflow.
bool AllDigits(const std::string& s, size_t max_len) {
  if (s.empty() || s.size() > max_len) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

}  // namespace

// "/data/Shop" becomes "/data/Shop/". An empty folder stays empty, so Path() is always empty for
// it.
EnvironmentIni::EnvironmentIni(std::string data_dir) : dir_(std::move(data_dir)) {
  if (!dir_.empty() && dir_.back() != '/') dir_ += '/';
}

// Root and name are joined as they are; no separator is added between them.
EnvironmentIni::EnvironmentIni(const EnvManager& env)
    : EnvironmentIni(env.GetEnvRoot() + env.GetEnvName()) {}

std::string EnvironmentIni::Path() const {
  if (dir_.empty() || CheckDirectory(dir_.c_str()) != 0) return std::string();
  return dir_ + "KestrelT.ini";
}

int EnvironmentIni::ReadInt(const char* section, const char* key, int def) const {
  std::string path = Path();
  if (path.empty()) return def;
  return CIniManager::GetProfileIntA(path.c_str(), section, key, def);
}

int EnvironmentIni::WriteInt(const char* section, const char* key, int value) const {
  std::string path = Path();
  if (path.empty()) return 0;
  return CIniManager::WriteProfileInt(path.c_str(), section, key, value);
}

int EnvironmentIni::LoadSaveMax() const {
  // -1 is the missing marker, so a stored -1 is also rewritten as 1.
  int n = ReadInt("HISTORY", "SAVE_MAX", -1);
  if (n == -1) {
    WriteInt("HISTORY", "SAVE_MAX", 1);
    n = 1;
  }
  return n;
}

int EnvironmentIni::SaveSaveMax(int generations) const {
  return WriteInt("HISTORY", "SAVE_MAX", generations);
}

int EnvironmentIni::LoadFrameRect(Rect* rect) const {
  *rect = Rect();
  if (Path().empty()) return 0;
  int* fields[] = {&rect->left, &rect->top, &rect->right, &rect->bottom};
  const char* keys[] = {"LEFT", "TOP", "RIGHT", "BOTTOM"};
  for (int i = 0; i < 4; ++i) {
    int v = ReadInt("MAINFRAMEINFO", keys[i], 0);
    // A stored LEFT=0 gives 20, its default.
    if (v != 0) *fields[i] = v;  // a stored 0 counts as missing
  }
  return 1;
}

int EnvironmentIni::SaveFrameRect(int left, int top, int right, int bottom) const {
  int ok = WriteInt("MAINFRAMEINFO", "LEFT", left);
  // & does not short-circuit, so all four writes are attempted even after one fails.
  ok &= WriteInt("MAINFRAMEINFO", "TOP", top);
  ok &= WriteInt("MAINFRAMEINFO", "RIGHT", right);
  ok &= WriteInt("MAINFRAMEINFO", "BOTTOM", bottom);
  return ok ? 1 : 0;
}

std::vector<std::string> EnvironmentIni::MailColumnKeys(int layout) {
  std::vector<std::string> keys;
  // The layouts pick by position in kMailColumns. Layout 1 takes 0..7; layout 2 takes 0, 1 and
  // 8..11. Reordering that table changes both layouts.
  if (layout == 1) {
    for (int i = 0; i < 8; ++i) keys.push_back(kMailColumns[i].key);
  } else if (layout == 2) {
    keys = {kMailColumns[0].key, kMailColumns[1].key};
    for (int i = 8; i < 12; ++i) keys.push_back(kMailColumns[i].key);
  }
  return keys;
}

int EnvironmentIni::LoadMailColumn(const char* key) const {
  const KeyWidth* k = FindKey(kMailColumns, key);
  if (k == nullptr) return 100;
  int v = ReadInt("MAINWINDOWINFO", k->key, k->width);
  // A stored 0 or 5000 gives the default and is not rewritten.
  return v >= 1 && v <= 2000 ? v : k->width;
}

int EnvironmentIni::SaveMailColumns(int layout, const std::vector<int>& widths) const {
  std::vector<std::string> keys = MailColumnKeys(layout);
  // Widths beyond the layout's key count are ignored.
  if (keys.empty() || widths.size() < keys.size()) return 0;
  int ok = 1;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (WriteInt("MAINWINDOWINFO", keys[i].c_str(), widths[i]) == 0) ok = 0;
  }
  return ok;
}

// Elements 0, 1, 2, 3, 6 and 55 are shown by default, as is any index outside 0 .. 55.
bool EnvironmentIni::DefaultColumnShown(int index) {
  return index == 0 || index == 1 || index == 2 || index == 3 || index == 6 || index == 55 ||
         index < 0 || index >= kCustomerColumns;
}

int EnvironmentIni::DefaultColumnWidth(int index) {
  switch (index) {
    case 0: return 75;
    case 1: return 130;
    case 2: case 3: return 60;
    case 4: case 5: case 9: case 11: return 70;
    case 6: return 160;
    case 8: return 85;
    case 10: case 15: case 17: case 19: case 22: return 110;
    case 12: return 180;
    case 13: case 21: return 90;
    case 16: case 18: case 20: return 120;
    case 54: case 55: return 140;
    default:
      // Index 7 or 14 gets 100; index 25 or 50 gets 0.
      if ((index >= 23 && index <= 27) || (index >= 48 && index <= 52)) return 0;  // hidden
      return 100;
  }
}

int EnvironmentIni::LoadColumnSetting(int index, const char* section, std::string* value) const {
  // The section is compared by text, not by pointer. Any other section, including null, reads
  // COLUMNWIDTH.
  const bool view = section != nullptr && std::strcmp(section, kColumnView) == 0;
  if (index < 0 || index >= kCustomerColumns) {
    *value = view ? "Y" : "100";
    return 0;
  }
  // Index 12 in COLUMNWIDTH defaults to "180"; index 4 in COLUMNVIEW defaults to "N".
  std::string def = view ? (DefaultColumnShown(index) ? "Y" : "N") : IndexKey(DefaultColumnWidth(index));
  std::string path = Path();
  if (path.empty()) {
    *value = def;
    return 1;
  }
  // The stored string is passed on unchecked, whether or not it is "Y"/"N" or a number.
  CIniManager::GetProfileStringA(path.c_str(), view ? kColumnView : kColumnWidth,
                                 IndexKey(index).c_str(), *value, def.c_str());
  return 1;
}

bool EnvironmentIni::LoadColumnShown(int index) const {
  std::string v;
  LoadColumnSetting(index, kColumnView, &v);
  // Anything but exactly "Y" counts as hidden; "y" is hidden too.
  return v == "Y";
}

int EnvironmentIni::LoadColumnWidth(int index) const {
  if (index < 0 || index >= kCustomerColumns) return 100;
  // The stored number is taken without any range check, unlike LoadMailColumn.
  return ReadInt(kColumnWidth, IndexKey(index).c_str(), DefaultColumnWidth(index));
}

int EnvironmentIni::SaveColumnSettings(const std::vector<bool>& shown,
                                       const std::vector<int>& widths) const {
  std::string path = Path();
  if (path.empty()) return 0;
  int ok = 1;
  for (int i = 0; i < kCustomerColumns; ++i) {
    const size_t k = static_cast<size_t>(i);
    // With 10 entries in shown, indices 10..55 are written with their defaults.
    bool s = k < shown.size() ? shown[k] : DefaultColumnShown(i);
    int w = k < widths.size() ? widths[k] : DefaultColumnWidth(i);
    if (CIniManager::WriteProfileStringA(path.c_str(), kColumnView, IndexKey(i).c_str(), s ? "Y" : "N") == 0) ok = 0;
    if (CIniManager::WriteProfileInt(path.c_str(), kColumnWidth, IndexKey(i).c_str(), w) == 0) ok = 0;
  }
  return ok;
}

int EnvironmentIni::LoadAddressListColumn(const char* key) const {
  const KeyWidth* k = FindKey(kAddressListColumns, key);
  // An unknown key gives 100 without reading the file; a stored width is not range-checked.
  return k == nullptr ? 100 : ReadInt("ADDRESSLISTINFO", k->key, k->width);
}

int EnvironmentIni::SaveAddressListColumn(const char* key, int width) const {
  // An unknown key is refused with 0 before any write, so only the three known keys can land in
  // the section.
  return FindKey(kAddressListColumns, key) == nullptr ? 0 : WriteInt("ADDRESSLISTINFO", key, width);
}

int EnvironmentIni::LoadHistoryListColumn(const char* key) const {
  const KeyWidth* k = FindKey(kHistoryListColumns, key);
  return k == nullptr ? 100 : ReadInt("HISTORYLISTINFO", k->key, k->width);
}

int EnvironmentIni::SaveHistoryListColumn(const char* key, int width) const {
  return FindKey(kHistoryListColumns, key) == nullptr ? 0 : WriteInt("HISTORYLISTINFO", key, width);
}

EnvironmentIni::MailFont EnvironmentIni::DefaultMailFont() {
  MailFont f;
  // The other four fields keep their struct initialisers.
  f.face = "ＭＳ Ｐゴシック";
  return f;
}

EnvironmentIni::MailFont EnvironmentIni::LoadMailFont() const {
  const MailFont def = DefaultMailFont();
  std::string path = Path();
  if (path.empty()) return def;
  MailFont f;
  f.height = ReadInt("MAILFONTINFO", "HEIGHT", def.height);
  f.weight = ReadInt("MAILFONTINFO", "WEIGHT", def.weight);
  f.italic = ReadInt("MAILFONTINFO", "ITALIC", def.italic);
  f.charset = ReadInt("MAILFONTINFO", "CHARSET", def.charset);
  // A missing FACENAME gives the default face.
  CIniManager::GetProfileStringA(path.c_str(), "MAILFONTINFO", "FACENAME", f.face, def.face.c_str());
  if (f.face.size() >= 32) {
    // The face cannot be a font name (32 bytes with the terminating NUL of
    // the font structure); the five values go back to the defaults together.
    SaveMailFont(def);
    return def;
  }
  return f;
}

int EnvironmentIni::SaveMailFont(const MailFont& font) const {
  std::string path = Path();
  if (path.empty()) return 0;
  int ok = WriteInt("MAILFONTINFO", "HEIGHT", font.height);
  ok &= WriteInt("MAILFONTINFO", "WEIGHT", font.weight);
  ok &= WriteInt("MAILFONTINFO", "ITALIC", font.italic);
  ok &= WriteInt("MAILFONTINFO", "CHARSET", font.charset);
  ok &= CIniManager::WriteProfileStringA(path.c_str(), "MAILFONTINFO", "FACENAME", font.face.c_str());
  return ok ? 1 : 0;
}

// Text is read instead of an int, so "-5", "12abc" and the 10 digits "1234567890" all fall back to
// def.
int EnvironmentIni::ReadDigits(const char* section, const char* key, int def) const {
  std::string path = Path();
  if (path.empty()) return def;
  std::string text;
  CIniManager::GetProfileStringA(path.c_str(), section, key, text, "");
  int value = AllDigits(text, 9) ? std::atoi(text.c_str()) : def;
  // The value used is written back, so a missing or malformed entry is
  // repaired on first use.
  if (!AllDigits(text, 9) || std::to_string(value) != text) WriteInt(section, key, value);
  return value;
}

void EnvironmentIni::LoadTimeouts(Protocol protocol, int* before_connect, int* connected) const {
  // Any protocol other than POP reads the SMTP keys.
  if (protocol == POP) {
    *before_connect = ReadDigits("POPINFO", "POP_TIMEOUT_BEFORECONNECT", 90000);
    *connected = ReadDigits("POPINFO", "POP_TIMEOUT_CONNECTED", 90000);
  } else {
    *before_connect = ReadDigits("SMTPINFO", "SENDMAIL_TIMEOUT_BEFORE_CONNECT", 60000);
    *connected = ReadDigits("SMTPINFO", "SENDMAIL_TIMEOUT_CONNECTED", 60000);
  }
}

int EnvironmentIni::LoadSendDelay() const { return ReadDigits("SMTPINFO", "SENDMAIL_DELAY", 0); }

// ReadDigits may already have rewritten the key. A digits-only value outside the range, such as
// SENDMAIL_SESSIONS "0" against a low of 1, is then replaced by def.
int EnvironmentIni::ReadInRange(const char* section, const char* key, int def, int low, int high) const {
  int value = ReadDigits(section, key, def);
  if (value >= low && value <= high) return value;
  WriteInt(section, key, def);
  return def;
}

// The bounds match the ranges LoadSendSessions accepts, so any value saved here reads back
// unchanged.
bool EnvironmentIni::ValidSendSessions(const SendSessions& s) {
  return s.messagesPerSession >= 1 && s.messagesPerSession <= kMaxMessagesPerSession && s.sessions >= 1 &&
         s.sessions <= kMaxSessions && s.domainPerMinute >= 0 && s.domainPerMinute <= kMaxDomainPerMinute;
}

EnvironmentIni::SendSessions EnvironmentIni::LoadSendSessions() const {
  const SendSessions def;
  SendSessions s;
  s.messagesPerSession = ReadInRange("SMTPINFO", "SENDMAIL_MESSAGES_PER_SESSION", def.messagesPerSession, 1,
                                     kMaxMessagesPerSession);
  s.sessions = ReadInRange("SMTPINFO", "SENDMAIL_SESSIONS", def.sessions, 1, kMaxSessions);
  s.domainPerMinute =
      ReadInRange("SMTPINFO", "SENDMAIL_DOMAIN_PER_MINUTE", def.domainPerMinute, 0, kMaxDomainPerMinute);
  return s;
}

int EnvironmentIni::SaveSendSessions(const SendSessions& s) const {
  // An invalid set is refused whole, before any key is written.
  if (!ValidSendSessions(s) || Path().empty()) return 0;
  bool ok = WriteInt("SMTPINFO", "SENDMAIL_MESSAGES_PER_SESSION", s.messagesPerSession) != 0;
  // The write comes before && ok, so every write is attempted even after an earlier one failed.
  ok = WriteInt("SMTPINFO", "SENDMAIL_SESSIONS", s.sessions) != 0 && ok;
  ok = WriteInt("SMTPINFO", "SENDMAIL_DOMAIN_PER_MINUTE", s.domainPerMinute) != 0 && ok;
  return ok ? 1 : 0;
}

std::string EnvironmentIni::LoadLastUid() const {
  std::string path = Path();
  std::string uid;
  if (!path.empty()) CIniManager::GetProfileStringA(path.c_str(), "POPINFO", "LAST_UID", uid, "");
  return uid;
}

int EnvironmentIni::SaveLastUid(const std::string& uid) const {
  std::string path = Path();
  if (path.empty()) return 0;
  return CIniManager::WriteProfileStringA(path.c_str(), "POPINFO", "LAST_UID", uid.c_str());
}

bool EnvironmentIni::LoadListUnsubscribe() const {
  std::string path = Path();
  std::string value;
  // Only exactly "Y" turns it on; "N", empty or missing mean off.
  if (!path.empty()) CIniManager::GetProfileStringA(path.c_str(), "SMTPINFO", "LIST_UNSUBSCRIBE", value, "");
  return value == "Y";
}

std::string EnvironmentIni::LoadListUnsubscribeUrl() const {
  std::string path = Path();
  std::string value;
  if (!path.empty()) CIniManager::GetProfileStringA(path.c_str(), "SMTPINFO", "LIST_UNSUBSCRIBE_URL", value, "");
  return value;
}

int EnvironmentIni::SaveListUnsubscribe(bool on, const std::string& url_template) const {
  std::string path = Path();
  if (path.empty()) return 0;
  int ok = CIniManager::WriteProfileStringA(path.c_str(), "SMTPINFO", "LIST_UNSUBSCRIBE", on ? "Y" : "N");
  ok &= CIniManager::WriteProfileStringA(path.c_str(), "SMTPINFO", "LIST_UNSUBSCRIBE_URL", url_template.c_str());
  return ok ? 1 : 0;
}

std::string EnvironmentIni::LoadUnsubscribeKey(bool create) const {
  constexpr size_t kKeyBytes = 32;
  std::string path = Path();
  if (path.empty()) return std::string();
  std::string hex;
  CIniManager::GetProfileStringA(path.c_str(), "SMTPINFO", "LIST_UNSUBSCRIBE_KEY", hex, "");
  // Only lowercase hex digits are accepted; uppercase makes the stored key unusable.
  auto nibble = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string key;
  // Decoding runs only for exactly 64 characters. A bad digit stops the loop with fewer than 32
  // bytes, and the size check below then rejects the key.
  for (size_t i = 0; hex.size() == 2 * kKeyBytes && i < hex.size(); i += 2) {
    int high = nibble(hex[i]), low = nibble(hex[i + 1]);
    if (high < 0 || low < 0) break;
    key += static_cast<char>(high * 16 + low);
  }
  if (key.size() == kKeyBytes) return key;
  if (!create) return std::string();
  unsigned char bytes[kKeyBytes];
  // RAND_bytes returns 1 on success; on anything else no key is made.
  if (RAND_bytes(bytes, sizeof bytes) != 1) return std::string();
  static const char kHex[] = "0123456789abcdef";
  hex.clear();
  key.clear();
  for (unsigned char b : bytes) {
    // High nibble first, matching high * 16 + low in the decoder; byte 0xa7 is stored as "a7".
    hex += kHex[b >> 4];
    hex += kHex[b & 15];
    key += static_cast<char>(b);
  }
  // Whoever can read the key can make tokens that stop mail to any
  // customer: the file is private before the key goes in, and rewrites keep
  // its permissions.
  if (!FileExists(path.c_str()) && WriteFileAtomically(path.c_str(), std::string()) != 0) return std::string();
  // Creating, restricting and writing come in that order. Failure at any step returns empty and
  // the new key is dropped.
  if (MakeFileOwnerOnly(path.c_str()) != 0) return std::string();
  if (CIniManager::WriteProfileStringA(path.c_str(), "SMTPINFO", "LIST_UNSUBSCRIBE_KEY", hex.c_str()) == 0) {
    return std::string();
  }
  return key;
}
