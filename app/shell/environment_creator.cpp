/*
 * Creates environments. An environment is a data folder named after it inside the chosen location,
 * holding DB, MAIL and EXTRACT subfolders with empty lists and zeroed counters and an ini with the
 * List-Unsubscribe key, plus a NAME.env marker beside the folder, written last. Confirm drives the
 * dialog: ValidateNewEnvironment returns a code, and each code leads to a message, a question or
 * CreateAndTell, which runs CreateEnvironment and reports the outcome. Replacing an existing
 * environment is refused while this program's session has it open, or while another process holds
 * its lock file. Confirm returns 1 when created, 0 when refused or failed, and -1 when the user
 * answers no.
 */
#include "shell/environment_creator.h"

#include "platform/exclusive_file.h"
#include "platform/file_system.h"
#include "platform/terminal.h"
#include "shell/environment_ini.h"
#include "shell/environment_session.h"
#include "shell/prompts.h"
#include "storage/directory.h"
#include "storage/env_manager.h"

namespace {

const char kCaption[] = "環境作成エラー";

// These are the Shift-JIS lead byte ranges; the byte after one is the second half of a two-byte
// character.
bool IsLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// The location without trailing separators ("/" stays "/").
std::string Trimmed(const std::string& location) {
  // Example: "/home/a/data//" becomes "/home/a/data".
  std::string s = location;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string DataDir(const std::string& name, const std::string& location) {
  std::string t = Trimmed(location);
  // Example: ("Shop", "/srv/") gives "/srv/Shop", and ("Shop", "/") gives "/Shop" with no doubled
  // slash.
  return (t == "/" ? t : t + "/") + name;
}

std::string Fill(const char* format, const std::string& a, const std::string& b = std::string()) {
  std::string out(format);
  size_t at = out.find("%s");
  if (at != std::string::npos) {
    out.replace(at, 2, a);
    // The second %s is searched for after the inserted text, so a first argument containing "%s"
    // is not filled again. Any %s after the second is left as is.
    at = out.find("%s", at + a.size());
    if (at != std::string::npos) out.replace(at, 2, b);
  }
  return out;
}

}  // namespace

EnvironmentCreator::EnvironmentCreator(Prompts& prompts, const EnvironmentSession* session)
    : prompts_(prompts), session_(session) {}

std::string EnvironmentCreator::MarkerPathFor(const std::string& name, const std::string& location) {
  // The marker sits beside the data folder: "/srv/Shop" has "/srv/Shop.env".
  return DataDir(name, location) + ".env";
}

std::string EnvironmentCreator::DefaultLocation() { return ProgramConfigDirectory() + "DATA"; }

int EnvironmentCreator::ValidateNewEnvironment(const std::string& name, const std::string& location) {
  // Codes: -4 bad name, -3 bad location name, -5 environment already present, -1 location missing,
  // 0 ready. The name is checked first, so a bad name is reported even when the location is
  // missing.
  if (name.empty() || name.back() == ' ') return -4;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    if (IsLeadByte(c)) {
      ++i;  // a trail byte may be 0x5C or 0x7C; it is part of the character
      continue;
    }
    // Checked only on single-byte characters, so a Shift-JIS trail byte equal to '\\' or '|' is
    // not refused.
    for (const char* bad = "\\/:*<>|."; *bad; ++bad) {
      if (c == static_cast<unsigned char>(*bad)) return -4;
    }
  }
  if (CheckDirectoryName(location.c_str()) == 0) return -3;
  const std::string dir = DataDir(name, location);
  // Either the marker or the data folder alone counts as an existing environment.
  if (FileExists((dir + ".env").c_str()) || FileExists(dir.c_str())) return -5;
  // The location only has to exist after every other check passes; -1 lets Confirm offer to create
  // it.
  if (CheckDirectory(location.c_str()) != 0) return -1;
  return 0;
}

int EnvironmentCreator::CreateEnvironment(const std::string& name, const std::string& location) {
  const std::string dir = DataDir(name, location);
  // An existing data folder is reused; only a missing one is made.
  if (CheckDirectory(dir.c_str()) != 0 && Fs().MakeDirectory(dir.c_str()) != 0) return -1;
  EnvManager maker;
  // MakeSystemOptionRenew gets the location with exactly one trailing slash.
  const std::string root = Trimmed(location) == "/" ? "/" : Trimmed(location) + "/";
  if (maker.MakeSystemOptionRenew(name.c_str(), root.c_str()) != 0) return -1;
  struct Sub {
    const char* folder;
    const char* list;
    const char* counter;
  };
  const Sub subs[] = {{"DB", "database.dat", "dbseq.dat"},
                      {"MAIL", "maillist.dat", "mailseq.dat"},
                      {"EXTRACT", "extrlist.dat", "extrseq.dat"}};
  for (const Sub& s : subs) {
    const std::string sub = dir + "/" + s.folder;
    if (CheckDirectory(sub.c_str()) != 0 && Fs().MakeDirectory(sub.c_str()) != 0) return -1;
    // Each list starts empty and each counter at "0".
    if (WriteFileAtomically((sub + "/" + s.list).c_str(), "") != 0) return -1;
    if (WriteFileAtomically((sub + "/" + s.counter).c_str(), "0") != 0) return -1;
  }
  // New environments send the List-Unsubscribe header; its key is made
  // now, so the first send run finds it.
  EnvironmentIni ini(dir);
  if (ini.SaveListUnsubscribe(true, std::string()) != 1 || ini.LoadUnsubscribeKey(true).empty()) return -1;
  // The marker last: it is what makes the folder an environment.
  const std::string marker = dir + ".env";
  if (WriteFileAtomically(marker.c_str(), "") != 0) return -1;
  FileStatus st;
  // Stat confirms the marker exists as a file, not a directory, before 0 is returned.
  if (Fs().Stat(marker.c_str(), &st) != 0 || st.isDirectory) return -1;
  return 0;
}

