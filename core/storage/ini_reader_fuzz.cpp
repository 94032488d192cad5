// libFuzzer target: an INI file of any bytes. Reading any key gives a value
// of at most 4,095 bytes; a key written into the file reads back as
// written, the keys read before keep their values, and writing the same
// value again leaves the file byte for byte.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "storage/ini_manager.h"

namespace {

// A private folder for the input as a file; in memory (/dev/shm) where
// there is one, since every save syncs its file to the disk.
const std::string& Scratch() {
  static const std::string dir = [] {
    for (const char* base : {"/dev/shm", "/tmp"}) {
      std::string pattern = std::string(base) + "/ini_reader_fuzz.XXXXXX";
      if (mkdtemp(&pattern[0]) != nullptr) return pattern;
    }
    return std::string();
  }();
  return dir;
}

struct Key {
  std::string section;
  std::string key;
};

// Keys to look up: a few fixed ones and the names the input itself uses
// ("[x]" lines and "y=" lines), so the reader meets matching sections.
std::vector<Key> KeysOf(const std::string& input) {
  std::vector<Key> keys = {{"Kestrel", "Env"}, {"Settings", "Last"}, {"", ""}};
  std::string section = "Kestrel";
  size_t start = 0;
  while (start < input.size() && keys.size() < 16) {
    size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    std::string line = input.substr(start, end - start);
    start = end + 1;
    if (line.find('\0') != std::string::npos) continue;
    if (!line.empty() && line[0] == '[') {
      size_t close = line.find(']');
      if (close != std::string::npos) section = line.substr(1, close - 1);
      continue;
    }
    size_t eq = line.find('=');
    if (eq != std::string::npos) keys.push_back({section, line.substr(0, eq)});
  }
  return keys;
}

// `section` names the written section for the reader: the same letters
// ignoring ASCII case, blanks around it aside.
bool IsWrittenSection(std::string section, const std::string& written) {
  while (!section.empty() && (section.back() == ' ' || section.back() == '\t')) section.pop_back();
  size_t first = section.find_first_not_of(" \t");
  section = first == std::string::npos ? std::string() : section.substr(first);
  if (section.size() != written.size()) return false;
  for (size_t i = 0; i < section.size(); ++i) {
    char a = section[i], b = written[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
    if (a != b) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (Scratch().empty()) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::string path = Scratch() + "/settings.ini";
  if (WriteFileAtomically(path.c_str(), input) != 0) return 0;

  const std::vector<Key> keys = KeysOf(input);
  std::vector<std::string> before;
  for (const Key& k : keys) {
    std::string value;
    CIniManager::GetProfileStringA(path.c_str(), k.section.c_str(), k.key.c_str(), value, "");
    if (value.size() > 4095) __builtin_trap();
    CIniManager::GetProfileIntA(path.c_str(), k.section.c_str(), k.key.c_str(), -1);
    before.push_back(value);
  }

  const char* kSection = "FuzzWritten";
  const char* kKey = "Key";
  const std::string kValue = "value " + std::to_string(size);
  if (CIniManager::WriteProfileStringA(path.c_str(), kSection, kKey, kValue.c_str()) != 1) return 0;
  std::string read;
  CIniManager::GetProfileStringA(path.c_str(), kSection, kKey, read, "");
  if (read != kValue) __builtin_trap();
  for (size_t i = 0; i < keys.size(); ++i) {
    if (IsWrittenSection(keys[i].section, kSection)) continue;
    std::string value;
    CIniManager::GetProfileStringA(path.c_str(), keys[i].section.c_str(), keys[i].key.c_str(), value, "");
    if (value != before[i]) __builtin_trap();
  }
  std::string once;
  std::string twice;
  if (ReadWholeFile(path.c_str(), &once) != 0) __builtin_trap();
  if (CIniManager::WriteProfileStringA(path.c_str(), kSection, kKey, kValue.c_str()) != 1) __builtin_trap();
  if (ReadWholeFile(path.c_str(), &twice) != 0 || once != twice) __builtin_trap();
  return 0;
}
