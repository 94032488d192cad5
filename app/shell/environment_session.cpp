/*
 * Opens, closes and switches the one environment of the process. Open closes any open environment
 * and runs Impl::OpenSteps, which builds the environment's objects in order: the EnvManager, the
 * lock file, EnvironmentIni, SystemOption (rebuilt when damaged), CDatabaseEdit (with an offer to
 * restore from a generation and an integrity check), and MailListViewer, and then checks the
 * version and updates the recent list. When a step fails, the user is told there, and Open
 * destroys everything made so far. Close and Switch refuse while the monitored cycle state is 1 to
 * 4; Close saves a dirty customer database before Impl::Destroy drops the objects in reverse order
 * and releases the lock.
 */
#include "shell/environment_session.h"

#include <cstdio>
#include <string>

#include "customers/database_edit.h"
#include "mailstore/mail_list_viewer.h"
#include "mailstore/mail_state.h"
#include "platform/exclusive_file.h"
#include "platform/file_system.h"
#include "platform/user_prompt.h"
#include "shell/clock.h"
#include "shell/customer_check.h"
#include "shell/environment_ini.h"
#include "shell/keep_aside.h"
#include "shell/program_ini.h"
#include "shell/progress_sink.h"
#include "shell/prompts.h"
#include "shell/version_check.h"
#include "storage/env_manager.h"
#include "storage/sequencer.h"
#include "storage/system_option.h"

namespace {

const char kProduct[] = "Lorwen";
const char kWait1[] = "しばらくお待ちください";
const char kWait2[] = "件数により時間がかかる場合があります";

// Only the first "%s" is replaced, with no other formatting, so a text without "%s" comes back
// unchanged.
std::string Printf(const char* format, const std::string& a) {
  std::string out(format);
  size_t at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, a);
  return out;
}

// The marker path rebuilt from its directory and base name: one trailing
// separator of the directory dropped, the extension ".env".
std::string NormaliseMarker(const std::string& marker) {
  // Only the last dot of the file name ends the base. For example, "/data//Shop.old" gives dir
  // "/data//", then "/data/" once one separator is dropped, and the result is
  // "/data/Shop.old.env"; a bare "Shop" gives "Shop.env".
  size_t slash = marker.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : marker.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? marker : marker.substr(slash + 1);
  size_t dot = file.rfind('.');
  std::string base = dot == std::string::npos ? file : file.substr(0, dot);
  // The size check keeps a root "/" from being emptied, and only one of several doubled separators
  // is dropped.
  if (dir.size() > 1 && dir[dir.size() - 2] == '/') dir.pop_back();
  if (dir.empty()) return base + ".env";
  return dir + base + ".env";
}

// Used when Open is given no sink, so every step can call SetLine without checking for null.
class NullProgress : public ProgressSink {};

}  // namespace

struct EnvironmentSession::Impl {
  Impl(Prompts& p, ProgramIni& ini) : prompts(p), program_ini(ini) {}

  Prompts& prompts;
  ProgramIni& program_ini;
  // Left empty, CommState gives 0, and no cycle is ever seen as running.
  std::function<int()> comm_state;
  std::function<void(EnvironmentSession&)> recovery;

  // The objects of the open environment, in the order of creation.
  std::unique_ptr<EnvManager> env;
  std::unique_ptr<SystemOption> options;
  std::unique_ptr<CDatabaseEdit> db;
  std::unique_ptr<MailListViewer> mails;
  std::unique_ptr<EnvironmentIni> env_ini;
  // Held only by an exclusive open; Destroy releases it after every object is gone.
  ExclusiveFile lock;
  // Set only at the last step of a successful open, so IsOpen stays false through the whole open
  // sequence.
  std::string marker;
  bool read_only = false;

  int Box(const std::string& text, const char* caption, unsigned type) {
    return prompts.MessageBox(text.c_str(), caption, type);
  }

