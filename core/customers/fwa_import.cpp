// Import of a Fudemame (筆まめ) address book. The address book format is
// the converter's business: the outside program turns it into a CSV file,
// whose cards are imported here like the lines of a CSV import.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "customers/customer_import_state.h"
#include "customers/database_edit.h"
#include "customers/element_rules.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "storage/address_utils.h"
#include "storage/csv_read.h"
#include "storage/date_utils.h"
#include "storage/env_manager.h"
#include "storage/text_checks.h"
#include "storage/text_utils.h"

namespace {

// Only fills the status text shown while the address book is converted.
constexpr char kProductName[] = "Lorwen";

// The log is read in a text editor: its lines end in CR LF like every other
// text file of the system.
class ImportLog {
 public:
  // Opened in binary mode, so Write adds the CR before each LF itself and nothing converts it
  // again.
  explicit ImportLog(const std::string& path) : fp_(Fs().Open(path.c_str(), "wb")) {}
  ~ImportLog() {
    if (fp_ != nullptr) Fs().Close(fp_);
  }
  bool ok() const { return fp_ != nullptr; }
  void Write(const std::string& text) {
    if (fp_ == nullptr) return;
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
      if (c == '\n') out.push_back('\r');
      out.push_back(c);
    }
    Fs().Write(fp_, out.data(), out.size());
  }

 private:
  FILE* fp_;
};

std::string Format(const char* format, const std::string& a) {
  // The format holds one %s: room for its own text, the argument and 64 bytes to spare.
  std::vector<char> buf(a.size() + std::char_traits<char>::length(format) + 64);
  std::snprintf(buf.data(), buf.size(), format, a.c_str());
  return buf.data();
}

std::string NowText() { return DateTime::Now().ToString(); }

// The converter's column names, in the order the card is read.
enum FwaColumn {
  kColNo,
  kColEMail,
  kColName,
  kColKana,
  kColCompany,
  kColPost,
  kColBirthday,
  kColZip,
  kColAddress,
  kColTel,
  kColFax,
  kColPortable,
  kColSex,
  kColCount
};

const char* const kColumnNames[kColCount] = {
    "No.", "e-mail", "氏名", "ﾌﾘｶﾞﾅ", "会社名", "部署名１", "誕生日",
    "〒", "住所１", "TEL.", "TEL.2:FAX.", "TEL.3:携帯", "性別",
};

// The list ends with a pair of null pointers; CR and LF are removed so that a card's text stays on
// one line.
CodeConvertStruct kCardReplacements[] = {
    {"㈱", "(株)"}, {"㈲", "(有)"}, {"㈹", "(代)"}, {"\r", ""}, {"\n", ""}, {nullptr, nullptr},
};

// A text column formatted for mail and tested for characters that do not
// travel (machine-dependent and broken ones). Adds the reason to `reasons`
// when any are found.
std::string CheckedText(const std::string& raw, const char* label, std::string* reasons) {
  std::string text;
  vel_format_string4mail(raw, text, kCardReplacements);
  int noHalfKana = 1;
  int noMachineDependent = 1;
  int noExternal = 1;
  std::vector<std::string> found;
  // The three flags set to 1 are passed to the check; any code other than 1, or any character
  // found, records a reason, with the found characters joined in the text.
  if (CheckMailBodyCharacterCode(text.c_str(), noHalfKana, noMachineDependent, noExternal, found) !=
          1 ||
      !found.empty()) {
    std::string chars;
    for (const auto& f : found) chars += f;
    *reasons += std::string(label) + "に機種依存文字「" + chars + "」が含まれている、";
  }
  return text;
}

}  // namespace