int EnvironmentCreator::CreateAndTell(const std::string& name, const std::string& location,
                                      unsigned failure_icon, std::string* marker_path) {
  // failure_icon is the icon of the failure message. Confirm passes 0 for a plain create and
  // MB_ICONSTOP after it has created the location.
  if (CreateEnvironment(name, location) != 0) {
    prompts_.MessageBox("何らかの原因で環境の作成に失敗しました", kCaption, failure_icon);
    return 0;
  }
  std::string text = Fill("%s/%s\r\nという名称の環境を作成しました", Trimmed(location), name);
  prompts_.MessageBox(text.c_str(), "環境作成の確認", MB_ICONINFORMATION);
  // marker_path is set only on success.
  if (marker_path != nullptr) *marker_path = MarkerPathFor(name, location);
  return 1;
}

int EnvironmentCreator::RefuseReplacing(const std::string& name, const std::string& location) {
  const std::string marker = MarkerPathFor(name, location);
  // Marker paths are compared as built strings, so the open session is recognised only when its
  // path is spelled the same way.
  if (session_ != nullptr && session_->IsOpen() && session_->MarkerPath() == marker) {
    std::string text = Fill("%s/%s\r\nは現在開いている環境のため、削除できません", Trimmed(location), name);
    prompts_.MessageBox(text.c_str(), kCaption, MB_ICONSTOP);
    return 1;
  }
  return 0;
}

int EnvironmentCreator::Confirm(const std::string& name, const std::string& location,
                                std::string* marker_path) {
  const std::string shown = Trimmed(location);
  switch (ValidateNewEnvironment(name, location)) {
    case 0:
      return CreateAndTell(name, location, 0, marker_path);
    case -1: {
      std::string q = Fill("入力された環境の場所は現在存在しません。\r\n%s/\r\nを新規に作成しますか？", shown);
      // Both kinds of yes/no question here default to No (MB_DEFBUTTON2), and any answer other
      // than IDYES returns -1.
      if (prompts_.MessageBox(q.c_str(), "ディレクトリ作成の確認",
                              MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) != IDYES) {
        return -1;
      }
      MakeDirectoryCompel(location.c_str());
      return CreateAndTell(name, location, MB_ICONSTOP, marker_path);
    }
    case -3:
      prompts_.MessageBox("作成されるディレクトリ名が不正です。\r\n「環境の場所」を正しく入力してください。", kCaption,
                          MB_ICONSTOP);
      return 0;
    case -4:
      prompts_.MessageBox("作成される環境ﾌｧｲﾙ名が不正です。\r\n「環境の名称」を正しく入力してください。", kCaption,
                          MB_ICONSTOP);
      return 0;
    case -5: {
      // The open-session check runs before either warning is shown.
      if (RefuseReplacing(name, location)) return 0;
      std::string q1 = Fill(
          "入力された環境には既存のデータが存在しています。\r\n既存の%s/%s\r\nを削除して、新しい環境を作成しますか？",
          shown, name);
      if (prompts_.MessageBox(q1.c_str(), "環境上書きの警告", MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING) != IDYES) {
        return -1;
      }
      std::string q2 = Fill(
          "既存の%s/%s\r\nを削除した場合、復旧する事は出来ません。\r\n本当に既存のデータを削除して、\r\n"
          "新しい環境を作成してもよろしいですか？",
          shown, name);
      if (prompts_.MessageBox(q2.c_str(), "環境上書きの警告（再確認）", MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING) !=
          IDYES) {
        return -1;
      }
      // Another process working on it would go on writing into a removed
      // folder; hold its lock while the old data go.
      const std::string dir = DataDir(name, location);
      ExclusiveFile lock;
      // When the folder exists, its lock file is opened. A failed open whose lock WasHeld means
      // another process holds it, and nothing is removed.
      if (CheckDirectory(dir.c_str()) == 0 && lock.Open((dir + "/" + EnvironmentSession::kLockFileName).c_str(), false) != 0 &&
          lock.WasHeld()) {
        std::string text = Fill("%s/%s\r\nは他のプログラム（Lorwen または kestrel-cli）で使用中のため、削除できません",
                                shown, name);
        prompts_.MessageBox(text.c_str(), kCaption, MB_ICONSTOP);
        return 0;
      }
      // The old folder is removed while this process holds its lock, and the lock is closed only
      // afterwards.
      if (CheckDirectory(dir.c_str()) == 0) RemoveDirectoryCompel(dir.c_str());
      lock.Close();
      // CreateEnvironment then builds the new folder and marker in place of the removed ones.
      return CreateAndTell(name, location, 0, marker_path);
    }
    default:
      prompts_.MessageBox("予期せぬエラーが発生しました。", kCaption, MB_ICONSTOP);
      return 0;
  }
}