  // 0 means idle; Close and CanChangeEnvironment treat 1 to 4 as a running cycle.
  int CommState() const { return comm_state ? comm_state() : 0; }

  // Destroys the objects in the reverse order of creation and lets the
  // environment go.
  void Destroy() {
    // The reverse of the creation order in OpenSteps, so no object outlives one that it was given.
    mails.reset();
    db.reset();
    options.reset();
    env_ini.reset();
    env.reset();
    lock.Close();
    marker.clear();
    read_only = false;
  }

  int OpenSteps(const std::string& marker_path, ProgressSink& progress, OpenMode mode);
  int LoadOptions(ProgressSink& progress);
  int LoadCustomers(ProgressSink& progress);
  int OfferGenerationRestore(int load_result);
  void MarkInterruptedSends();
};

namespace {

// All three lines are always set, so text left over from an earlier step is cleared.
void Lines(ProgressSink& p, const char* a, const char* b = "", const char* c = "") {
  p.SetLine(0, a);
  p.SetLine(1, b);
  p.SetLine(2, c);
}

}  // namespace

int EnvironmentSession::Impl::OpenSteps(const std::string& marker_path, ProgressSink& progress,
                                        OpenMode mode) {
  // Set before any step runs, because LoadOptions, LoadCustomers and the write steps below all
  // read it.
  read_only = mode == OPEN_READ_ONLY;

  // 1. The environment.
  Lines(progress, "環境情報を読み込んでいます");
  env.reset(new EnvManager());
  const std::string path = NormaliseMarker(marker_path);
  int r = env->SetEnvVariable(path.c_str());
  if (r < 0) {
    char text[512];
    // The negative code follows "0001" directly; for example, r = -3 shows "0001-3".
    std::snprintf(text, sizeof text,
                  "%s\r\nこの環境のデータは不完全です\r\n環境の読み込みに失敗しました\r\n[エラーコード:0001%d]",
                  marker_path.c_str(), r);
    Box(text, "環境読み込み異常", MB_ICONWARNING);
    return 0;
  }
  const std::string data_dir = env->GetEnvRoot() + env->GetEnvName() + "/";
  if (!read_only) {
    // One process per environment: each holds whole tables in memory and
    // runs its own timer, so a second one would lose changes and send every
    // due mail twice.
    const std::string lock_path = data_dir + EnvironmentSession::kLockFileName;
    // A lock that another holder already has gives OPEN_IN_USE, which Open keeps in the recent
    // list; any other failure to open the lock file gives 0.
    if (lock.Open(lock_path.c_str(), false) != 0) {
      if (lock.WasHeld()) {
        Box(Printf("%s\r\nこの環境は他のプログラム（Lorwen または kestrel-cli）で使用中です\r\n"
                   "使用中のプログラムを終了してから、もう一度開いてください",
                   marker_path),
            "環境使用中", MB_ICONWARNING);
        return OPEN_IN_USE;
      }
      Box(Printf("%s\r\nこの環境のデータフォルダに書き込めません\r\n環境の読み込みに失敗しました", data_dir),
          "環境読み込み異常", MB_ICONWARNING);
      return 0;
    }
  }
  // Made before LoadCustomers, which reads the history count from it.
  env_ini.reset(new EnvironmentIni(data_dir));

  // 2. The system options.
  if (LoadOptions(progress) != 1) return 0;

  // 3. The customers.
  Lines(progress, kWait1, kWait2, "個人情報を読み込んでいます");
  if (LoadCustomers(progress) != 1) {
    // Shown also when the user declined the restore or the restore failed.
    Box("個人情報の読み込みに失敗しました\r\n[エラーコード:0003]", "個人情報読み込み異常", MB_ICONWARNING);
    return 0;
  }

  // 4. The mail list.
  Lines(progress, kWait1, kWait2, "メール一覧情報を読み込んでいます");
  mails.reset(new MailListViewer());
  if (mails->SetEnvManager(env.get()) != 1) {
    Box("メール一覧の読み込みに失敗しました\r\n[エラーコード:0004]", "メール一覧読み込み異常", MB_ICONWARNING);
    return 0;
  }
  // Only an exclusive open holds the lock that MarkInterruptedSends relies on.
  if (!read_only) MarkInterruptedSends();

  // 5. The network timer belongs to the engine; the front end makes it after
  // a successful open.
  Lines(progress, "ネットワークタイマーを読み込んでいます");

  // 6. The environment version.
  Lines(progress, "環境バージョンチェックをしています");
  if (!read_only) {
    // 1 means an upgrade took place and is reported, 0 means nothing to do, and any other value
    // fails the open.
    r = CheckEnvironmentVersion(options.get(), mails.get());
    if (r == 1) {
      Box("筆まめ対応の環境にバージョンアップしました", "環境のバージョンアップ", MB_ICONINFORMATION);
    } else if (r != 0) {
      Box("環境のバージョンアップに失敗しました[エラーコード:0005-01]", "環境 バージョンアップ異常", MB_ICONWARNING);
      return 0;
    }
  }

  // 7. The recent list.
  Lines(progress, Printf("%sを起動します", kProduct).c_str());
  // The normalised path becomes the marker, while the recent list keeps the path as given.
  marker = path;
  if (!read_only) {
    program_ini.AddRecent(marker_path);
    program_ini.SaveRecentList();
  }
  return 1;
}

