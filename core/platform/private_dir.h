// A private scratch folder: readable by this user only, for files that
// hold secrets for a moment (a password handed to another program).
#pragma once

#include <string>

// Creates a fresh folder (mode 0700) under $XDG_RUNTIME_DIR, else /tmp;
// its path with '/' separators, or the empty text on failure.
std::string MakePrivateDirectory(const char* prefix);
// Removes the folder and the files in it (not recursive into subfolders).
void RemovePrivateDirectory(const std::string& path);
