#include "shell/customer_import_service.h"

#include <cstdio>
#include <cstring>

#include "customers/database_edit.h"
#include "platform/file_system.h"
#include "platform/user_prompt.h"
#include "storage/env_manager.h"
#include "storage/file_history.h"
#include "storage/sequencer.h"

namespace {

std::string DataFolder(EnvManager* env) { return env->GetEnvRoot() + env->GetEnvName(); }

// Writes to `copy` what the import reads: the given text, or the file
// without its first line (the column names), copied piece by piece so that a
// large file is never held whole. False when the file cannot be read or the
// copy cannot be written.
bool WriteImportCopy(const CustomerImportRequest& request, const std::string& copy) {
  if (request.has_text) {
    std::string contents = request.text;
    if (request.skip_first) {
      const size_t lf = contents.find('\n');
      contents = lf == std::string::npos ? std::string() : contents.substr(lf + 1);
    }
    return WriteFileAtomically(copy.c_str(), contents) == 0;
  }
  FILE* in = Fs().Open(request.path.c_str(), "rb");
  if (in == nullptr) return false;
  FILE* out = Fs().Open(copy.c_str(), "wb");
  if (out == nullptr) {
    Fs().Close(in);
    return false;
  }
  bool in_first_line = true;
  bool ok = true;
  char buf[65536];
  size_t n;
  while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0) {
    const char* from = buf;
    if (in_first_line) {
      const char* lf = static_cast<const char*>(std::memchr(buf, '\n', n));
      if (lf == nullptr) continue;
      in_first_line = false;
      from = lf + 1;
    }
    const size_t rest = static_cast<size_t>(buf + n - from);
    ok = std::fwrite(from, 1, rest, out) == rest;
  }
  ok = ok && std::ferror(in) == 0;
  Fs().Close(in);
  ok = Fs().Close(out) == 0 && ok;
  return ok;
}

}  // namespace

void SyncCustomerCounter(CDatabaseEdit& db, EnvManager* env) {
  Sequencer seq;
  if (env != nullptr && seq.SetEnvManager(env) && seq.SetSeqType(SEQ_DB)) {
    seq.SetValue(db.GetMaxDBID() + 1);
  }
}

void RenewCustomerGenerations(EnvManager* env, int generations) {
  if (env == nullptr || generations < 1) return;
  CFileHistory history;
  history.SetHistoryNum(generations);
  if (history.SetSaveDirPath(DataFolder(env) + "/DB/", 0) != 0) return;
  if (history.SetTargetFileName(DataFolder(env) + "/DB/database.dat") != 0) return;
  // Each copy moves the older ones up by one, so after `generations` copies
  // every kept generation is the current file.
  for (int i = 0; i < generations; ++i) history.ExecuteCopy();
}

int ImportCustomers(CDatabaseEdit& db, EnvManager* env, const CustomerImportRequest& request,
                    UserPrompt& prompts, CustomerImportOutcome* outcome) {
  const char* kCaption = "個人情報のインポート";
  if (env == nullptr) return IMPORT_FAILED;
  if (request.replace &&
      prompts.MessageBox("現在の個人情報をすべて削除し、ファイルの内容で置き換えます\r\n"
                         "削除した個人情報は元に戻せません\r\n"
                         "置き換えた個人情報には新しい個人情報IDが付くため、\r\n"
                         "送信待ちのメールは今の宛先に送信されなくなります\r\n"
                         "よろしいですか？",
                         "個人情報の置き換え", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) {
    return IMPORT_CANCELLED;
  }

  // The encoding is decided on the file itself: a copy without the first
  // line has lost the byte-order mark.
  outcome->guess = EncodingGuess();
  const int encoding = request.has_text
                           ? IMPORT_ENCODING_SJIS
                           : ResolveImportEncoding(request.path, request.encoding, &outcome->guess);

  std::string source = request.path;
  const std::string copy = DataFolder(env) + "/import.tmp";
  const bool through_copy = request.skip_first || request.has_text;
  if (through_copy) {
    if (!WriteImportCopy(request, copy)) {
      prompts.MessageBox("対象のファイルをオープンできませんでした", kCaption, MB_OK | MB_ICONWARNING);
      return IMPORT_FAILED;
    }
    source = copy;
  }

  std::vector<int> assignment = request.assignment;
  assignment.resize(kCustomerElementNumber, -1);
  int imported = 0;
  outcome->faulty_line_numbers.clear();
  outcome->faulty_lines.clear();
  const int result = db.ImportDBfromFile(source, request.separators, request.quote, assignment,
                                         request.replace ? 0 : 1,
                                         request.running_count != nullptr ? request.running_count : &imported,
                                         outcome->faulty_line_numbers, outcome->faulty_lines, encoding);
  if (through_copy) Fs().Remove(copy.c_str());
  if (request.skip_first) {
    for (int& n : outcome->faulty_line_numbers) ++n;
  }
  if (request.running_count != nullptr) imported = *request.running_count;
  outcome->imported = imported;
  if (result < 0) {
    // What the import changed in memory must not reach the file: load it again.
    std::string text = db.GetErrMsg().GetLastMsg();
    db.SetDBFromFile();
    prompts.MessageBox(text.c_str(), kCaption, MB_OK | MB_ICONWARNING);
    return IMPORT_FAILED;
  }
  if (db.WriteFromMemoryToFile() < 0) {
    std::string text = db.GetErrMsg().GetLastMsg();
    db.SetDBFromFile();
    prompts.MessageBox(text.c_str(), kCaption, MB_OK | MB_ICONWARNING);
    return IMPORT_FAILED;
  }
  SyncCustomerCounter(db, env);
  if (request.replace) RenewCustomerGenerations(env, request.generations);
  return IMPORT_DONE;
}
