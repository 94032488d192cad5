/*
 * Turns the customers of one mode into fixed 44-field CSV lines and writes them through an
 * AtomicFile. SnapshotCustomers first copies every field into memory. ExportCustomers writes those
 * rows with progress, in the chosen encoding and quoting. RunCustomerExport wraps that with the
 * refusal while a cycle runs, the confirmation, the file choice and the outcome message. Every
 * failure of ExportCustomers comes back as -1, and it reaches Commit only after all rows were
 * written.
 */
#include "shell/customer_export.h"

#include "customers/database_edit.h"
#include "platform/file_system.h"
#include "platform/text_codec.h"
#include "platform/user_prompt.h"
#include "shell/progress_sink.h"
#include "storage/csv_write.h"

namespace {

// Customer elements in the order of the file's 44 fields.
std::vector<int> ExportElements() {
  std::vector<int> e;
  // 22 basic elements (0-21), then 20 from 28-47, then 54 and 55: 44 in all. Elements 22-27 and
  // 48-53 are not exported.
  for (int i = 0; i <= 21; ++i) e.push_back(i);
  for (int i = 28; i <= 47; ++i) e.push_back(i);
  e.push_back(54);
  e.push_back(55);
  return e;
}

const char* ConfirmText(int mode) {
  switch (mode) {
    case EXPORT_LIVE:
      return "削除済みを除く個人情報を決められた形式のファイルにエクスポートします\r\nよろしいですか？";
    case EXPORT_DELETED:
      return "削除済みの個人情報のみを決められた形式のファイルにエクスポートします\r\nよろしいですか？";
    default:
      return "削除済みを含むすべての個人情報を決められた形式のファイルにエクスポートします\r\nよろしいですか？";
  }
}

}  // namespace

std::string SpreadsheetSafeValue(const std::string& value) {
  if (value.empty()) return value;
  // Only the first byte is tested, so "03-1234-5678" stays as it is. A value already starting with
  // a single quote gets no second one. Shift-JIS lead bytes are never one of these ASCII
  // characters.
  switch (value[0]) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
      return "'" + value;
    default:
      return value;
  }
}

bool SnapshotCustomers(CDatabaseEdit& db, int mode, std::vector<std::vector<std::string>>* rows) {
  rows->clear();
  if (mode < EXPORT_LIVE || mode > EXPORT_ALL) return false;
  // The lock covers the ID list and every field read, so all rows come from one state of the
  // table. An unknown mode returns before taking it, with rows left empty.
  CustomerTableLock lock;
  std::vector<int> ids;
  if (mode == EXPORT_LIVE) {
    db.GetDBIDWithoutDelete(ids);
  } else if (mode == EXPORT_DELETED) {
    db.GetDeleteCustomerList(ids);
  } else {
    db.GetDBIDALL(ids);
  }
  const std::vector<int> elements = ExportElements();
  rows->reserve(ids.size());
  for (int id : ids) {
    std::vector<std::string> row(elements.size());
    for (size_t i = 0; i < elements.size(); ++i) db.GetOneCustomerDataPinPoint(row[i], elements[i], id);
    rows->push_back(std::move(row));
  }
  return true;
}