int EnvironmentSession::Impl::LoadOptions(ProgressSink& progress) {
  Lines(progress, "システムオプションを読み込んでいます");
  options.reset(new SystemOption());
  options->SetEnvManager(env.get());
  int r = options->GetSODataFromFileToMemory();
  // Any result of 0 or more, or -2, counts as loaded; every other negative result leads to the
  // repair below.
  if (r >= 0 || r == -2) return 1;

  const std::string file = env->GetEnvRoot() + env->GetEnvName() + "/systemoption.dat";
  const char* failed_text =
      "システム設定ファイルに異常があるため読み込めません\r\n再構築を試みましたが、失敗しました\r\n"
      "ディスクが一杯でないか、ファイルの書き込み権限があるか\r\n等をご確認ください\r\n[エラーコード:0002]";
  // This probe open tells an unreadable file apart from a damaged one, and an unreadable file is
  // never replaced.
  if (FileExists(file.c_str())) {
    FILE* fp = Fs().Open(file.c_str(), "rb");
    if (fp == nullptr) {
      // The file is there but may not be read (permissions): the user's
      // servers and passwords are in it, so it is not replaced.
      Box(Printf("%s\r\nシステム設定ファイルを開けません\r\nファイルの読み取り権限をご確認ください\r\n[エラーコード:0002]", file),
          "システムオプションファイル異常", MB_ICONWARNING);
      return 0;
    }
    Fs().Close(fp);
  }
  // A read-only open never repairs, so the damage is only reported.
  if (read_only) {
    Box(failed_text, "システムオプションファイル異常", MB_ICONWARNING);
    return 0;
  }
  std::string kept;
  // The damaged file is moved aside first, and kept receives its new name; when that fails,
  // nothing is rebuilt.
  if (FileExists(file.c_str()) &&
      KeepDamagedFileAside(file, ProgramClock().Now(), &kept) != 0) {
    Box(failed_text, "システムオプションファイル異常", MB_ICONWARNING);
    return 0;
  }
  // 0 from the rebuild means success, and the options are read again. Otherwise r keeps its first
  // failing value, and the open fails below.
  if (env->MakeSystemOptionRenew(env->GetEnvName().c_str(), env->GetEnvRoot().c_str()) == 0) {
    r = options->GetSODataFromFileToMemory();
  }
  // The rebuilt file holds no earlier settings, so the user is told to set them again and where
  // the old file was kept.
  if (r >= 0 || r == -2) {
    std::string text =
        "システム設定ファイルに異常があるため読み込めません\r\n今までの設定を破棄して、新しくファイルを作り直します\r\n"
        "お手数ですが、もう一度設定をし直してください";
    if (!kept.empty()) text += "\r\n\r\n元のファイルは次の名前で残してあります\r\n" + kept;
    Box(text, "システムオプションファイル再構築", MB_ICONWARNING);
    return 1;
  }
  Box(failed_text, "システムオプションファイル異常", MB_ICONWARNING);
  return 0;
}

