// The paths of the mail store's files inside an environment's data
// directory. Every path is the environment root and name followed by the
// sub-directory and the file name, by plain concatenation.
#pragma once

#include <string>

class EnvManager;

// <data>/MAIL/
std::string MailDirectoryPath(EnvManager* env);
// <data>/MAIL/maillist.dat
std::string MailListFilePath(EnvManager* env);
// <data>/MAIL/<id>  (the folder of one mail, without a trailing separator)
std::string MailFolderPath(EnvManager* env, int mailId);
// <data>/MAIL/<id>/<prefix><id>.dat: "mail" bodies, "hist" send history,
// "meli" recipient IDs, "merd" extraction conditions.
std::string MailFilePath(EnvManager* env, int mailId, const char* prefix);
// <data>/EXTRACT/
std::string ExtractDirectoryPath(EnvManager* env);
// <data>/EXTRACT/<prefix><id>.dat: "exrd" conditions, "exsl" member IDs.
std::string ExtractFilePath(EnvManager* env, int id, const char* prefix);
// <data>/EXTRACT/extrlist.dat
std::string ExtractListFilePath(EnvManager* env);
