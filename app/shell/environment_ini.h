// EnvironmentIni: KestrelT.ini in the data folder of an environment: window
// and column layouts, the mail editor font, the number of customer-database
// generations, the POP and SMTP time-outs, the send pacing and the receive
// position.
//
// Every value is read from the file when it is asked for (no cache), so the
// engine's worker and the windows see each other's writes. When the data
// folder does not exist, Path() is empty: every read gives its default and
// every write is skipped (and reports 0).
//
// Repairs on read: SAVE_MAX missing is written as 1; a time-out or the send
// delay that is not 1 to 9 digits is replaced by its default and the value
// used is written back; an unusable font face rewrites all five font keys
// with the defaults.
//
// Not thread-safe by itself; the library's INI writes replace the file
// whole, so a reader never sees half a file.
#pragma once

#include <string>
#include <vector>

class EnvManager;

class EnvironmentIni {
 public:
  static constexpr int kCustomerColumns = 56;  // customer elements 0 .. 55

  // The environment's data folder (root + name); `data_dir` with or without
  // its trailing '/'.
  explicit EnvironmentIni(std::string data_dir);
  explicit EnvironmentIni(const EnvManager& env);

  // ".../KestrelT.ini", or empty when the data folder does not exist.
  std::string Path() const;

  // HISTORY/SAVE_MAX: generations of database.dat examined and kept. A
  // missing key is written as 1 and 1 is given; a stored value is given as
  // it is (below 1: no check and no copies).
  int LoadSaveMax() const;
  int SaveSaveMax(int generations) const;

  // MAINFRAMEINFO: the main window rectangle; a missing key or a stored 0
  // gives the default (20, 20, 790, 500).
  struct Rect {
    int left = 20, top = 20, right = 790, bottom = 500;
  };
  // 1 with *rect read (defaults where missing), 0 (defaults) when Path() is
  // empty.
  int LoadFrameRect(Rect* rect) const;
  // 1 when all four keys were written, else 0.
  int SaveFrameRect(int left, int top, int right, int bottom) const;

  // MAINWINDOWINFO: mail-list column widths. Layout 1 (normal): MAILIDW,
  // TITLEW, ADDRESSW, MAILTYPEW, STATEW, RESERVEDATEW, ENTRYDATEW,
  // RENEWALDATEW; layout 2 (report): MAILIDW, TITLEW, SENTALLW, SENTERRORW,
  // SENTOPENW, OPENRATEW; layout 0: nothing.
  static std::vector<std::string> MailColumnKeys(int layout);
  // The width of `key`: the stored value when 1 .. 2000, else its default;
  // 100 for a key that is not one of the above.
  int LoadMailColumn(const char* key) const;
  // Writes the widths of the layout's columns in the order of
  // MailColumnKeys; 1 all written, 0 otherwise (layout 0, a short list, a
  // failed write).
  int SaveMailColumns(int layout, const std::vector<int>& widths) const;

  // COLUMNVIEW ("Y"/"N") and COLUMNWIDTH of customer element `index`.
  // 1 with *value; for an index outside 0 .. 55, 0 with "Y" / "100".
  static constexpr const char* kColumnView = "COLUMNVIEW";
  static constexpr const char* kColumnWidth = "COLUMNWIDTH";
  int LoadColumnSetting(int index, const char* section, std::string* value) const;
  bool LoadColumnShown(int index) const;   // COLUMNVIEW is "Y"
  int LoadColumnWidth(int index) const;    // COLUMNWIDTH as a number
  // Writes both keys for all 56 elements (missing entries of the vectors
  // take their defaults); 1 all written, else 0.
  int SaveColumnSettings(const std::vector<bool>& shown, const std::vector<int>& widths) const;
  static bool DefaultColumnShown(int index);
  static int DefaultColumnWidth(int index);

  // ADDRESSLISTINFO (EXTRACTIDW, EXTRACTNAMEW, RENEWALDATEW: 50, 100, 140)
  // and HISTORYLISTINFO (STATEW, RETRYNUM, OPENFLAG, LASTUPDATE: 70, 70, 70,
  // 140). A missing key gives its default; an unknown key 100.
  int LoadAddressListColumn(const char* key) const;
  int SaveAddressListColumn(const char* key, int width) const;
  int LoadHistoryListColumn(const char* key) const;
  int SaveHistoryListColumn(const char* key, int width) const;

  // MAILFONTINFO: the text-mail editor's font. A face name of 32 bytes or
  // more makes all five values their defaults (-12, 400, 0, 128,
  // "ＭＳ Ｐゴシック") and rewrites them.
  struct MailFont {
    int height = -12;
    int weight = 400;
    int italic = 0;
    int charset = 128;
    std::string face;  // Shift-JIS
  };
  static MailFont DefaultMailFont();
  MailFont LoadMailFont() const;
  int SaveMailFont(const MailFont& font) const;

  // POPINFO / SMTPINFO time-outs in milliseconds (POP 90000 and 90000,
  // SMTP 60000 and 60000) and SMTPINFO/SENDMAIL_DELAY (0). Each value is
  // accepted when it is 1 to 9 digits, else the default is used; the value
  // used is written back.
  enum Protocol { POP = 0, SMTP = 1 };
  void LoadTimeouts(Protocol protocol, int* before_connect, int* connected) const;
  int LoadSendDelay() const;

  // POPINFO/LAST_UID: the UIDL of the last message the receive run left
  // behind; empty when none.
  std::string LoadLastUid() const;
  int SaveLastUid(const std::string& uid) const;

  // SMTPINFO/LIST_UNSUBSCRIBE ("Y" adds the List-Unsubscribe header to
  // every mail sent; missing means off, so environments made before the
  // setting existed send what they always sent) and
  // SMTPINFO/LIST_UNSUBSCRIBE_URL (the unsubscribe page's URL template,
  // empty for none). The save writes both; 1 written, else 0.
  bool LoadListUnsubscribe() const;
  std::string LoadListUnsubscribeUrl() const;
  int SaveListUnsubscribe(bool on, const std::string& url_template) const;
  // SMTPINFO/LIST_UNSUBSCRIBE_KEY: the environment's secret key for the
  // unsubscribe tokens (32 random bytes, stored as hex). With `create` a
  // missing or unusable key is made and stored; empty when there is none
  // (or it could not be stored: a key nobody kept would make tokens that
  // never verify).
  std::string LoadUnsubscribeKey(bool create) const;

 private:
  int ReadDigits(const char* section, const char* key, int def) const;
  int ReadInt(const char* section, const char* key, int def) const;
  int WriteInt(const char* section, const char* key, int value) const;

  std::string dir_;  // with its trailing '/'
};