int ExportCustomers(CDatabaseEdit& db, int mode, const std::string& path, ProgressSink* progress,
                    const CustomerExportOptions& options) {
  if (progress != nullptr) {
    progress->SetLine(0, "しばらくお待ちください");
    progress->SetLine(1, "件数により時間がかかる場合があります");
    progress->SetLine(2, "CSVファイルを書き出しています");
  }
  std::vector<std::vector<std::string>> rows;
  if (!SnapshotCustomers(db, mode, &rows)) return -1;
  // The range is the number of rows, so SetValue(r + 1) reaches the end after the last row.
  if (progress != nullptr) progress->SetRange(0, static_cast<int64_t>(rows.size()));

  const bool utf8 = options.encoding == EXPORT_ENCODING_UTF8_BOM;
  AtomicFile file(path.c_str());
  CsvWrite out;
  FILE* fp = file.Open();
  // A null result, as when the file could not be opened, ends the export before anything is
  // written.
  if (out.SetFp(fp) == nullptr) return -1;
  // The lines are composed in Shift-JIS; for UTF-8 each one is converted
  // whole and written after the byte-order mark.
  if (utf8 && Fs().Write(fp, "\xEF\xBB\xBF", 3) != 3) {
    out.DetachFp();
    return -1;
  }
  std::string converted;
  for (size_t r = 0; r < rows.size(); ++r) {
    // Clears the previous row's fields before this row's are added.
    out.BufferEmpty();
    for (const std::string& field : rows[r]) {
      out.SetData(options.spreadsheet_safe ? SpreadsheetSafeValue(field) : field);
    }
    bool written;
    if (utf8) {
      // Never a '?' for a byte that does not convert: the export fails.
      written = Utf8FromSjisStrict(std::string(out.GetLine()) + "\r\n", &converted) &&
                Fs().Write(fp, converted.data(), converted.size()) == converted.size();
    } else {
      written = out.WriteLine() >= 0;
    }
    if (!written) {
      out.DetachFp();
      return -1;  // the AtomicFile drops the temporary file
    }
    if (progress != nullptr) progress->SetValue(static_cast<int64_t>(r + 1));
  }
  // Every return after SetFp detaches the pointer first, so the writer no longer holds it when the
  // AtomicFile commits or drops the file.
  out.DetachFp();
  if (file.Commit() != 0) return -1;
  // Zero customers is a success: the file then holds nothing, or only the byte-order mark in
  // UTF-8.
  return static_cast<int>(rows.size());
}

int RunCustomerExport(CDatabaseEdit& db, int mode, std::string path, bool cycle_running,
                      UserPrompt& prompts, ProgressSink* progress, const CustomerExportOptions& options) {
  if (cycle_running) {
    prompts.MessageBox(
        "送受信中にエクスポートを行なう事は出来ません。\r\n送受信の終了後に再度ｴｸｽﾎﾟｰﾄを実行してくだ"
        "さい。",
        "エクスポート準備に失敗", MB_OK | MB_ICONWARNING);
    return 0;
  }
  // An unknown mode returns 0 without any message; the cycle check comes first.
  if (mode < EXPORT_LIVE || mode > EXPORT_ALL) return 0;
  if (prompts.MessageBox(ConfirmText(mode), "個人情報ｴｸｽﾎﾟｰﾄの確認",
                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
    return 0;
  }
  if (path.empty()) {
    FileChoice choice;
    choice.save = true;
    choice.filter = "CSVデータ(*.csv)|*.csv|テキスト(*.txt)|*.txt|全て(*.*)|*.*||";
    choice.defaultExtension = "csv";
    choice.initialPath = "*.csv";
    // A cancelled dialog leaves `path` empty, which the next check reports.
    if (prompts.ChooseFile(&choice) == IDOK) path = choice.path;
  }
  if (path.empty()) {
    prompts.MessageBox(
        "CSVファイルが指定されませんでしたので\r\nエクスポートをキャンセルしました",
        "エクスポート中止", MB_OK | MB_ICONINFORMATION);
    return 0;
  }
  // Only a negative count is a failure, so an empty export still ends with the completion message
  // and 1.
  if (ExportCustomers(db, mode, path, progress, options) < 0) {
    prompts.MessageBox("何らかの原因でエクスポートに失敗しました", "ｴｸｽﾎﾟｰﾄ失敗",
                       MB_OK | MB_ICONWARNING);
    return -1;
  }
  prompts.MessageBox("エクスポートが完了しました", "ｴｸｽﾎﾟｰﾄ完了", MB_OK | MB_ICONINFORMATION);
  return 1;
}
