#include "engine/remote_access.h"

#include <cstdint>

#include "platform/file_system.h"
#include "platform/private_dir.h"
#include "platform/process.h"
#include "platform/text_codec.h"

namespace {

// One word for SplitCommandLine: in double quotes, inner quotes escaped.
std::string Quote(const std::string& word) {
  std::string out = "\"";
  for (char c : word) {
    if (c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

// The names of nmcli's terse output, one per line, with "\:" and "\\"
// unescaped and converted to Shift-JIS.
std::vector<std::string> TerseNames(const std::string& utf8) {
  std::vector<std::string> names;
  std::string current;
  for (size_t i = 0; i < utf8.size(); ++i) {
    char c = utf8[i];
    if (c == '\\' && i + 1 < utf8.size()) {
      current += utf8[++i];
    } else if (c == '\n') {
      if (!current.empty()) names.push_back(SjisFromUtf8(current));
      current.clear();
    } else if (c != '\r') {
      current += c;
    }
  }
  if (!current.empty()) names.push_back(SjisFromUtf8(current));
  return names;
}

bool Contains(const std::vector<std::string>& names, const std::string& entry) {
  for (const std::string& n : names) {
    if (n == entry) return true;
  }
  return false;
}

// The secret property of a profile type for nmcli's passwd-file.
const char* SecretProperty(const std::string& type) {
  if (type == "pppoe") return "pppoe.password";
  if (type == "gsm") return "gsm.password";
  if (type == "cdma") return "cdma.password";
  if (type == "vpn") return "vpn.secrets.password";
  if (type == "802-11-wireless") return "802-11-wireless-security.psk";
  return nullptr;
}

}  // namespace

NmcliRemoteAccess::NmcliRemoteAccess() = default;

NmcliRemoteAccess::~NmcliRemoteAccess() {
  JoinAttempt();
  RemovePrivateDirectory(scratch_);
}

void NmcliRemoteAccess::JoinAttempt() {
  if (attempt_.joinable()) attempt_.join();
}

int NmcliRemoteAccess::Nmcli(const std::vector<std::string>& args, std::string* out) {
  if (scratch_.empty()) scratch_ = MakePrivateDirectory("lorwen-nm");
  if (scratch_.empty()) return -1;
  std::string outPath = scratch_ + "/out" + std::to_string(reinterpret_cast<uintptr_t>(out)) + ".txt";
  // Through sh only for the redirection; every argument stays one word.
  std::string command = "sh -c " + Quote("exec nmcli \"$@\" >\"$0\" 2>/dev/null") + " " + Quote(outPath);
  for (const std::string& a : args) command += " " + Quote(a);
  int exitCode = -1;
  if (RunProcess(command.c_str(), &exitCode) != 0) return -1;
  if (out != nullptr) {
    out->clear();
    ReadWholeFile(outPath.c_str(), out);
  }
  RealFileSystem().Remove(outPath.c_str());
  return exitCode;
}

int NmcliRemoteAccess::ListEntries(std::vector<std::string>* names) {
  std::string out;
  int rc = Nmcli({"-t", "-f", "NAME", "connection", "show"}, &out);
  if (rc != 0) return RAS_ERROR_TOOL;
  *names = TerseNames(out);
  return 0;
}

int NmcliRemoteAccess::IsActive(const std::string& entry) {
  std::string out;
  int rc = Nmcli({"-t", "-f", "NAME", "connection", "show", "--active"}, &out);
  if (rc != 0) return -1;
  return Contains(TerseNames(out), entry) ? 1 : 0;
}

int NmcliRemoteAccess::CheckEntry(const std::string& entry) {
  std::vector<std::string> names;
  if (ListEntries(&names) != 0) return RAS_ERROR_TOOL;
  return Contains(names, entry) ? 0 : RAS_ERROR_NO_ENTRY;
}

int NmcliRemoteAccess::StartConnect(const std::string& entry, const std::string& user,
                                    const std::string& password, Notify notify) {
  (void)user;  // the profile carries its user name; only the secret is handed over
  JoinAttempt();
  std::string type;
  Nmcli({"-g", "connection.type", "connection", "show", "id", entry}, &type);
  while (!type.empty() && (type.back() == '\n' || type.back() == '\r')) type.pop_back();
  std::vector<std::string> args = {"--wait", std::to_string(kWaitSeconds), "connection", "up", "id", entry};
  std::string passwdFile;
  const char* property = SecretProperty(type);
  if (!password.empty() && property != nullptr) {
    if (scratch_.empty()) scratch_ = MakePrivateDirectory("lorwen-nm");
    if (scratch_.empty()) return RAS_ERROR_TOOL;
    // The password goes through a file in a folder only we can read, never
    // on a command line where other users could see it.
    passwdFile = scratch_ + "/passwd";
    if (WriteFileAtomically(passwdFile.c_str(), std::string(property) + ":" + password + "\n") != 0) {
      return RAS_ERROR_TOOL;
    }
    args.push_back("passwd-file");
    args.push_back(passwdFile);
  }
  attempt_ = std::thread([this, args, passwdFile, notify] {
    notify(RAS_OPEN_PORT, 0);
    notify(RAS_AUTHENTICATE, 0);
    int rc = Nmcli(args, nullptr);
    if (!passwdFile.empty()) RealFileSystem().Remove(passwdFile.c_str());
    if (rc == 0) {
      notify(RAS_CONNECTED, 0);
    } else {
      notify(RAS_OPEN_PORT, rc < 0 ? RAS_ERROR_TOOL : RAS_ERROR_FAILED);
    }
  });
  return 0;
}

int NmcliRemoteAccess::Disconnect(const std::string& entry) {
  std::string out;
  return Nmcli({"connection", "down", "id", entry}, &out) == 0 ? 0 : RAS_ERROR_FAILED;
}

std::string NmcliRemoteAccess::ErrorText(int error) {
  switch (error) {
    case RAS_ERROR_NO_ENTRY:
      return "接続先が見つかりません";
    case RAS_ERROR_FAILED:
      return "接続できませんでした";
    default:
      return "ネットワーク接続を操作できませんでした (nmcli)";
  }
}