int EnvironmentSession::Impl::OfferGenerationRestore(int load_result) {
  // A missing or damaged database.dat beside kept generations: the newest
  // generation can bring the customers back, with the user's yes.
  if (read_only || (load_result != -4 && load_result != -5 && load_result != -99)) return 0;
  std::string newest;
  // Generations are probed from 1 upward, and the first that exists counts as the newest; at most
  // 999 are probed.
  for (int i = 1; i <= 999 && newest.empty(); ++i) {
    std::string g = CustomerGenerationPath(*env, i);
    if (FileExists(g.c_str())) newest = g;
  }
  if (newest.empty()) return 0;
  const std::string file = env->GetEnvRoot() + env->GetEnvName() + "/DB/database.dat";
  // A -4 with the file still present is treated as damage, so the file is kept aside rather than
  // overwritten.
  const bool missing = load_result == -4 && !FileExists(file.c_str());
  std::string question = file + (missing ? "\r\n個人情報ファイルが見つかりません" : "\r\n個人情報ファイルが壊れています") +
                         "\r\n最新のバックアップ\r\n" + newest + "\r\nから個人情報を復元しますか？";
  // The default button is No, so a quick Enter restores nothing.
  if (Box(question, "個人情報の復元", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) return 0;
  std::string kept;
  // A missing file has nothing to keep aside.
  if (!missing && KeepDamagedFileAside(file, ProgramClock().Now(), &kept) != 0) return 0;
  if (CopyFileContents(newest.c_str(), file.c_str()) != 0) return 0;
  // Reloads from the copied file, accepting -2 as LoadOptions does.
  int r = db->SetDBFromFile();
  if (r < 0 && r != -2) return 0;
  std::string done = newest + "\r\nから個人情報を復元しました";
  if (!kept.empty()) done += "\r\n\r\n壊れていたファイルは次の名前で残してあります\r\n" + kept;
  Box(done, "個人情報の復元", MB_ICONINFORMATION);
  return 1;
}

int EnvironmentSession::Impl::LoadCustomers(ProgressSink& progress) {
  db.reset(new CDatabaseEdit());
  db->SetSystemOption(options.get());
  db->SetEnvManager(env.get());  // loads the file; the result is in the error code
  int r = 0;
  // Only these three error codes count as failure; any other code leaves r at 0 and the load
  // stands.
  switch (db->GetErrMsg().GetLastCode()) {
    case 10201: r = -4; break;
    case 10203: r = -5; break;
    case 10999: r = -99; break;
    default: break;
  }
  if (r < 0 && OfferGenerationRestore(r) != 1) {
    // Dropping db leaves no half-loaded database for Destroy to meet.
    db.reset();
    return 0;
  }

  CustomerCheckReport report;
  if (!read_only) {
    int save_max = env_ini->LoadSaveMax();
    // A history count below 1 skips the check against the generations.
    if (save_max >= 1) {
      Lines(progress, kWait1, kWait2, "個人情報のデータの整合性をチェックしています");
      CheckCustomersAgainstGenerations(*env, *db, save_max, ProgramClock().Now(), &report);
    }
    Sequencer seq(env.get(), SEQ_DB);
    int max_id = db->GetMaxDBID();
    // The sequencer continues one past the highest id; for example, 41 gives 42, and a negative
    // result gives 0.
    seq.SetValue(max_id >= 0 ? max_id + 1 : 0);
  }
  if (report.pending) Box(report.text, report.caption.c_str(), MB_ICONINFORMATION);
  return 1;
}

void EnvironmentSession::Impl::MarkInterruptedSends() {
  // The lock is held, so no send of another process is live: a row still
  // "A" (sending) was left by a crash. "I" lets the cycle resume it.
  std::vector<int> ids;
  mails->GetMailIDArrayWithoutDelete(ids);
  bool changed = false;
  for (int id : ids) {
    if (mails->GetMailListElement(id, MAILLIST_STATE) == kMailStateSending) {
      // The call comes before "|| changed", so every sending row is rewritten even after the first
      // change.
      changed = mails->CorrectMailListPinPoint(kMailStateInterrupted, id, MAILLIST_STATE) == 1 || changed;
    }
  }
  // A single file write covers all the changed rows.
  if (changed) mails->WriteAllMailListToFile();
}

EnvironmentSession::EnvironmentSession(Prompts& prompts, ProgramIni& program_ini)
    : impl_(new Impl(prompts, program_ini)) {}

EnvironmentSession::~EnvironmentSession() {
  // No questions are asked and the result of the write is not checked; the database is written
  // whenever it exists.
  if (impl_->db) impl_->db->WriteFromMemoryToFile();
  impl_->Destroy();
}

int EnvironmentSession::Open(const std::string& marker_path, ProgressSink* progress, OpenMode mode) {
  // An open environment is closed without the waiting-mail question; a refused close gives 0 and
  // leaves it open.
  if (IsOpen() && Close(false) != 1) return 0;
  NullProgress none;
  ProgressSink& sink = progress != nullptr ? *progress : none;
  int r;
  try {
    // Only UserAbortException is caught; any other exception leaves Open with the objects made so
    // far.
    r = impl_->OpenSteps(marker_path, sink, mode);
  } catch (const UserAbortException&) {
    r = 0;  // a library constructor has told the user already
  }
  // The recovery step runs only after a successful exclusive open.
  if (r == 1 && !impl_->read_only && impl_->recovery) {
    // Work a crash left half done (a send run's journal) is folded back
    // while this process holds the environment and before anything runs.
    impl_->recovery(*this);
  }
  if (r == 1) {
    // The progress window stays a moment so its last line can be read.
    if (progress != nullptr) ProgramClock().Sleep(500);
    return 1;
  }
  // Read before Destroy resets it.
  const bool read_only = impl_->read_only;
  impl_->Destroy();
  // An environment that is in use, or opened read-only, stays in the recent list.
  if (r != OPEN_IN_USE && !read_only) {
    // A broken environment is not offered first again.
    impl_->program_ini.RemoveRecent(marker_path);
    impl_->program_ini.SaveRecentList();
  }
  return r;
}

int EnvironmentSession::Close(bool ask_waiting) {
  if (!IsOpen()) return 1;
  // Indexed by the CommState values 1 to 4; entry 0 is never read, because the check excludes 0.
  static const char* const kRunning[] = {
      nullptr,
      "現在【手動送受信中】です\r\n終了できません",
      "現在【手動受信中】です\r\n終了できません",
      "現在【手動送信中】です\r\n終了できません",
      "現在【自動送受信中】です\r\n終了できません",
  };
  int state = impl_->CommState();
  if (state >= 1 && state <= 4) {
    impl_->Box(kRunning[state], "終了できません", MB_ICONWARNING);
    return 0;
  }
  if (ask_waiting && impl_->mails) {
    std::vector<int> ids;
    impl_->mails->GetMailIDArrayWithoutDelete(ids);
    bool waiting = false;
    for (int id : ids) {
      std::string s = impl_->mails->GetMailListElement(id, MAILLIST_STATE);
      // Waiting, resend and interrupted states all count as mail still to be sent.
      waiting = waiting || s == kMailStateWaiting || s == kMailStateResend || s == kMailStateInterrupted;
    }
    if (waiting &&
        impl_->Box("送信待ち状態のメールが存在します\n終了してよろしいですか？", "終了の確認",
                   MB_YESNO | MB_DEFBUTTON2 | MB_ICONINFORMATION) != IDYES) {
      return 0;
    }
  }
  // A nonzero result from the write means failure: the close is refused, and every object stays in
  // place.
  if (impl_->db && impl_->db->GetDirtyFlag() != 0 && impl_->db->WriteFromMemoryToFile() != 0) {
    // Closing now would throw the changes away.
    impl_->Box(std::string("更新された個人情報を保存できませんでした\r\n") + impl_->db->GetErrMsg().GetLastMsg() +
                   "\r\nディスクが一杯でないか、ファイルの書き込み権限があるか\r\n等をご確認ください",
               "個人情報保存異常", MB_ICONWARNING);
    return 0;
  }
  impl_->Destroy();
  return 1;
}

int EnvironmentSession::Switch(const std::string& marker_path, ProgressSink* progress) {
  if (CanChangeEnvironment() != 1) return 0;
  const bool had_old = IsOpen();
  // Used only when an environment was open; otherwise the reopen question is never asked.
  std::string old_marker = marker_path;
  if (had_old) {
    std::string root = impl_->env->GetEnvRoot();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    old_marker = root + "/" + impl_->env->GetEnvName() + ".env";
  }
  // The close steps come first: the old database is saved and every old
  // object is gone before the first new one is made.
  if (Close(false) != 1) return 0;
  if (progress != nullptr) Lines(*progress, "環境を切り替えます");
  // A failed Open has already told the user and removed the new path from the recent list.
  if (Open(marker_path, progress) == 1) return 1;
  if (had_old &&
      impl_->Box(Printf("%s\r\n元開いていた上記の環境を開き直しますか？", old_marker), "環境を戻します",
                 MB_YESNO | MB_ICONQUESTION) == IDYES) {
    // The result of reopening is not checked; Switch gives 0 either way.
    Open(old_marker, progress);
  }
  return 0;
}

// The same check as in Close, but with the texts for creating an environment.
int EnvironmentSession::CanChangeEnvironment() {
  static const char* const kRunning[] = {
      nullptr,
      "現在【手動送受信中】です\r\n環境の新規作成はできません",
      "現在【手動受信中】です\r\n環境の新規作成はできません",
      "現在【手動送信中】です\r\n環境の新規作成はできません",
      "現在【自動送受信中】です\r\n環境の新規作成はできません",
  };
  int state = impl_->CommState();
  if (state >= 1 && state <= 4) {
    impl_->Box(kRunning[state], "環境の新規作成はできません", MB_ICONWARNING);
    return 0;
  }
  return 1;
}

void EnvironmentSession::SetRecoveryStep(std::function<void(EnvironmentSession&)> step) {
  impl_->recovery = std::move(step);
}

void EnvironmentSession::SetCycleMonitor(std::function<int()> comm_state) {
  impl_->comm_state = std::move(comm_state);
}

// Both parts are needed: env exists from the first step of OpenSteps, but marker is set only at
// its end.
bool EnvironmentSession::IsOpen() const { return impl_->env != nullptr && !impl_->marker.empty(); }
bool EnvironmentSession::IsReadOnly() const { return impl_->read_only; }
std::string EnvironmentSession::MarkerPath() const { return impl_->marker; }
EnvManager* EnvironmentSession::GetEnvManager() const { return impl_->env.get(); }
SystemOption* EnvironmentSession::GetSystemOption() const { return impl_->options.get(); }
CDatabaseEdit* EnvironmentSession::GetDatabaseEdit() const { return impl_->db.get(); }
MailListViewer* EnvironmentSession::GetMailListViewer() const { return impl_->mails.get(); }
EnvironmentIni* EnvironmentSession::GetEnvironmentIni() const { return impl_->env_ini.get(); }
ProgramIni& EnvironmentSession::GetProgramIni() const { return impl_->program_ini; }
Prompts& EnvironmentSession::GetPrompts() const { return impl_->prompts; }
