/*
 * Builds the paths of an environment's mail data under its data directory: the MAIL directory, the
 * mail list file, each mail's folder and files inside it, and the EXTRACT directory with its list
 * and files.
 */
#include "mailstore/mail_paths.h"

#include "storage/env_manager.h"

namespace {

// Root and name are joined with no separator.
std::string DataDirectory(EnvManager* env) {
  return std::string(env->GetEnvRoot()) + std::string(env->GetEnvName());
}

}  // namespace

std::string MailDirectoryPath(EnvManager* env) { return DataDirectory(env) + "/MAIL/"; }

std::string MailListFilePath(EnvManager* env) { return MailDirectoryPath(env) + "maillist.dat"; }

std::string MailFolderPath(EnvManager* env, int mailId) {
  return MailDirectoryPath(env) + std::to_string(mailId);
}

// Mail 12 with prefix P gives MAIL/12/P12.dat.
std::string MailFilePath(EnvManager* env, int mailId, const char* prefix) {
  const std::string id = std::to_string(mailId);
  return MailDirectoryPath(env) + id + "/" + prefix + id + ".dat";
}

std::string ExtractDirectoryPath(EnvManager* env) { return DataDirectory(env) + "/EXTRACT/"; }

std::string ExtractFilePath(EnvManager* env, int id, const char* prefix) {
  return ExtractDirectoryPath(env) + prefix + std::to_string(id) + ".dat";
}

std::string ExtractListFilePath(EnvManager* env) {
  return ExtractDirectoryPath(env) + "extrlist.dat";
}
