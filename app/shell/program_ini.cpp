/*
 * Keeps the recent-environment list in memory and mirrors it into one INI section through
 * CIniManager, one key per slot. LoadRecentList replaces the list from the file. AddRecent and
 * RemoveRecent change only the in-memory list, so a change is lost unless SaveRecentList follows.
 */
#include "shell/program_ini.h"

#include <algorithm>
#include <cstdio>

#include "platform/terminal.h"
#include "storage/directory.h"
#include "storage/ini_manager.h"

namespace {
const char kSection[] = "RECENTENV";

// Builds the key of slot i, e.g. 3 gives RECENTENV3; the 32-byte buffer holds the prefix and the
// digits of any int.
std::string RecentKey(int i) {
  char key[32];
  std::snprintf(key, sizeof key, "RECENTENV%d", i);
  return key;
}
}  // namespace

ProgramIni::ProgramIni() : path_(ProgramConfigDirectory() + "Kestrel.ini") {}

ProgramIni::ProgramIni(std::string ini_path) : path_(std::move(ini_path)) {}

int ProgramIni::LoadRecentList() {
  recent_.clear();
  for (int i = 0; i < kRecentMax; ++i) {
    std::string value;
    // A zero return ends the list, so an empty slot 2 hides slots 3 and 4 even when they hold
    // values.
    if (CIniManager::GetProfileStringA(path_.c_str(), kSection, RecentKey(i).c_str(), value, "") == 0) {
      break;
    }
    recent_.push_back(value);
  }
  return static_cast<int>(recent_.size());
}

int ProgramIni::SaveRecentList() {
  // The settings folder may not exist yet on a fresh account.
  size_t slash = path_.rfind('/');
  // slash > 0 skips a path whose only slash is the leading one, which would give an empty folder
  // name.
  if (slash != std::string::npos && slash > 0) {
    std::string dir = path_.substr(0, slash);
    // The folder is made only when CheckDirectory reports it absent (non-zero).
    if (CheckDirectory(dir.c_str()) != 0) MakeDirectoryCompel(dir.c_str());
  }
  // Only slots below both limits are written, so a seven-entry list writes slots 0 to 4 and skips
  // the rest.
  for (int i = 0; i < kRecentMax && i < static_cast<int>(recent_.size()); ++i) {
    if (CIniManager::WriteProfileStringA(path_.c_str(), kSection, RecentKey(i).c_str(),
                                         recent_[i].c_str()) == 0) {
      // Slots written before the failing one stay written in the file.
      return 0;
    }
  }
  return 1;
}

void ProgramIni::AddRecent(const std::string& path) {
  auto it = std::find(recent_.begin(), recent_.end(), path);
  // Only the first equal entry is erased; any later duplicate stays in the list.
  if (it != recent_.end()) recent_.erase(it);
  recent_.insert(recent_.begin(), path);
}

void ProgramIni::RemoveRecent(const std::string& path) {
  auto end = std::remove(recent_.begin(), recent_.end(), path);
  size_t removed = static_cast<size_t>(recent_.end() - end);
  recent_.erase(end, recent_.end());
  // One empty string per removed entry keeps the length, so the next save overwrites those slots
  // with empty values and a reload stops there, e.g. {c, a, b} minus a gives {c, b, ""}.
  recent_.insert(recent_.end(), removed, std::string());
}

std::string ProgramIni::MostRecent() const { return recent_.empty() ? std::string() : recent_[0]; }