// Converts the address book into a temporary CSV through the outside program, then imports each
// card through the shared ImportState, writing a log of counts and faulty cards. Out-parameters
// may be null.
int CDatabaseEdit::ImportDBfromFWAFile(std::string fwaPath, std::string converterPath,
                                       std::string logPath, int* imported, int* faulty,
                                       int* current, std::string* status) {
  Lock lock(*this);
  int importedCount = 0;
  int faultyCount = 0;
  // The counts are cleared before any early return, so callers never see the values of an earlier
  // run.
  if (imported != nullptr) *imported = 0;
  if (faulty != nullptr) *faulty = 0;
  if (current != nullptr) *current = 0;
  const int ready = CheckEnvAndOptions();
  // These failures return before the log is opened, so no log is written for them.
  if (ready != 0) return ready;
  ImportState state;
  std::vector<DB_Element_Info> info;
  const bool infoOk = ReadElementInfo(info) >= 0;
  if (infoOk) {
    // Element types are filled in only when the descriptions were read; the failure itself is
    // reported through finish after the log is open.
    for (const auto& i : info) state.types[i.element] = i.type;
  }

  ImportLog log(logPath);
  if (!log.ok()) {
    itsErrMsg.SetErr(10602);
    return -50;
  }
  log.Write("○インポート開始日時\n" + NowText() + "\n\n");
  log.Write(Format("○インポート対象筆まめ住所録ファイル\n%s\n\n", fwaPath));

  std::string faultText;
  // Ends the import: the closing sections of the log, then the result.
  auto finish = [&](int result, const std::string& reason) {
    log.Write("○データエラーお客様\n" + faultText);
    log.Write("○インポート終了ステータス\n");
    char counts[128];
    std::snprintf(counts, sizeof counts, "%d件(及びデータエラー%d件)をインポートして、\n",
                  importedCount, faultyCount);
    if (result == 0) {
      log.Write(std::string("インポートは") + counts + "正常終了しました。\n\n");
    } else {
      log.Write(std::string("インポートは") + counts + "異常終了しました。\n理由[" + reason +
                "]\n\n");
      itsErrMsg.SetErr(10602);
    }
    log.Write("○インポート終了日時\n" + NowText() + "\n\n");
    if (imported != nullptr) *imported = importedCount;
    if (faulty != nullptr) *faulty = faultyCount;
    return result;
  };

  if (status != nullptr) *status = Format("筆まめの住所録を%s形式に変換中です", kProductName);
  if (!infoOk) return finish(-51, "システム設定データの取得に失敗しました。");
  // The sex column is stored into extra attribute A as text, so that attribute must be of text
  // type.
  if (state.types[kElementExtraA] != kElementTypeText) {
    return finish(-51, "拡張属性の項目Aが文字列型ではありません。");
  }

  const std::string tempPath = itsEnv->GetEnvRoot() + itsEnv->GetEnvName() + "/fwaimport.tmp";
  Fs().Remove(tempPath.c_str());  // a leftover of an earlier run is no output of this one
  const char* kParseFailed = "筆まめ住所録ファイルの解析に失敗しました。";
  // Paths are quoted so that spaces in them survive the command line.
  const std::string commandLine = "\"" + converterPath + "\" \"" + fwaPath + "\" \"/d:" + tempPath +
                                  "\" /Import /r:100000000";
  int exitCode = -1;
  // A failed launch and a non-zero exit code both count as a parse failure, and any partial output
  // is removed.
  if (RunProcess(commandLine.c_str(), &exitCode) != 0 || exitCode != 0) {
    Fs().Remove(tempPath.c_str());
    return finish(-52, kParseFailed);
  }

  CsvRead reader;
  if (reader.OpenFile(tempPath.c_str()) != 1) {
    Fs().Remove(tempPath.c_str());
    return finish(-53, kParseFailed);
  }
  // From here on, each exit must close the reader before removing the file it reads.
  auto closeAndRemove = [&]() {
    reader.CloseFile();
    Fs().Remove(tempPath.c_str());
  };
  // The first line is the converter's own; the second names the columns.
  int columns[kColCount];
  for (int& c : columns) c = -1;
  // The first line only needs to be readable; the second must hold at least one field, the column
  // names.
  if (reader.ReadLine() < 0 || reader.ReadLine() <= 0) {
    closeAndRemove();
    return finish(-53, kParseFailed);
  }
  for (int i = 0; i < reader.GetElementsNumber(); ++i) {
    for (int k = 0; k < kColCount; ++k) {
      // The first column with a given name wins; names that are absent stay -1 and read as empty.
      if (columns[k] < 0 && std::string(reader.GetData(i)) == kColumnNames[k]) columns[k] = i;
    }
  }
  // Only the e-mail column is required; the others are optional.
  if (columns[kColEMail] < 0) {
    closeAndRemove();
    return finish(-53, kParseFailed);
  }

  if (status != nullptr) *status = "インポートを開始します";
  // Gives the progress window time to show the text before the cards run.
  std::this_thread::sleep_for(std::chrono::seconds(1));

  // EndImport runs even when BeginImport failed, ahead of finish.
  if (BeginImport(state) < 0) {
    closeAndRemove();
    EndImport(state);
    return finish(-42, "新規個人情報IDの取得に失敗しました。");
  }
  BuildAddressSet(state);

  int result = 0;
  int card = 0;
  for (;;) {
    int n = reader.ReadLine();
    if (n < 0) break;
    // A line with no fields that is blank is skipped without counting as a card; any other line
    // with no fields counts as a card that is faulty.
    if (n == 0 && reader.GetLine()[0] == '\0') continue;  // a blank line is no card
    ++card;
    if (current != nullptr) *current = card;
    auto column = [&](FwaColumn k) -> std::string {
      const char* v = columns[k] >= 0 ? reader.GetData(columns[k]) : nullptr;
      return v != nullptr ? v : "";
    };
    // A malformed line has no card number, so its log entry shows it empty.
    const std::string number = n > 0 ? column(kColNo) : std::string();
    std::string reasons;
    if (n == 0) reasons = "データの形式が不正な、";

    std::vector<std::string>& rec = state.record;
    rec.assign(kCustomerElementNumber, std::string());
    // Each card starts as a new record with both mail consents "Y" and the same time as its entry
    // and update date.
    rec[kElementDMOK] = "Y";
    rec[kElementOtherMailOK] = "Y";
    const std::string now = NowText();
    rec[kElementEntryDate] = now;
    rec[kElementUpdateDate] = now;
    if (n > 0) {
      const std::string email = column(kColEMail);
      if (email.empty()) {
        reasons += "[e-mail]にメールアドレスが設定されていない、";
      } else if (MailAddressChecker(email.c_str()) != 1) {
        reasons += "[e-mail]に不正なメールアドレスが設定されている、";
      }
      rec[kElementEMail] = email;
      rec[kElementNameSei] = CheckedText(column(kColName), "[氏名]", &reasons);
      rec[kElementKanaSei] = CheckedText(column(kColKana), "[ﾌﾘｶﾞﾅ]", &reasons);
      rec[kElementCompany] = CheckedText(column(kColCompany), "[会社名]", &reasons);
      rec[kElementPost] = CheckedText(column(kColPost), "[部署名１]", &reasons);
      const std::string birthday = column(kColBirthday);
      if (!birthday.empty()) {
        // An empty birthday stays empty rather than becoming 1900/01/01.
        char out[32] = {0};
        ReFormat_DateData(birthday.c_str(), out, 0);
        // ReFormat_DateData's output is cut to 19 characters.
        rec[kElementBirthday] = std::string(out).substr(0, 19);
      }
      std::string code;
      vel_format_codenumber(column(kColZip), code);
      vel_divide_zipcode(code, rec[kElementZip1], rec[kElementZip2]);
      const std::string address = CheckedText(column(kColAddress), "[住所１]", &reasons);
      vel_divide_address(address, rec[kElementPrefecture], rec[kElementAddress1]);
      vel_format_codenumber(column(kColTel), rec[kElementPhone2]);
      vel_format_codenumber(column(kColFax), rec[kElementFax2]);
      vel_format_codenumber(column(kColPortable), rec[kElementPortable2]);
      rec[kElementExtraA] = CheckedText(column(kColSex), "[性別]", &reasons);
      // Whatever the converter wrote, nothing unclean reaches the table.
      for (const auto& field : rec) {
        // One unclean field is enough; an earlier, more exact reason is not overwritten.
        if (!IsCleanSjisText(field.data(), field.size())) {
          if (reasons.empty()) reasons = "データの形式が不正な、";
          break;
        }
      }
    }
    if (!reasons.empty()) {
      ++faultyCount;
      if (faulty != nullptr) *faulty = faultyCount;
      // Faulty cards are collected and written only when finish runs; import goes on with the next
      // card.
      faultText += "ｶｰﾄﾞNo." + number + "のお客様は、" + reasons + "ためインポート出来ませんでした。\n";
      continue;
    }
    // The address is passed lower-cased, matching the keys of the address set that BuildAddressSet
    // filled.
    int r = ImportRecord(state, SjisToLower(rec[kElementEMail]));
    if (r < 0) {
      // A failed record stops the whole import; cards already imported stay counted.
      result = -42;
      break;
    }
    ++importedCount;
    if (imported != nullptr) *imported = importedCount;
  }
  closeAndRemove();
  EndImport(state);
  // The reader is closed and the temporary file removed before the closing log, whether the loop
  // ended normally or with -42.
  if (result < 0) return finish(-42, "新規個人情報IDの取得に失敗しました。");
  return finish(0, "");
}
